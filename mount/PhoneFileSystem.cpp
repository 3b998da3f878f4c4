#include "mount/PhoneFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "mount/MountPaths.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

namespace {

// The size of the pieces in which a file is copied into its spool.
constexpr std::size_t kFillPiece = 64 * 1024;

EntryInfo InfoOf(const TreeNode& node) {
    EntryInfo info;
    info.Folder = node.Folder;
    info.Size = node.Folder ? 0 : node.Size;
    // Bit 0 of the attribute word is the file's read-only mark.
    info.ReadOnly = !node.Folder && (node.Attributes & 0x0001) != 0;
    return info;
}

bool SamePath(const std::string& a, const std::string& b) {
    return AnsiCompareTextIgnoreCase(a, b) == 0;
}

}  // namespace

PhoneFileSystem::PhoneFileSystem(IPhoneFiles& phone, IClock& clock, ISpoolStore& spools, std::uint32_t listingMaxAgeMs)
    : FPhone(phone),
      FClock(clock),
      FSpools(spools),
      FTree(phone, clock, listingMaxAgeMs),
      FReader(phone),
      FListingMaxAgeMs(listingMaxAgeMs) {
    // A new listing does not know the files still being written here.
    FTree.OnListed = [this](const std::string& volume) {
        for (auto& [handle, file] : FFiles)
            if (file.Spool && !file.OnPhone && SamePath(VolumeOf(file.Path), volume))
                FTree.PutFile(file.Path, static_cast<std::uint32_t>(file.Spool->Size()), 0, true);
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
    return 0;
}

WriteSpool* PhoneFileSystem::SpoolOf(const std::string& phonePath) {
    for (auto& [handle, file] : FFiles)
        if (file.Spool && SamePath(file.Path, phonePath)) return file.Spool.get();
    return nullptr;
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
        info = EntryInfo{true, 0, false};
        return 0;
    }
    const TreeNode* node = nullptr;
    const int error = FTree.Find(phone, node);
    WriteSpool* spool = (error == 0 && node->Folder) ? nullptr : SpoolOf(phone);
    if (spool && (error == 0 || error == -ENOENT)) {
        info = EntryInfo{false, spool->Size(), false};
        return 0;
    }
    if (error) return error;
    info = InfoOf(*node);
    return 0;
}

int PhoneFileSystem::ReadDir(const std::string& path,
                             const std::function<void(const std::string&, const EntryInfo&)>& each) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) {
        std::vector<std::string> volumes;
        if (const int error = FTree.Volumes(volumes)) return error;
        for (const auto& volume : volumes) each(ToHostName(volume.substr(1)), EntryInfo{true, 0, false});
        return 0;
    }
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (!node->Folder) return -ENOTDIR;
    for (const auto& [key, child] : node->Children) {
        EntryInfo info = InfoOf(*child);
        if (!child->Folder && child->Spooled) {
            if (WriteSpool* spool = SpoolOf(phone + "/" + child->Name)) info.Size = spool->Size();
        }
        each(ToHostName(child->Name), info);
    }
    return 0;
}

int PhoneFileSystem::Fill(OpenFile& file) {
    std::vector<std::uint8_t> piece(kFillPiece);
    std::uint64_t offset = 0;
    while (offset < file.Size) {
        const int got = FReader.Read(file.Path, file.Attributes, file.Size, offset, piece);
        if (got < 0) return got;
        if (got == 0) break;
        if (!file.Spool->File().WriteAt(offset, std::span(piece.data(), static_cast<std::size_t>(got)))) return -EIO;
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

int PhoneFileSystem::Open(const std::string& path, OpenFlags flags, std::uint64_t& handle) {
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EISDIR;
    const TreeNode* node = nullptr;
    const int error = FTree.Find(phone, node);
    OpenFile file;
    file.Path = phone;
    if (error == -ENOENT && SpoolOf(phone)) {
        // A file still being written elsewhere: this open sees what is spooled
        // there only after its upload; a second writer starts anew.
        if (!flags.Write) return -EBUSY;
    }
    if (error == -ENOENT) {
        if (!flags.Create) return -ENOENT;
        if (const int parentError = CheckParent(phone)) return parentError;
        auto spoolFile = FSpools.Create();
        if (!spoolFile) return -EIO;
        file.Spool = std::make_unique<WriteSpool>(phone, std::move(spoolFile));
        file.Spool->MarkDirty();
        file.OnPhone = false;
        file.Connection = FPhone.Connection();
        FTree.PutFile(phone, 0, 0, true);
    } else if (error) {
        return error;
    } else {
        if (node->Folder) return -EISDIR;
        if (flags.Create && flags.Exclusive) return -EEXIST;
        file.Attributes = node->Attributes;
        file.Size = node->Size;
        file.OnPhone = !node->Spooled;
        file.Connection = FPhone.Connection();
        if (flags.Write) {
            if (InfoOf(*node).ReadOnly) return -EACCES;
            auto spoolFile = FSpools.Create();
            if (!spoolFile) return -EIO;
            file.Spool = std::make_unique<WriteSpool>(phone, std::move(spoolFile));
            if (flags.Truncate) {
                file.Spool->MarkDirty();
            } else if (file.OnPhone && file.Size > 0) {
                if (const int fillError = Fill(file)) return fillError;
            }
        }
    }
    handle = FNextHandle++;
    FFiles.emplace(handle, std::move(file));
    return 0;
}

int PhoneFileSystem::Read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (file.Spool) {
        const std::int64_t got = file.Spool->File().ReadAt(offset, out);
        return got < 0 ? -EIO : static_cast<int>(got);
    }
    // A file opened before the phone went away is not the one there now.
    if (!FPhone.Ready() || FPhone.Connection() != file.Connection) return -EIO;
    return FReader.Read(file.Path, file.Attributes, file.Size, offset, out);
}

int PhoneFileSystem::Write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (!file.Spool) return -EBADF;
    if (offset + data.size() > kPhoneMaxFileSize) return -EFBIG;
    if (!file.Spool->File().WriteAt(offset, data)) return -EIO;
    file.Spool->MarkDirty();
    return static_cast<int>(data.size());
}

int PhoneFileSystem::Upload(OpenFile& file) {
    FReader.Release();
    // Whether the phone holds a file under the name now: another handle may
    // have sent one since this one was opened.
    const TreeNode* node = nullptr;
    bool onPhone = file.OnPhone;
    if (FTree.Find(file.Path, node) == 0 && node && !node->Folder) onPhone = !node->Spooled;
    if (node && node->Folder) return -EISDIR;
    if (!file.Spool->Upload(FPhone, onPhone)) {
        // The old file (if any) is gone and the new one did not arrive.
        FSpace.clear();
        file.OnPhone = false;
        if (FTree.Find(file.Path, node) == 0) FTree.PutFile(file.Path, 0, 0, true);
        return -EIO;
    }
    FSpace.clear();
    file.OnPhone = true;
    file.Size = static_cast<std::uint32_t>(file.Spool->Size());
    file.Attributes = 0;
    FTree.PutFile(file.Path, file.Size, 0, false);
    return 0;
}

int PhoneFileSystem::Flush(std::uint64_t handle) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    if (!file.Spool || !file.Spool->Dirty()) return 0;
    return Upload(file);
}

int PhoneFileSystem::Release(std::uint64_t handle) {
    const auto found = FFiles.find(handle);
    if (found == FFiles.end()) return -EBADF;
    OpenFile& file = found->second;
    int result = 0;
    // A change that no flush sent (or whose flush failed and was told) is
    // sent now, once.
    if (file.Spool && file.Spool->Dirty() && !file.Spool->Failed()) result = Upload(file);
    const std::string path = file.Path;
    const bool onPhone = file.OnPhone;
    const bool spooled = file.Spool != nullptr;
    FFiles.erase(found);
    if (spooled && !onPhone && !SpoolOf(path)) {
        const TreeNode* node = nullptr;
        if (FTree.Find(path, node) == 0 && !node->Folder && node->Spooled) FTree.Remove(path);
    }
    return result;
}

int PhoneFileSystem::Truncate(const std::string& path, std::uint64_t size, const std::uint64_t* handle) {
    if (size > kPhoneMaxFileSize) return -EFBIG;
    if (handle) {
        const auto found = FFiles.find(*handle);
        if (found != FFiles.end() && found->second.Spool) {
            if (!found->second.Spool->File().Resize(size)) return -EIO;
            found->second.Spool->MarkDirty();
            return 0;
        }
    }
    std::string phone;
    if (const int error = Resolve(path, phone, true)) return error;
    if (phone.empty()) return -EISDIR;
    if (WriteSpool* spool = SpoolOf(phone)) {
        if (!spool->File().Resize(size)) return -EIO;
        spool->MarkDirty();
        return 0;
    }
    std::uint64_t temporary = 0;
    OpenFlags flags;
    flags.Write = true;
    flags.Truncate = size == 0;
    if (const int error = Open(path, flags, temporary)) return error;
    OpenFile& file = FFiles.at(temporary);
    int result = 0;
    if (file.Spool->Size() != size || file.Spool->Size() == 0) {
        if (!file.Spool->File().Resize(size)) result = -EIO;
        file.Spool->MarkDirty();
        if (result == 0) result = Upload(file);
    }
    file.Spool.reset();
    FFiles.erase(temporary);
    return result;
}

int PhoneFileSystem::Unlink(const std::string& path) {
    std::string phone;
    if (const int error = Resolve(path, phone, false)) return error;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(phone, node)) return error;
    if (node->Folder) return -EISDIR;
    if (!node->Spooled) {
        // The phone deletes no file it holds open.
        FReader.Release();
        if (!FPhone.Delete(phone)) return -EIO;
        FSpace.clear();
    }
    FTree.Remove(phone);
    for (auto& [handle, file] : FFiles)
        if (SamePath(file.Path, phone)) file.OnPhone = false;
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
    FReader.Release();
    if (!FPhone.MakeFolder(phone)) return -EIO;
    FSpace.clear();
    FTree.PutFolder(phone);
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
    FReader.Release();
    if (!FPhone.RemoveFolder(phone)) return -EIO;
    FSpace.clear();
    FTree.Remove(phone);
    return 0;
}

int PhoneFileSystem::Rename(const std::string& from, const std::string& to) {
    std::string source;
    std::string target;
    if (const int error = Resolve(from, source, false)) return error;
    if (const int error = Resolve(to, target, false)) return error;
    const TreeNode* node = nullptr;
    if (const int error = FTree.Find(source, node)) return error;
    // The phone has no rename: a move is a copy and a delete, which the
    // caller (mv, a file manager) does on its own when told so.
    return -EXDEV;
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
        const std::string key = NameKey(volume);
        auto known = FSpace.find(key);
        if (known == FSpace.end() || known->second.Connection != FPhone.Connection() ||
            FClock.GetTickCount() - known->second.AskedAt > FListingMaxAgeMs) {
            auto free = FPhone.FreeSpace(volume);
            // A phone that is there but does not tell its free space shows
            // none, rather than failing every look at the file system.
            if (!free && !FPhone.Ready()) return -EIO;
            known = FSpace
                        .insert_or_assign(key, Space{free.value_or(0), FTree.UsedBytes(volume), FClock.GetTickCount(),
                                                     FPhone.Connection()})
                        .first;
        }
        space.FreeBytes += known->second.Free;
        space.TotalBytes += known->second.Free + known->second.Used;
    }
    return 0;
}

int PhoneFileSystem::Touch(const std::string& path) {
    EntryInfo info;
    return GetAttr(path, info);
}

}  // namespace korvane::mount
