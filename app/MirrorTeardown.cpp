#include "app/MirrorTeardown.h"

#include <ctime>
#include <vector>

#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/Texts.h"
#include "platform/Cp1251.h"

namespace korvane {

namespace {

constexpr std::uint32_t kEveryEntry = 63;
// Each build defines every letter twice; a letter may have been defined by
// several builds before a teardown. Bounded, so a backend that always
// answers true cannot hold the teardown.
constexpr int kMaxLetterRemovals = 64;

// The keep folder's name for this teardown: the local date and time.
std::string KeptStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char text[32] = "0000-00-00 00-00-00";
    if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", local);
    return text;
}

// Removes a link itself; which call takes it depends on whether the system
// sees a folder link or a file link, so the other is tried as well.
bool RemoveLink(IFileSystem& files, const std::string& path, std::uint32_t attributes) {
    if (attributes & kFileAttributeDirectory) return files.RemoveDirectoryA(path) || files.DeleteFileA(path);
    return files.DeleteFileA(path) || files.RemoveDirectoryA(path);
}

}  // namespace

std::set<std::string> MirrorTeardown::KeepUserFiles(const std::string& cwd) {
    IFileSystem& files = FPlatform.Files;
    FKeptFiles = 0;
    FKeptFolder = DrivesFolder(cwd) + "\\" + Utf8ToCp1251(texts::kKeptFolderName) + "\\" + KeptStamp();
    // A folder of an earlier teardown in the same second is not mixed with this one.
    for (int n = 2; files.GetFileAttributesA(FKeptFolder); ++n) {
        const std::size_t dash = FKeptFolder.rfind(" (");
        if (n > 2 && dash != std::string::npos) FKeptFolder.resize(dash);
        FKeptFolder += " (" + std::to_string(n) + ")";
    }
    std::set<std::string> stay;
    for (const auto& v : kMirrorVolumes) {
        const std::string folder = VolumeFolder(cwd, v.Volume);
        const auto attributes = files.GetFileAttributesA(folder);
        if (!attributes || (*attributes & kFileAttributeReparsePoint) || !(*attributes & kFileAttributeDirectory))
            continue;
        KeepFolder(folder, v.DriveName(), files.GetMountId(folder).value_or(0), FKeptFolder + "\\" + v.Drive, stay);
    }
    return stay;
}

void MirrorTeardown::KeepFolder(const std::string& folder, const std::string& drive, std::uint64_t mount,
                                const std::string& keepRoot, std::set<std::string>& stay) {
    IFileSystem& files = FPlatform.Files;
    FindEntry entry;
    auto search = files.FindFirstFileA(folder + "\\*.*", kEveryEntry, entry);
    if (!search) return;
    std::vector<FindEntry> entries;
    do {
        if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
        entries.push_back(entry);
    } while (search->FindNextFileA(entry));
    search.reset();

    for (const auto& e : entries) {
        const std::string full = folder + "\\" + e.Name;
        // Links are not ours to follow, nor is another file system mounted here.
        if (e.Attributes & kFileAttributeReparsePoint) continue;
        if (files.GetMountId(full).value_or(mount) != mount) continue;
        const std::string drivePath = drive + "\\" + e.Name;
        if (e.Attributes & kFileAttributeDirectory) {
            KeepFolder(full, drivePath, mount, keepRoot + "\\" + e.Name, stay);
            continue;
        }
        if (!files.GetFileIdentity(full)) continue;  // gone, or no regular file
        // Judged through its real path: a mirror left by an earlier run may
        // have lost its drive letters.
        if (FRecord.IsPlaceholderFile(drivePath, full) || FRecord.ReachedThePhone(drivePath, full)) continue;
        if (ReachedByRecord && ReachedByRecord(drivePath, full)) continue;
        const std::string target = keepRoot + "\\" + e.Name;
        if (files.ForceDirectories(keepRoot) && files.MoveFileA(full, target)) {
            files.ReleasePlaceholder(target);
            ++FKeptFiles;
        } else {
            // Not deleted either: it stays in the mirror's folder.
            stay.insert(full);
            FApp.Dialogs().ShowMessage(Tr(texts::kCannotDelete) + files.DisplayPath(full));
        }
    }
}

std::string MirrorTeardown::Notice(const std::string& first) {
    std::string notice = first;
    if (FKeptFiles > 0) {
        if (!notice.empty()) notice += "\n";
        notice += Tr(texts::kKeptFiles) + std::to_string(FKeptFiles) + Tr(texts::kKeptWhere) +
                  FPlatform.Files.DisplayPath(FKeptFolder);
    }
    return notice;
}

void MirrorTeardown::DeleteMirror(const std::string& cwd, const std::set<std::string>& stay) {
    for (const auto& v : kMirrorVolumes)
        DeleteFolderTree(FPlatform.Files, FApp.Dialogs(), VolumeFolder(cwd, v.Volume), &stay);

    // Every definition that leads to the mirror goes, also the ones stacked
    // by earlier builds, so no letter leads to the mirror afterwards.
    for (const auto& v : kMirrorVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        for (int n = 0; n < kMaxLetterRemovals; ++n)
            if (!FPlatform.DosDevices.DefineDosDeviceA(kDddRemoveDefinition, v.DriveName(), target)) break;
    }
}

void MirrorTeardown::DeleteFolderTree(IFileSystem& files, IDialogs& dialogs, const std::string& D,
                                      const std::set<std::string>* stay) {
    // A volume folder that is itself a link is removed as a link: what it
    // leads to is not ours.
    if (const auto self = files.GetFileAttributesA(D); self && (*self & kFileAttributeReparsePoint)) {
        RemoveLink(files, D, *self);
        return;
    }
    const std::optional<std::uint64_t> mount = files.GetMountId(D);
    FindEntry entry;
    auto search = files.FindFirstFileA(D + "\\*.*", kEveryEntry, entry);
    if (search) {
        do {
            if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
            const std::string full = D + "\\" + entry.Name;
            const std::uint32_t attributes = entry.Attributes;
            if (stay && stay->count(full)) continue;
            if (attributes & kFileAttributeReparsePoint) {
                // Never followed, and its target's attributes are never touched.
                if (!RemoveLink(files, full, attributes))
                    dialogs.ShowMessage(Tr(texts::kCannotDelete) + files.DisplayPath(full));
                continue;
            }
            // Another file system mounted inside the mirror is not the
            // mirror's: neither entered nor removed.
            if (mount && files.GetMountId(full).value_or(*mount) != *mount) continue;
            if (attributes & kFileAttributeDirectory) {
                // A read-only folder would keep its entries; it gets its
                // attributes back when it cannot go after all.
                const std::uint32_t sticky = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem;
                if (attributes & sticky) files.SetFileAttributesA(full, attributes & ~sticky);
                DeleteFolderTree(files, dialogs, full, stay);
                if ((attributes & sticky) && files.GetFileAttributesA(full)) files.SetFileAttributesA(full, attributes);
            } else if (!files.DeleteFileA(full)) {
                // Only a file the system will not delete as it is gets its
                // attributes reset, and they come back when it still will not
                // go: a file with another name outside the mirror shares them.
                bool deleted = false;
                if (attributes != kFileAttributeArchive) {
                    files.SetFileAttributesA(full, kFileAttributeArchive);
                    deleted = files.DeleteFileA(full);
                    if (!deleted) files.SetFileAttributesA(full, attributes);
                }
                if (!deleted) dialogs.ShowMessage(Tr(texts::kCannotDelete) + files.DisplayPath(full));
            }
        } while (search->FindNextFileA(entry));
        search.reset();
    }
    files.RemoveDirectoryA(D);
}

}  // namespace korvane
