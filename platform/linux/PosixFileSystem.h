#pragma once
// The file services on POSIX calls. Paths arrive in the system's forms
// ("x:\dir\file" through the drive letters, "\work\x\drives\a\" for real
// folders; Windows-1251) and are mapped to host paths (UTF-8) by HostPaths.
#include "platform/FileSystem.h"
#include "platform/linux/HostPaths.h"

namespace korvane {

class PosixFileSystem : public IFileSystem {
public:
    // drives: where drive-letter paths lead; null: such paths cannot be resolved.
    explicit PosixFileSystem(const DriveLetterLookup* drives) : FDrives(drives) {}

    std::string GetCurrentDirectoryA() override;
    bool CreateDirectoryA(const std::string& path) override;
    bool ForceDirectories(const std::string& path) override;
    // Truncates an existing file, never writes through a symbolic link; the
    // zeros of WriteZeros become a hole, so a placeholder costs no disk space.
    std::unique_ptr<IOutputFile> CreateForWrite(const std::string& path) override;
    // "." and ".." come first, as the system lists them, except in a drive's
    // root. A symbolic link is marked as a reparse point (plus the folder bit
    // when it leads to a folder), so a recursive delete never follows it.
    std::unique_ptr<IFileSearch> FindFirstFileA(const std::string& pattern, std::uint32_t attributeMask,
                                                FindEntry& first) override;
    std::optional<std::uint32_t> GetFileAttributesA(const std::string& path) override;
    // Only the read-only bit has a host meaning: the owner's write permission.
    // A symbolic link itself has no permissions, so setting is a no-op there.
    bool SetFileAttributesA(const std::string& path, std::uint32_t attributes) override;
    bool DeleteFileA(const std::string& path) override;
    bool RemoveDirectoryA(const std::string& path) override;
    // A regular file, not a link, opened read-only under an exclusive flock
    // that stands for "no sharing" among the programs that take such locks.
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override;
    std::string ResolvePath(const std::string& path) override;
    // The temporary file is a hidden name beside the target, the same for
    // every download of that target (".NAME.korvane-part"), created
    // exclusively and never through a link, and locked (flock) while the
    // download lives. A regular file under that name that no live download
    // holds is what a killed run left: it is removed first. Anything else
    // under the name stays and fails the call, as does a download of the
    // same target still running (EBUSY). Commit syncs the file, then renames
    // it (without replacing: with the no-replace rename, or a hard link where
    // the file system lacks it).
    std::unique_ptr<IPendingFile> CreatePendingFile(const std::string& path, bool replace) override;
    // Tells the kinds apart by lstat: a link leads through realpath to its
    // final target, which must exist; a named pipe is opened without waiting
    // (ENXIO: no program reads it) and then written as a device is.
    std::unique_ptr<IPendingFile> CreateDestination(const std::string& path, bool replace, bool throughLinks) override;
    // 0600 in a folder of mode 0700: the levels it makes are 0700, and the
    // file's own folder, when this user owns it, is made 0700.
    std::unique_ptr<IPendingFile> CreatePrivateFile(const std::string& path) override;

    // Identity from lstat (device, inode, size, modification time).
    std::optional<FileIdentity> GetFileIdentity(const std::string& path) override;
    // The mount's id (statx), so a bind mount of the same device counts as
    // another file system.
    std::optional<std::uint64_t> GetMountId(const std::string& path) override;
    // Write only, for its owner alone: a copy of it fails with EACCES instead
    // of passing junk for the phone's file.
    void KeepPlaceholder(const std::string& path) override;
    void ReleasePlaceholder(const std::string& path) override;
    bool HasEntry(const std::string& folder, const std::string& name) override;
    // rename without replacing (renameat2 RENAME_NOREPLACE); regular files only.
    bool MoveFileA(const std::string& from, const std::string& to) override;

    // Paths shown to the user, in the host's form: "\home\u\drives\a\f" is
    // "/home/u/drives/a/f" and "x:\f" the host folder behind x: with "/f"
    // added (a letter that leads nowhere keeps its name: "x:/f"); the levels
    // stay as written.
    std::string DisplayPath(const std::string& path) override;

private:
    std::optional<HostPath> Resolve(const std::string& path) const;
    const DriveLetterLookup* FDrives;
};

// Attribute word of a host path as the system would report it; nothing when it does not exist.
std::optional<std::uint32_t> HostFileAttributes(const std::string& hostPath);

// File-name match of the system's searches: '*' and '?', case-insensitive, "*.*" matches all.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace korvane
