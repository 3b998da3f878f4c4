#pragma once
// Moving one file to or from the phone, with the rules every front keeps:
// missing folders are made first, one level at a time; a replace keeps the
// old file until the new content stands complete on the phone, unless the
// front says otherwise (PutOptions::Replace); a file the phone holds under
// the name is always deleted before the new one is written under it (an open
// for writing is not known to cut a longer file); a failed upload leaves
// nothing under the name when it can be removed; an empty file is an open and
// a close, and counts as sent only when a look-up then finds it with size 0
// (the phone lists empty files, but is not known to keep one made so); a
// download shows under its local name only once every byte arrived.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "files/PhoneFiles.h"
#include "files/UploadRecord.h"
#include "platform/FileSystem.h"

namespace korvane::files {

// The phone folders known to exist, so a batch of uploads asks for each
// level once. Names compare without regard to case, as on the phone.
class KnownFolders {
public:
    bool Has(const std::string& folder) const;
    // Notes the folder and every folder above it.
    void Add(const std::string& folder);
    void Clear() { FFolders.clear(); }

private:
    std::set<std::string> FFolders;  // upper case
};

// How a file the phone holds under the name gives way to the new one.
enum class ReplacePolicy {
    // The new content goes to a temporary name in the same folder first, the
    // old file is deleted only once that is complete, the content is written
    // under the name again (read through PutOptions::ReadAgain) and the
    // temporary file deleted: the name never holds neither file (the phone
    // has no rename). Every front's default.
    KeepOldUntilWhole,
    // The old file is deleted, then the new one written: for a phone without
    // room for both (the mount's choice when it knows so). A failure after
    // the delete leaves neither.
    DeleteFirst,
};

// The replace a phone with `free` bytes free (none: not known) has room for,
// for new content of `size` bytes over an old file of `oldSize`: the old is
// kept until the new stands whole where both fit beside each other (the new
// content beside the old, then under the name while its copy beside is
// still there), else deleted first.
ReplacePolicy ReplaceFor(std::optional<std::uint32_t> free, std::uint64_t size, std::uint32_t oldSize);

struct PutOptions {
    // The phone holds a file under the name, to be replaced as Replace says.
    bool Exists = false;
    ReplacePolicy Replace = ReplacePolicy::KeepOldUntilWhole;
    // Folders known to exist; the missing levels of the file's folder are
    // made. Without it the folder must exist already.
    KnownFolders* Folders = nullptr;
    TP2KProgressCallback Progress;
    // The phone's record on the host: the upload is noted in flight before
    // it starts and as arrived (with the hash of its bytes) after.
    UploadRecord* Record = nullptr;
    // The source from its start once more, for a replace that keeps the old
    // file: without it such a replace is refused (BadRequest) and the old
    // file stays.
    std::function<std::unique_ptr<IInputStream>()> ReadAgain;
};

// The temporary name a safe replace of phonePath writes first.
std::string ReplacementName(const std::string& phonePath);

struct TransferResult {
    TP2KStatus Status = TP2KStatus::Ok;
    std::optional<std::uint8_t> Reason;  // a refusal's reason, where the phone gave one
    // EmptyCheck: the look-up after an empty upload's open and close.
    enum class Step { None, Folder, Replace, Open, Transfer, Local, EmptyCheck } FailedAt = Step::None;
    // Bytes that moved before the end.
    std::int32_t Done = 0;
    // The hash of the bytes sent (HashBytes), after a complete upload.
    std::uint64_t Hash = 0;
    // A part of the upload may stand on the phone under the name: it could
    // not be removed (the phone left before).
    bool PartialLeft = false;
    // The file that stood under the name before a replace is still there
    // (the replace failed before it was deleted).
    bool OldLeft = false;
    // A failed safe replace left the complete new content under this name
    // (ReplacementName) on the phone; empty when it did not.
    std::string NewLeftAt;
    // An empty upload was opened and closed, and the phone kept no empty
    // file under the name (Status Refused).
    bool EmptyNotKept = false;
    // The phone's free space on the volume says the file cannot fit: refused
    // before anything was sent (Status Refused), with the bytes free.
    std::optional<std::uint32_t> NoRoom;
    // Why the local file failed (the system's reason), with Step::Local or
    // Status LocalFile.
    std::string LocalReason;
    bool Ok() const { return Status == TP2KStatus::Ok; }
    // The status in English, with the phone's reason.
    std::string Text() const {
        if (NoRoom) return "too big for the room left on the phone: " + std::to_string(*NoRoom) + " bytes free";
        return EmptyNotKept ? std::string(kEmptyNotKeptText) : DescribeFailure(Status, Reason);
    }
    static constexpr const char* kEmptyNotKeptText = "the phone kept no empty file";
};

// Uploads source to the phone under phonePath (checked by the caller). A
// file the volume's free space cannot take (where the phone tells it) is
// refused before anything is sent: a new file, or a safe replace, which
// holds the old and the new content at once; a replace that deletes the old
// file first is let through, for the old file's room is not known here.
TransferResult PutFile(IPhoneFiles& phone, IInputStream& source, const std::string& phonePath,
                       const PutOptions& options);

// Downloads a listed phone file into localPath (in the file service's path
// form) through a pending file in its folder: the name holds the file only
// once every byte arrived. Without replace an existing local file makes it
// fail untouched. The local file is a destination of the user's
// (IFileSystem::CreateDestination): a device or a named pipe is written
// into, a symbolic link written through where throughLinks (a name the user
// gave) and refused where not (a name met inside a folder being filled).
TransferResult GetFile(IPhoneFiles& phone, const PhoneEntry& file, IFileSystem& local, const std::string& localPath,
                       bool replace, const TP2KProgressCallback& progress, bool throughLinks = false);

}  // namespace korvane::files
