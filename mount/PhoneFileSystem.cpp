#include "mount/PhoneFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/FolderFetch.h"
#include "files/StatusCodes.h"
#include "mount/MountPaths.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

namespace {

// The size of the pieces in which a file is copied into its spool.
constexpr std::size_t kFillPiece = 64 * 1024;

EntryInfo FolderInfo() {
    EntryInfo info;
    info.Folder = true;
    return info;
}

EntryInfo InfoOf(const TreeNode& node) {
    EntryInfo info;
    info.Folder = node.Folder;
    info.Size = node.Folder ? 0 : node.Size;
    // Bit 0 of the attribute word is the file's read-only mark.
    info.ReadOnly = !node.Folder && (node.Attributes & 0x0001) != 0;
    return info;
}

// What the end of a file's writing finds in its spool: nothing to send, a
// spool a failed write broke, a change whose upload failed (and was told),
// or a change to send.
enum class Pending { Nothing, Broken, Failed, Change };

Pending PendingOf(const WriteSpool& spool) {
    if (spool.Broken()) return Pending::Broken;
    if (!spool.Dirty()) return Pending::Nothing;
    return spool.Failed() ? Pending::Failed : Pending::Change;
}

// The errno of the phone's last failure, as every front tells it.
int PhoneError(const IPhoneFiles& phone) {
    return -files::ErrnoOfFailure(phone.LastStatus());
}

// The errno a writer is told for a failure of the local spool (0: none): a
// full folder is a full disk to the writer; anything else is an I/O error.
int LocalError(int error) {
    return error == 0 || error == ENOSPC || error == EFBIG ? error : EIO;
}

}  // namespace

PhoneFileSystem::PhoneFileSystem(IPhoneFiles& phone, IClock& clock, ISpoolStore& spools, std::uint32_t listingMaxAgeMs,
                                 IUnsentStore* unsent)
    : FPhone(phone),
      FClock(clock),
      FSpools(spools),
      FUnsent(unsent),
      FTree(phone, clock, listingMaxAgeMs),
      FReader(phone),
      FListingMaxAgeMs(listingMaxAgeMs) {
    // A new listing does not know the files still being written here.
    FTree.OnListed = [this](const std::string& volume) {
        for (auto& [key, shared] : FWriting)
            if (!shared->OnPhone && NameKey(VolumeOf(shared->Spool.Path())) == NameKey(volume))
                FTree.NoteFile(shared->Spool.Path(), static_cast<std::uint32_t>(shared->Spool.Size()), 0, true);
    };
}

PhoneFileSystem::~PhoneFileSystem() {
    FTree.OnListed = nullptr;
}

int PhoneFileSystem::Resolve(const std::string& path, std::string& phone, bool allowRoot) {
    const MountPath mapped = ToPhonePath(path);
    if (mapped.Error) return -mapped.Error;
    if (mapped.Root) {
        phone.clear();
        return allowRoot ? 0 : -EPERM;
    }
    phone = mapped.Phone;
    // The phone's volume list says which volumes there are (/e on some
    // phones, a single one on others): a name on any other is not there.
    std::vector<std::string> volumes;
    if (const int error = FTree.Volumes(volumes)) return error;
    const std::string volume = NameKey(VolumeOf(phone));
    const auto listed = [&volume](const std::string& v) { return NameKey(v) == volume; };
    return std::any_of(volumes.begin(), volumes.end(), listed) ? 0 : -ENOENT;
}

PhoneFileSystem::SharedSpool* PhoneFileSystem::SpoolOf(const std::string& phonePath) {
    const auto found = FWriting.find(NameKey(phonePath));
    return found == FWriting.end() ? nullptr : found->second.get();
}

int PhoneFileSystem::CheckParent(const std::string& phonePath) {
    const std::string parent = ParentOf(phonePath);
    // A volume itself can be neither made nor replaced.
    if (parent.empty()) return -EPERM;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(parent, node)) return error;
    return node->Folder ? 0 : -ENOTDIR;
}

int PhoneFileSystem::GetAttr(const std::string& path, EntryInfo& info) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) {
        info = FolderInfo();
        return 0;
    }
    const TreeNode* node = nullptr;
    const int error = FTree.Find(phone, node);
    SharedSpool* shared = (error == 0 && node->Folder) ? nullptr : SpoolOf(phone);
    if (shared && (error == 0 || error == -ENOENT)) {
        info = EntryInfo{};
        info.Size = shared->Spool.Size();
        info.Modified = shared->Modified;
        info.Mode = shared->Mode;
        return 0;
    }
    if (error) return error;
    info = InfoOf(*node);
    Decorate(phone, *node, info);
    return 0;
}

void PhoneFileSystem::Decorate(const std::string& phonePath, const TreeNode& node, EntryInfo& info) {
    if (SharedSpool* shared = node.Folder ? nullptr : SpoolOf(phonePath)) {
        info.Size = shared->Spool.Size();
        info.Modified = shared->Modified;
        info.Mode = shared->Mode;
        return;
    }
    if (node.Folder || node.Spooled || !Record) return;
    // What the record keeps holds only while the phone's file is as long as
    // what was written: a file changed on the phone since shows the mount's.
    const auto entry = Record->ArrivedAs(phonePath, node.Size);
    if (!entry) return;
    info.Modified = entry->Modified;
    info.Mode = entry->Mode;
}

int PhoneFileSystem::ReadDir(const std::string& path,
                             const std::function<void(const std::string&, const EntryInfo&)>& each) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) {
        std::vector<std::string> volumes;
        if (const int error = FTree.Volumes(volumes)) return error;
        for (const auto& volume : volumes) each(ToHostName(volume.substr(1)), FolderInfo());
        return 0;
    }
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (!node->Folder) return -ENOTDIR;
    for (const auto& [key, child] : node->Children) {
        EntryInfo info = InfoOf(*child);
        // A file being written here is as long as its spool.
        Decorate(phone + "/" + child->Name, *child, info);
        each(ToHostName(child->Name), info);
    }
    return 0;
}

int PhoneFileSystem::CopyIn(const std::string& path, std::uint16_t attributes, std::uint32_t size, ISpoolFile& into) {
    std::vector<std::uint8_t> piece(kFillPiece);
    std::uint64_t offset = 0;
    while (offset < size) {
        const int got = FReader.Read(path, attributes, size, offset, piece);
        if (got < 0) return got;
        if (got == 0) break;
        if (const int error = into.WriteAt(offset, std::span(piece.data(), static_cast<std::size_t>(got))))
            return -LocalError(error);
        offset += static_cast<std::uint64_t>(got);
    }
    // A file shorter than its listing is not the whole file.
    return offset == size ? 0 : -EIO;
}

int PhoneFileSystem::Fill(OpenFile& file) {
    return CopyIn(file.Path, file.Attributes, file.Size, file.Spool->Spool.File());
}

int PhoneFileSystem::Open(const std::string& path, OpenFlags flags, std::uint64_t& handle) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EISDIR;
    // The name a replace gives its new content is taken for what a cut
    // replace left, and the next replace in its folder deletes it: no file
    // is written under it.
    if ((flags.Write || flags.Create) && files::IsReplacementName(phone)) return -EPERM;
    OpenFile file;
    file.Path = phone;
    file.Process = flags.Process;
    file.Writer = flags.Write;
    if (const auto writing = FWriting.find(NameKey(phone)); writing != FWriting.end()) {
        // A file being written here: this handle shares its spool, so every
        // writer and reader sees and keeps the others' bytes, as on a disk.
        if (flags.Create && flags.Exclusive) return -EEXIST;
        if (flags.Write && flags.Truncate) {
            if (const int error = writing->second->Spool.Resize(0)) return -LocalError(error);
        }
        file.Spool = writing->second;
    } else if (const int error = OpenSpool(file, flags)) {
        return error;
    }
    if (file.Spool && file.Writer) {
        ++file.Spool->Writers;
        FWriting.emplace(NameKey(phone), file.Spool);
    }
    // The connection whose listing the handle was opened from.
    file.Connection = FPhone.Connection();
    handle = FNextHandle++;
    FFiles.emplace(handle, std::move(file));
    return 0;
}

int PhoneFileSystem::OpenSpool(OpenFile& file, OpenFlags flags) {
    const TreeNode* node = nullptr;
    const int error = FTree.Find(file.Path, node);
    if (error == -ENOENT) {
        if (!flags.Create) return -ENOENT;
        if (const int parentError = CheckParent(file.Path)) return parentError;
        auto spoolFile = FSpools.Create();
        if (!spoolFile) return -EIO;
        file.Spool = std::make_shared<SharedSpool>(file.Path, std::move(spoolFile));
        file.Spool->CreateMode = flags.CreateMode;
        file.Spool->Spool.MarkDirty();
        file.Writer = true;
        FTree.NoteFile(file.Path, 0, 0, true);
        return 0;
    }
    if (error) return error;
    if (node->Folder) return -EISDIR;
    if (flags.Create && flags.Exclusive) return -EEXIST;
    file.Attributes = node->Attributes;
    file.Size = node->Size;
    if (!flags.Write) return 0;
    if (InfoOf(*node).ReadOnly) return -EACCES;
    auto spoolFile = FSpools.Create();
    if (!spoolFile) return -EIO;
    file.Spool = std::make_shared<SharedSpool>(file.Path, std::move(spoolFile));
    file.Spool->OnPhone = !node->Spooled;
    file.Spool->PhoneSize = file.Spool->OnPhone ? node->Size : 0;
    // The file's mode stays what it was set to; its time is that of the new content.
    if (file.Spool->OnPhone && Record) {
        if (const auto entry = Record->ArrivedAs(file.Path, node->Size)) file.Spool->Mode = entry->Mode;
    }
    if (flags.Truncate) {
        file.Spool->Spool.MarkDirty();
    } else if (file.Spool->OnPhone && file.Size > 0) {
        if (const int fillError = Fill(file)) return fillError;
    }
    return 0;
}

int PhoneFileSystem::Read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (file.Spool) {
        const std::int64_t got = file.Spool->Spool.File().ReadAt(offset, out);
        return got < 0 ? -EIO : static_cast<int>(got);
    }
    // A file opened before the phone went away is not the one there now.
    if (!FPhone.Ready() || FPhone.Connection() != file.Connection) return -EIO;
    return FReader.Read(file.Path, file.Attributes, file.Size, offset, out);
}

int PhoneFileSystem::CheckRoom(SharedSpool& shared, std::uint64_t size) {
    if (size > kPhoneMaxFileSize) return -EFBIG;
    if (size <= shared.Spool.Size()) return 0;
    const Space* space = SpaceOf(VolumeOf(shared.Spool.Path()));
    if (!space || !space->Free) return 0;
    // The upload deletes the phone's old file first: its bytes are room too.
    const std::uint64_t room = std::uint64_t{*space->Free} + (shared.OnPhone ? shared.PhoneSize : 0);
    return size > room ? -ENOSPC : 0;
}

int PhoneFileSystem::Write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (!file.Spool || !file.Writer) return -EBADF;
    WriteSpool& spool = file.Spool->Spool;
    if (const int broken = spool.Broken()) return -LocalError(broken);
    // A write that cannot be kept whole leaves a spool that is not what was
    // written (cp gives up and closes it): it must not replace anything.
    if (const int error = CheckRoom(*file.Spool, offset + data.size())) {
        spool.Break(-error);
        return error;
    }
    if (const int error = spool.Write(offset, data)) return -LocalError(error);
    // New content: a time set before is not its time.
    file.Spool->Modified.reset();
    return static_cast<int>(data.size());
}

int PhoneFileSystem::Upload(SharedSpool& shared) {
    const auto use = ForChange();
    if (!use) return -EBUSY;
    const std::string& path = shared.Spool.Path();
    // Whether the phone holds a file under the name now: it may have been
    // deleted, or sent by an fsync, since the spool was made.
    const TreeNode* node = nullptr;
    bool onPhone = shared.OnPhone;
    if (FTree.Find(path, node) == 0 && node && !node->Folder) onPhone = !node->Spooled;
    if (node && node->Folder) return -EISDIR;
    const std::uint32_t oldSize = onPhone && node ? node->Size : 0;
    const bool keepOld = !onPhone || FitsBeside(path, shared.Spool.Size(), oldSize);
    const files::TransferResult sent = shared.Spool.Upload(FPhone, onPhone, Record, keepOld);
    FSpace.clear();
    // A replace cut off after the new content stood complete beside the old
    // leaves it there: it shows, so that nothing on the phone is hidden.
    if (!sent.NewLeftAt.empty())
        FTree.NoteFile(sent.NewLeftAt, static_cast<std::uint32_t>(shared.Spool.Size()), 0, false);
    if (!sent.Ok()) {
        const int error = -files::ErrnoOfFailure(sent.Status);
        // The phone's file stands as it was: only the new content is to keep.
        if (onPhone && sent.OldLeft) return error;
        // The old file (if any) is gone and the new one did not arrive.
        shared.OnPhone = false;
        shared.PhoneSize = 0;
        if (FTree.Find(path, node) == 0) FTree.NoteFile(path, 0, 0, true);
        return error;
    }
    shared.OnPhone = true;
    shared.PhoneSize = static_cast<std::uint32_t>(shared.Spool.Size());
    FTree.NoteFile(path, shared.PhoneSize, 0, false);
    if (Record && (shared.Modified || shared.Mode)) Record->SetTimeAndMode(path, shared.Modified, shared.Mode);
    if (OnSent && !FMoving) OnSent(path, shared.PhoneSize);
    return 0;
}

bool PhoneFileSystem::FitsBeside(const std::string& phonePath, std::uint64_t size, std::uint32_t phoneSize) {
    const Space* space = SpaceOf(VolumeOf(phonePath));
    return files::ReplaceFor(space ? space->Free : std::nullopt, size, phoneSize) ==
           files::ReplacePolicy::KeepOldUntilWhole;
}

int PhoneFileSystem::Flush(std::uint64_t handle, std::uint64_t process, bool stillHeld) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (!file.Spool || !file.Writer) return 0;
    // A copy of the descriptor closing (in a child that inherited it, or one
    // the process made for a while) is no end of the writing; nor is a close
    // while another handle still writes the file.
    if (process != file.Process || stillHeld || file.Spool->Writers > 1) return 0;
    return Sync(handle);
}

int PhoneFileSystem::Sync(std::uint64_t handle) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (!file.Spool || !file.Writer || file.Spool->Writers > 1) return 0;
    switch (PendingOf(file.Spool->Spool)) {
        case Pending::Nothing:
            return 0;
        case Pending::Broken:
            return -LocalError(file.Spool->Spool.Broken());
        case Pending::Failed:
            return -EIO;
        case Pending::Change:
            break;
    }
    return Upload(*file.Spool);
}

int PhoneFileSystem::Finish(SharedSpool& shared) {
    int result = 0;
    const std::string path = shared.Spool.Path();
    // A change that no flush sent is sent now, once; one that failed (told at
    // its flush, or failing now) is kept where the user finds it. A broken
    // spool is not the file that was written, and its writer was told.
    const Pending pending = PendingOf(shared.Spool);
    if (pending == Pending::Change) result = Upload(shared);
    if ((pending == Pending::Change && result != 0) || pending == Pending::Failed) {
        // The kept copy has the permission bits the writer gave the file.
        const std::optional<std::uint32_t> mode = shared.Mode ? shared.Mode : shared.CreateMode;
        const KeptFile kept =
            FUnsent ? FUnsent->Keep(path, shared.Spool.File(), mode) : KeptFile{"", "there is no place to keep it"};
        if (OnNotSent) OnNotSent(path, kept);
    }
    const auto writing = FWriting.find(NameKey(path));
    if (writing != FWriting.end() && writing->second.get() == &shared) FWriting.erase(writing);
    if (!shared.OnPhone) {
        const TreeNode* node = nullptr;
        if (FTree.Find(path, node) == 0 && !node->Folder && node->Spooled) FTree.NoteRemoved(path);
    }
    return result;
}

int PhoneFileSystem::Release(std::uint64_t handle) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    const std::shared_ptr<SharedSpool> shared = found->second.Spool;
    const bool writer = found->second.Writer;
    FFiles.erase(found);
    if (!shared || !writer || --shared->Writers > 0) return 0;
    return Finish(*shared);
}

void PhoneFileSystem::KeepUnfinished() {
    for (const auto& [key, shared] : FWriting) {
        const Pending pending = PendingOf(shared->Spool);
        if (shared->Writers <= 0 || (pending != Pending::Change && pending != Pending::Failed)) continue;
        const std::string path = shared->Spool.Path();
        const std::optional<std::uint32_t> mode = shared->Mode ? shared->Mode : shared->CreateMode;
        const KeptFile kept =
            FUnsent ? FUnsent->Keep(path, shared->Spool.File(), mode) : KeptFile{"", "there is no place to keep it"};
        if (OnNotSent) OnNotSent(path, kept);
    }
    FWriting.clear();
    FFiles.clear();
}

int PhoneFileSystem::Resize(SharedSpool& shared, std::uint64_t size) {
    if (const int broken = shared.Spool.Broken()) return -LocalError(broken);
    // As a refused write: a program that gives up on it must not leave a
    // short file in place of the phone's.
    if (const int error = CheckRoom(shared, size)) {
        shared.Spool.Break(-error);
        return error;
    }
    return -LocalError(shared.Spool.Resize(size));
}

int PhoneFileSystem::Truncate(const std::string& path, std::uint64_t size, const std::uint64_t* handle) {
    if (size > kPhoneMaxFileSize) return -EFBIG;
    if (handle) {
        const auto found = FFiles.find(*handle);
        if (found != FFiles.end() && found->second.Spool) return Resize(*found->second.Spool, size);
    }
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EISDIR;
    if (SharedSpool* shared = SpoolOf(phone)) return Resize(*shared, size);
    std::uint64_t temporary = 0;
    OpenFlags flags;
    flags.Write = true;
    flags.Truncate = size == 0;
    if (const int error = Open(path, flags, temporary)) return error;
    SharedSpool& shared = *FFiles.at(temporary).Spool;
    int result = 0;
    if (shared.Spool.Size() != size || size == 0) {
        result = Resize(shared, size);
        if (result == 0) result = Upload(shared);
    }
    Release(temporary);
    return result;
}

int PhoneFileSystem::Unlink(const std::string& path) {
    std::string phone;
    if (const int error = Resolve(path, phone, false)) return error;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (node->Folder) return -EISDIR;
    if (!node->Spooled) {
        // The phone deletes no file it holds open: the lease closes the reads'.
        const auto use = ForChange();
        if (!use) return -EBUSY;
        if (!FPhone.Delete(phone)) return PhoneError(FPhone);
        FSpace.clear();
    }
    const bool onPhone = !node->Spooled;
    FTree.NoteRemoved(phone);
    if (Record && onPhone) Record->Forget(phone);
    if (SharedSpool* shared = SpoolOf(phone)) {
        shared->OnPhone = false;
        shared->PhoneSize = 0;
    }
    if (onPhone && OnDeleted) OnDeleted(phone);
    return 0;
}

int PhoneFileSystem::MakeDir(const std::string& path) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EEXIST;
    const TreeNode* node = nullptr;
    const int error = FTree.Find(phone, node);
    if (error == 0) return -EEXIST;
    if (error != -ENOENT) return error;
    if (const int parentError = CheckParent(phone)) return parentError;
    const auto use = ForChange();
    if (!use) return -EBUSY;
    if (!FPhone.MakeFolder(phone)) return PhoneError(FPhone);
    FSpace.clear();
    FTree.NoteFolder(phone);
    if (OnFolderMade) OnFolderMade(phone);
    return 0;
}

int PhoneFileSystem::RemoveDir(const std::string& path) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EBUSY;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (!node->Folder) return -ENOTDIR;
    if (LevelsOf(phone).empty()) return -EBUSY;  // a volume
    if (!node->Children.empty()) return -ENOTEMPTY;
    const auto use = ForChange();
    if (!use) return -EBUSY;
    if (!FPhone.RemoveFolder(phone)) return PhoneError(FPhone);
    FSpace.clear();
    FTree.NoteRemoved(phone);
    if (OnFolderRemoved) OnFolderRemoved(phone);
    return 0;
}

int PhoneFileSystem::Rename(const std::string& from, const std::string& to) {
    std::string source;
    std::string target;
    if (const int error = Resolve(from, source, false)) return error;
    if (const int error = Resolve(to, target, false)) return error;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(source, node)) return error;
    // Moving a folder is a move of every file below it, each a read, a write
    // and a delete: the caller (mv, a file manager) does it when told so.
    if (node->Folder) return -EXDEV;
    if (files::IsReplacementName(target)) return -EPERM;
    if (NameKey(source) == NameKey(target)) return source == target ? 0 : -EXDEV;
    const bool sourceOnPhone = !node->Spooled;
    const std::uint32_t sourceSize = node->Size;
    const std::uint16_t sourceAttributes = node->Attributes;

    const TreeNode* existing = nullptr;
    const int targetError = FTree.Find(target, existing);
    if (targetError == 0 && existing->Folder) return -EISDIR;
    if (targetError != 0 && targetError != -ENOENT) return targetError;
    if (targetError == -ENOENT) {
        if (const int error = CheckParent(target)) return error;
    }
    // A file written here under the new name would be sent over the moved one.
    if (SpoolOf(target)) return -EBUSY;
    const bool targetOnPhone = targetError == 0 && !existing->Spooled;
    const std::uint32_t targetSize = targetOnPhone ? existing->Size : 0;
    std::uint32_t movedSize = 0;
    bool copied = false;  // written anew from the phone's file, held open by nobody

    if (const auto writing = FWriting.find(NameKey(source)); writing != FWriting.end()) {
        // Being written: the spool goes on under the new name.
        const std::shared_ptr<SharedSpool> shared = writing->second;
        FWriting.erase(writing);
        FWriting.emplace(NameKey(target), shared);
        shared->Spool.Retarget(target);
        for (auto& [handle, file] : FFiles)
            if (file.Spool == shared) file.Path = target;
        if (!sourceOnPhone) FTree.NoteRemoved(source);
        if (!targetOnPhone) FTree.NoteFile(target, static_cast<std::uint32_t>(shared->Spool.Size()), 0, true);
        shared->OnPhone = targetOnPhone;
        shared->PhoneSize = targetSize;
        // Nothing of it is on the phone yet: it is sent at its last close.
        if (!sourceOnPhone) return 0;
        // The old name's file goes only once the new one stands complete.
        shared->Spool.MarkDirty();
        FMoving = true;
        const int error = Upload(*shared);
        FMoving = false;
        if (error) return error;
        movedSize = shared->PhoneSize;
    } else {
        auto spoolFile = FSpools.Create();
        if (!spoolFile) return -EIO;
        SharedSpool copy(target, std::move(spoolFile));
        if (const int error = CopyIn(source, sourceAttributes, sourceSize, copy.Spool.File())) return error;
        copy.OnPhone = targetOnPhone;
        copy.PhoneSize = targetSize;
        // What the host kept of the file moves with it.
        if (Record) {
            if (const auto entry = Record->ArrivedAs(source, sourceSize)) {
                copy.Modified = entry->Modified;
                copy.Mode = entry->Mode;
            }
        }
        copy.Spool.MarkDirty();
        FMoving = true;
        const int error = Upload(copy);
        FMoving = false;
        if (error) {
            // The file stands under its old name as it was.
            const TreeNode* left = nullptr;
            if (FTree.Find(target, left) == 0 && !left->Folder && left->Spooled) FTree.NoteRemoved(target);
            return error;
        }
        movedSize = copy.PhoneSize;
        copied = true;
    }
    const auto use = ForChange();
    if (!use || !FPhone.Delete(source)) {
        const int error = use ? PhoneError(FPhone) : -EBUSY;
        // The phone refused to delete the old name (a file it protects): the
        // copy under a name that was free goes again, so the failed move
        // leaves the phone as it was.
        if (use && copied && !targetOnPhone && FPhone.LastStatus() == TP2KStatus::Refused && FPhone.Delete(target)) {
            FSpace.clear();
            FTree.NoteRemoved(target);
            if (Record) Record->Forget(target);
            return error;
        }
        // Both names hold the file: the move is not done, and nothing is lost;
        // the new name's file is there as any file sent.
        if (OnSent) OnSent(target, movedSize);
        return error;
    }
    FSpace.clear();
    FTree.NoteRemoved(source);
    if (Record) Record->Forget(source);
    if (OnRenamed) OnRenamed(source, target, movedSize);
    return 0;
}

const PhoneFileSystem::Space* PhoneFileSystem::SpaceOf(const std::string& volume) {
    const std::string key = NameKey(volume);
    const auto known = FSpace.find(key);
    if (known != FSpace.end() && known->second.Connection == FPhone.Connection() &&
        FClock.GetTickCount() - known->second.AskedAt <= FListingMaxAgeMs)
        return &known->second;
    auto free = FPhone.FreeSpace(volume);
    // A phone that is there but does not tell its free space shows none,
    // rather than failing every look at the file system.
    if (!free && !FPhone.Ready()) return nullptr;
    return &FSpace.insert_or_assign(key, Space{free, FClock.GetTickCount(), FPhone.Connection()}).first->second;
}

int PhoneFileSystem::StatFs(const std::string& path, SpaceInfo& space) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    std::vector<std::string> volumes;
    if (phone.empty()) {
        if (const int error = FTree.Volumes(volumes)) return error;
    } else {
        volumes.push_back(VolumeOf(phone));
    }
    space = SpaceInfo{};
    for (const auto& volume : volumes) {
        const TreeNode* node = nullptr;
        if (const int error = FTree.Find(volume, node)) return error;
        const Space* known = SpaceOf(volume);
        if (!known) return -EIO;
        space.FreeBytes += known->Free.value_or(0);
        space.TotalBytes += known->Free.value_or(0) + FTree.UsedBytes(volume);
    }
    return 0;
}

int PhoneFileSystem::Touch(const std::string& path) {
    EntryInfo info;
    return GetAttr(path, info);
}

int PhoneFileSystem::SetTimes(const std::string& path, std::optional<files::FileTime> modified) {
    return KeepTimeAndMode(path, modified, std::nullopt);
}

int PhoneFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
    return KeepTimeAndMode(path, std::nullopt, mode & 07777);
}

int PhoneFileSystem::KeepTimeAndMode(const std::string& path, std::optional<files::FileTime> modified,
                                     std::optional<std::uint32_t> mode) {
    if (const int error = Touch(path)) return error;
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return 0;
    if (SharedSpool* shared = SpoolOf(phone)) {
        if (modified) shared->Modified = modified;
        if (mode) shared->Mode = mode;
        return 0;
    }
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (node->Folder || node->Spooled || !Record) return 0;
    // A file the record does not know (put there by another program, or the
    // record was lost) is noted with its size; its bytes are not known.
    if (!Record->ArrivedAs(phone, node->Size)) Record->Reached(phone, node->Size, 0);
    Record->SetTimeAndMode(phone, modified, mode);
    return 0;
}

}  // namespace korvane::mount
