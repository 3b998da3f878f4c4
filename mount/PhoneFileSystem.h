#pragma once
// The phone as a file system: the operations a FUSE binding forwards, on
// host paths in UTF-8, each answering 0 (or a count) or a negative errno
// value. Portable; the binding turns EntryInfo into the system's stat.
//
// The mount's root holds the phone's volumes as folders (a, b, c). Reads
// go through the ReadScheduler, writes through one WriteSpool per file that
// every handle of the file shares, and the listing is the kept PhoneTree.
// When the phone goes away every operation answers EIO; when it comes back
// the listings are read anew.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "files/PhoneFiles.h"
#include "mount/PhoneTree.h"
#include "mount/ReadScheduler.h"
#include "mount/SpoolStore.h"
#include "mount/UnsentStore.h"
#include "mount/WriteSpool.h"
#include "platform/Clock.h"

namespace korvane::mount {

// How long a volume's listing is kept before it is read again.
inline constexpr std::uint32_t kListingMaxAgeMs = 5000;

struct EntryInfo {
    bool Folder = false;
    std::uint64_t Size = 0;
    bool ReadOnly = false;
    // The time and mode a host program set, kept on the host while the phone
    // holds what was written then (none: never set, or the file changed).
    std::optional<files::FileTime> Modified;
    std::optional<std::uint32_t> Mode;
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
    // The process that opens (0: not known). The flush of a close in another
    // process is a copy of the descriptor closing (a child's), not the writer
    // ending.
    std::uint64_t Process = 0;
    // The permission bits a new file is made with (O_CREAT's mode), for the
    // copy kept when it cannot reach the phone; none: not known.
    std::optional<std::uint32_t> CreateMode;
};

class PhoneFileSystem {
public:
    // unsent (may be null) keeps what could not reach the phone at the last
    // close of a file.
    PhoneFileSystem(IPhoneFiles& phone, IClock& clock, ISpoolStore& spools,
                    std::uint32_t listingMaxAgeMs = kListingMaxAgeMs, IUnsentStore* unsent = nullptr);
    ~PhoneFileSystem();

    int GetAttr(const std::string& path, EntryInfo& info);
    int ReadDir(const std::string& path, const std::function<void(const std::string& name, const EntryInfo&)>& each);
    // Opens (or with Create makes) a file; the handle goes into `handle`.
    int Open(const std::string& path, OpenFlags flags, std::uint64_t& handle);
    int Read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out);
    int Write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data);
    // A close of the handle in `process`, which may still hold the handle in
    // another descriptor of its own (stillHeld: a shell lends a descriptor to
    // a command of its own with >&3 and closes the copy after it). Every
    // handle of a file shares one spool, which goes to the phone once, when
    // its last writer ends: this flush sends a change when it comes from the
    // process that opened the handle, that holds it no more, and no other
    // handle writes the file; -EIO when it did not all arrive, the write's
    // errno for a spool that a write broke. Other flushes send nothing.
    int Flush(std::uint64_t handle, std::uint64_t process = 0, bool stillHeld = false);
    // fsync: sends a change now when no other handle writes the file.
    int Sync(std::uint64_t handle);
    // Closes the handle. The last writer's release sends a change that no
    // flush sent; what could not reach the phone then is kept (unsent) and
    // told (OnNotSent).
    int Release(std::uint64_t handle);
    // Once the mount is gone (no request comes any more): every file still
    // open for writing never had its last close, and what was written may
    // be short of what its writer meant, so it is not sent but kept, told
    // as not sent (OnNotSent).
    void KeepUnfinished();
    // With a handle (ftruncate) the open spool changes; without one the phone's file is replaced.
    int Truncate(const std::string& path, std::uint64_t size, const std::uint64_t* handle);
    int Unlink(const std::string& path);
    int MakeDir(const std::string& path);
    int RemoveDir(const std::string& path);
    // A move of a file within or across folders: the phone has no rename, so
    // the file is read (from the phone, or from its spool while it is
    // written), written under the new name (replacing a file there only once
    // the new one is complete) and deleted under the old name last. A folder
    // answers EXDEV (the caller copies it file by file), as does a change of
    // case only, which names the same phone file.
    int Rename(const std::string& from, const std::string& to);
    int StatFs(const std::string& path, SpaceInfo& space);
    // Setting times or modes keeps nothing on the phone, but must not fail
    // where the entry exists (touch, cp -p, chown).
    int Touch(const std::string& path);
    // The time and mode a host program sets are kept on the host: in the
    // record for a file on the phone, with the spool for one being written
    // (until it arrives). rsync -a then finds what it sent unchanged. A folder
    // keeps none.
    int SetTimes(const std::string& path, std::optional<files::FileTime> modified);
    int SetMode(const std::string& path, std::uint32_t mode);

    PhoneTree& Tree() { return FTree; }
    // The phone's record on the host, which every upload writes to (none: no record).
    files::UploadRecord* Record = nullptr;
    ReadScheduler& Reader() { return FReader; }
    // The use of the phone a request answers in: the front that answers
    // requests asks it for each (a change within closes the reads' file).
    std::optional<files::PhoneLease::Use> ForRequest() {
        return FPhone.Lease().Take(FReader.Holder(), files::PhoneLease::Purpose::Read);
    }

    // Called when a file's content did not reach the phone at its last
    // close (phone path, Windows-1251), with where it was kept.
    std::function<void(const std::string& phonePath, const KeptFile& kept)> OnNotSent;
    // A file written through the mount arrived on the phone whole (its phone
    // path, Windows-1251, and size).
    std::function<void(const std::string& phonePath, std::uint32_t size)> OnSent;
    // The phone confirmed a change made through the mount (phone paths,
    // Windows-1251): a file deleted, a folder made or removed, a file moved
    // (from, to, its size; told instead of OnSent for the new name).
    std::function<void(const std::string& phonePath)> OnDeleted;
    std::function<void(const std::string& phoneFolder)> OnFolderMade;
    std::function<void(const std::string& phoneFolder)> OnFolderRemoved;
    std::function<void(const std::string& from, const std::string& to, std::uint32_t size)> OnRenamed;

private:
    // A use of the phone that changes what it holds: the file the reads keep
    // open is closed first. None while another front uses the phone.
    std::optional<files::PhoneLease::Use> ForChange() {
        return FPhone.Lease().Take(FReader.Holder(), files::PhoneLease::Purpose::Change);
    }
    // The spool of a file open for writing, shared by all its handles.
    struct SharedSpool {
        SharedSpool(std::string path, std::unique_ptr<ISpoolFile> file) : Spool(std::move(path), std::move(file)) {}
        WriteSpool Spool;
        int Writers = 0;              // handles open for writing
        bool OnPhone = false;         // the phone holds a file under the name
        std::uint32_t PhoneSize = 0;  // its size, freed when the upload deletes it first
        // Set by a host program while the file is written; noted in the
        // record once it arrived.
        std::optional<files::FileTime> Modified;
        std::optional<std::uint32_t> Mode;
        std::optional<std::uint32_t> CreateMode;  // what the file was made with here
    };
    struct OpenFile {
        std::string Path;  // the phone path, as the tree spells it
        std::uint16_t Attributes = 0;
        std::uint32_t Size = 0;
        std::uint32_t Connection = 0;
        bool Writer = false;
        std::uint64_t Process = 0;
        std::shared_ptr<SharedSpool> Spool;  // null: reads go to the phone
    };

    // Set while a move sends the file under its new name: the move is told
    // as one (OnRenamed), once the old name is gone.
    bool FMoving = false;
    // The phone path of a host path, or the error.
    int Resolve(const std::string& path, std::string& phone, bool allowRoot);
    // The spool open for a phone path, if any (its size is the file's).
    SharedSpool* SpoolOf(const std::string& phonePath);
    // Opens a file no handle writes: a read of the phone's file, or a new
    // spool (empty, or filled from the phone's file).
    int OpenSpool(OpenFile& file, OpenFlags flags);
    int Fill(OpenFile& file);
    // Copies a phone file into a spool file.
    int CopyIn(const std::string& path, std::uint16_t attributes, std::uint32_t size, ISpoolFile& into);
    // Adds what the host keeps of a file (its time and mode) to its info.
    void Decorate(const std::string& phonePath, const TreeNode& node, EntryInfo& info);
    int KeepTimeAndMode(const std::string& path, std::optional<files::FileTime> modified,
                        std::optional<std::uint32_t> mode);
    // Whether a replace of a file of phoneSize by one of size fits beside it
    // on the volume (the old one is kept until the new one is complete).
    bool FitsBeside(const std::string& phonePath, std::uint64_t size, std::uint32_t phoneSize);
    // Refuses a size the phone could not hold by its last known free space.
    int CheckRoom(SharedSpool& shared, std::uint64_t size);
    // Resizes a spool for a writer, as a write would change it.
    int Resize(SharedSpool& shared, std::uint64_t size);
    int Upload(SharedSpool& shared);
    // After the last writer: the spool leaves, what did not reach the phone is kept.
    int Finish(SharedSpool& shared);
    // Checks that the parent of a new entry is a folder.
    int CheckParent(const std::string& phonePath);

    // Free space per volume as last asked, kept as long as a listing: a walk
    // of the tree (du asks at every folder) must not cost a command each time.
    struct Space {
        std::optional<std::uint32_t> Free;  // none when the phone does not tell
        std::uint32_t AskedAt = 0;
        std::uint32_t Connection = 0;
    };
    // The volume's free space as known, asked when not known or old; null
    // when the phone is not there to ask.
    const Space* SpaceOf(const std::string& volume);

    IPhoneFiles& FPhone;
    IClock& FClock;
    ISpoolStore& FSpools;
    IUnsentStore* FUnsent;
    PhoneTree FTree;
    ReadScheduler FReader;
    std::map<std::uint64_t, OpenFile> FFiles;
    // The spool of each file open for writing, by the tree's key of its path.
    std::map<std::string, std::shared_ptr<SharedSpool>> FWriting;
    std::map<std::string, Space> FSpace;
    std::uint32_t FListingMaxAgeMs;
    std::uint64_t FNextHandle = 1;
};

}  // namespace korvane::mount
