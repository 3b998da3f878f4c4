#pragma once
// What reached the phone, kept on the host, one record per phone: written
// before every upload (what is being sent and its size) and after it (what
// arrived, with a hash of its bytes). A run killed mid-upload or cut by an
// unplug leaves the name in flight, so the next connection can find the part
// it left on the phone and remove it; a file that arrived is known to be on
// the phone after a restart too. A record that is missing or damaged only
// costs a resend: it is read as empty, never an error and never a reason to
// delete anything.
//
// Each line may carry, after its path, the time and mode a host program set
// for the file ("t=SEC.NSEC", "m=OCTAL"): the phone keeps neither. A reader
// passes over fields it does not know, so the header stays the same and an
// older reader still reads a newer record.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "platform/FileSystem.h"

namespace korvane::files {

// 64-bit FNV-1a over bytes, continued from `hash` (start with kHashStart).
inline constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ull;
std::uint64_t HashBytes(std::span<const std::uint8_t> bytes, std::uint64_t hash = kHashStart);
// The hash of a stream's bytes from where it stands to its end, and how
// many there were. A read that fails throws its FileError.
struct ContentHash {
    std::uint64_t Hash = kHashStart;
    std::uint64_t Bytes = 0;
};
ContentHash HashContent(IInputStream& stream);

// A file's modification time as a host program set it.
struct FileTime {
    std::int64_t Seconds = 0;
    std::uint32_t Nanoseconds = 0;  // 0 .. 999999999
    bool operator==(const FileTime&) const = default;
};

class UploadRecord {
public:
    struct Entry {
        std::string PhonePath;  // Windows-1251, as sent
        std::uint32_t Size = 0;
        std::uint64_t Hash = 0;  // of the bytes sent; 0 while in flight or not known
        bool InFlight = false;
        // What a host program set for the file that arrived (none: not set).
        std::optional<FileTime> Modified;
        std::optional<std::uint32_t> Mode;  // permission bits, 07777 at most
    };

    // path: the record's file in the file service's path form. Nothing is
    // read or written before Load.
    UploadRecord(IFileSystem& files, std::string path) : FFiles(files), FPath(std::move(path)) {}

    // Reads the record; a missing or damaged one is an empty record.
    void Load();

    // Before an upload: the name is in flight with the size it will have.
    void Sending(const std::string& phonePath, std::uint32_t size);
    // After a complete upload: new content, so no time or mode is kept yet.
    void Reached(const std::string& phonePath, std::uint32_t size, std::uint64_t hash);
    // Keeps the time or mode a host program set for a file that arrived
    // (an entry in flight takes none); either may be left as it is.
    void SetTimeAndMode(const std::string& phonePath, std::optional<FileTime> modified,
                        std::optional<std::uint32_t> mode);
    // The name holds nothing of this record's any more (a failed upload's
    // part was removed, the file was deleted).
    void Forget(const std::string& phonePath);

    std::vector<Entry> InFlight() const;
    // What arrived under the name, if the record knows it.
    std::optional<Entry> Find(const std::string& phonePath) const;
    // What arrived under the name while the record still describes the
    // phone's file of `size` bytes: not in flight, and as long as what was
    // sent. A file changed on the phone since is not described by it.
    std::optional<Entry> ArrivedAs(const std::string& phonePath, std::uint32_t size) const;
    // Whether content, read from its start to its end, is what arrived
    // under the name: the same length and the hash kept (a file noted
    // without its bytes never is). False when it cannot be read.
    bool ArrivedWith(const std::string& phonePath, IInputStream& content) const;
    // Whether the last write of the record succeeded (a full disk): uploads
    // go on either way.
    bool Saved() const { return FSaved; }

private:
    void Save();

    IFileSystem& FFiles;
    std::string FPath;
    std::map<std::string, Entry> FEntries;  // by upper-case name: the phone ignores case
    bool FSaved = true;
};

// The file name of a phone's record, from what the device gives: its model
// and its volumes ("KV-100 Emulated" /a /b /c -> "KV-100_Emulated_a_b_c.record").
std::string RecordFileName(const std::string& model, const std::vector<std::string>& volumes);

// At a new connection: every upload the record still has in flight is
// looked up on the phone. A file shorter than it was to be is the part an
// interrupted upload left: it is deleted and named through `removed`; a file
// of the full size arrived after all; a missing one left nothing. A failed
// look-up leaves the entry for the next connection.
void MendInterrupted(IPhoneFiles& phone, UploadRecord& record,
                     const std::function<void(const UploadRecord::Entry& removed)>& removed);

}  // namespace korvane::files
