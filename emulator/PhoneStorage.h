#pragma once
// Where the emulated phone keeps its files: the storage interface, the
// storages in memory and in a host folder, the sample tree, and the rules for
// phone paths and wildcards they share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::emu {

// Where the phone keeps its files. Names are the phone's own 8-bit bytes,
// full paths such as "/a/mobile/sun.jpg".
class IPhoneStorage {
public:
    virtual ~IPhoneStorage() = default;
    virtual std::vector<std::string> Volumes() = 0;  // e.g. {"/a", "/b", "/c"}
    struct File {
        std::string Name;  // full phone path
        std::uint32_t Size = 0;
        std::uint8_t FlagA = 0, FlagB = 0, TypeC = 0, TypeD = 0;
    };
    // Every file whose full path matches the pattern (the part after '|'
    // is a wildcard such as "*"), in a stable order.
    virtual std::vector<File> Search(const std::string& volumePrefix, const std::string& wildcard) = 0;
    virtual std::optional<std::vector<std::uint8_t>> Read(const std::string& name) = 0;
    virtual bool Write(const std::string& name, const std::vector<std::uint8_t>& content) = 0;
    virtual bool Delete(const std::string& name) = 0;  // a file only
    // Folders, as the phone keeps them: made one level at a time (the parent
    // must exist and the name be free), removed only when empty; a volume
    // ("/a") is a folder that cannot be removed. A storage without folders of
    // its own (a test double) has none and refuses both.
    virtual bool IsFolder(const std::string& name) {
        (void)name;
        return false;
    }
    virtual bool CreateFolder(const std::string& name) {
        (void)name;
        return false;
    }
    virtual bool RemoveFolder(const std::string& name) {
        (void)name;
        return false;
    }
    // A folder removed together with everything below it, as some phones do;
    // a volume stays.
    virtual bool RemoveFolderWithFiles(const std::string& name) {
        (void)name;
        return false;
    }
    // Bytes free on a volume ("/a"); nothing for a volume it does not have.
    virtual std::optional<std::uint32_t> FreeSpace(const std::string& volume) {
        (void)volume;
        return std::nullopt;
    }
};

// What the memory and folder storages hold per volume: a phone's own memory
// and a memory card, shrinking by the bytes of the files on them.
inline constexpr std::uint32_t kVolumeCapacityA = 48u << 20;
inline constexpr std::uint32_t kVolumeCapacityB = 120u << 20;
inline constexpr std::uint32_t kVolumeCapacityC = 16u << 20;

// Storage in memory, volumes /a, /b and /c. Names compare without regard to
// case (Windows-1251 letters), as on the phone; a file written under another
// case of an existing name keeps the existing name. A write that would pass
// the volume's capacity is refused.
std::unique_ptr<IPhoneStorage> MakeMemoryStorage();
// The same with the volumes given ("/a", "/e", ...), as phones of the family
// list other sets: /a, /b, /c, /e on some 3G models, a single volume on others.
std::unique_ptr<IPhoneStorage> MakeMemoryStorage(const std::vector<std::string>& volumes);
// Storage in a host folder whose subfolders a, b, c are the volumes (created
// when missing); host names are UTF-8, phone names Windows-1251. Names that
// could reach outside the folder ("..", ".", empty parts, backslashes, NUL,
// control characters, characters Windows forbids, its device names) and paths
// through symbolic links are refused: nothing is read, written or deleted
// outside the folder. Host files whose names have no Windows-1251 form are
// not listed. Names compare without regard to case here too: a level that
// exists under another case is found by its phone form.
std::unique_ptr<IPhoneStorage> MakeFolderStorage(const std::string& hostFolder);
// The same with the volumes given, each a subfolder named by its letter.
std::unique_ptr<IPhoneStorage> MakeFolderStorage(const std::string& hostFolder,
                                                 const std::vector<std::string>& volumes);

// A few realistic folders and files, some with Cyrillic names, under
// /a/mobile/picture, /a/mobile/audio, /a/mobile/video, /b and /c. Returns the
// number of files written.
int FillSampleStorage(IPhoneStorage& storage);
// A memory storage filled with the sample tree.
std::unique_ptr<IPhoneStorage> MakeSampleStorage();

// True when `name` is a full phone path "/<volume>/<part>/.../<name>" whose
// parts are not empty, ".", ".." and hold no backslash, NUL or control byte.
bool IsPlainPhonePath(const std::string& name);
// Case-insensitive (Windows-1251 letters) match with '*' and '?'.
bool MatchWildcard(const std::string& pattern, const std::string& name);

}  // namespace korvane::emu
