#pragma once
// The phone as a file system: the operations a FUSE binding forwards, on
// host paths in UTF-8, each answering 0 (or a count) or a negative errno
// value. Portable; the binding turns EntryInfo into the system's stat.
//
// The mount's root holds the phone's volumes as folders (a, b, c). Reads
// go through the ReadScheduler, writes through a WriteSpool per open file,
// and the listing is the kept PhoneTree. When the phone goes away every
// operation answers EIO; when it comes back the listings are read anew.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "files/PhoneFiles.h"
#include "mount/PhoneTree.h"
#include "mount/ReadScheduler.h"
#include "mount/WriteSpool.h"
#include "platform/Clock.h"

namespace korvane::mount {

// How long a volume's listing is kept before it is read again.
inline constexpr std::uint32_t kListingMaxAgeMs = 5000;

struct EntryInfo {
    bool Folder = false;
    std::uint64_t Size = 0;
    bool ReadOnly = false;
};

struct SpaceInfo {
    std::uint64_t TotalBytes = 0;
    std::uint64_t FreeBytes = 0;
};

struct OpenFlags {
    bool Write = false;      // opened for writing (or reading and writing)
    bool Truncate = false;   // O_TRUNC
    bool Create = false;     // O_CREAT
    bool Exclusive = false;  // O_EXCL
};

class PhoneFileSystem {
public:
    PhoneFileSystem(IPhoneFiles& phone, IClock& clock, ISpoolStore& spools,
                    std::uint32_t listingMaxAgeMs = kListingMaxAgeMs);
    ~PhoneFileSystem();

    int GetAttr(const std::string& path, EntryInfo& info);
    int ReadDir(const std::string& path, const std::function<void(const std::string& name, const EntryInfo&)>& each);
    // Opens (or with Create makes) a file; the handle goes into `handle`.
    int Open(const std::string& path, OpenFlags flags, std::uint64_t& handle);
    int Read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out);
    int Write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data);
    // Sends a changed file to the phone; -EIO when it did not all arrive.
    int Flush(std::uint64_t handle);
    // Closes the handle (sending a change no flush sent).
    int Release(std::uint64_t handle);
    // With a handle (ftruncate) the open spool changes; without one the phone's file is replaced.
    int Truncate(const std::string& path, std::uint64_t size, const std::uint64_t* handle);
    int Unlink(const std::string& path);
    int MakeDir(const std::string& path);
    int RemoveDir(const std::string& path);
    int Rename(const std::string& from, const std::string& to);
    int StatFs(const std::string& path, SpaceInfo& space);
    // Setting times or modes keeps nothing on the phone, but must not fail
    // where the entry exists (touch, cp -p).
    int Touch(const std::string& path);

    PhoneTree& Tree() { return FTree; }
    ReadScheduler& Reader() { return FReader; }

private:
    struct OpenFile {
        std::string Path;  // the phone path, as the tree spells it
        std::uint16_t Attributes = 0;
        std::uint32_t Size = 0;
        std::uint32_t Connection = 0;
        bool OnPhone = true;  // the phone has a file under the name
        std::unique_ptr<WriteSpool> Spool;
    };

    // The phone path of a host path, or the error.
    int Resolve(const std::string& path, std::string& phone, bool allowRoot);
    // The spool open for a phone path, if any (its size is the file's).
    WriteSpool* SpoolOf(const std::string& phonePath);
    int Fill(OpenFile& file);
    int Upload(OpenFile& file);
    // Checks that the parent of a new entry is a folder.
    int CheckParent(const std::string& phonePath);

    IPhoneFiles& FPhone;
    IClock& FClock;
    ISpoolStore& FSpools;
    PhoneTree FTree;
    ReadScheduler FReader;
    std::map<std::uint64_t, OpenFile> FFiles;
    // Free space per volume as last asked, kept as long as a listing: a walk
    // of the tree (du asks at every folder) must not cost a command each time.
    struct Space {
        std::uint32_t Free = 0;
        std::uint64_t Used = 0;  // the listed files' bytes
        std::uint32_t AskedAt = 0;
        std::uint32_t Connection = 0;
    };
    std::map<std::string, Space> FSpace;
    std::uint32_t FListingMaxAgeMs;
    std::uint64_t FNextHandle = 1;
};

}  // namespace korvane::mount
