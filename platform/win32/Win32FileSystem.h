#pragma once
// File services through the wide calls; the system's Windows-1251 paths are
// converted to UTF-16 at this edge. The mirror's drive-letter paths
// ("x:\...") are taken to the folders the program defined the letters to.
#include "platform/FileSystem.h"

namespace korvane {

class Win32DosDevices;

class Win32FileSystem : public IFileSystem {
public:
    // dosDevices: the drive letters the program defines; a path through one of
    // them is taken to its target folder directly.
    explicit Win32FileSystem(const Win32DosDevices* dosDevices = nullptr) : FDosDevices(dosDevices) {}

    std::string GetCurrentDirectoryA() override;
    bool CreateDirectoryA(const std::string& path) override;
    bool ForceDirectories(const std::string& path) override;
    std::unique_ptr<IOutputFile> CreateForWrite(const std::string& path) override;
    std::unique_ptr<IFileSearch> FindFirstFileA(const std::string& pattern, std::uint32_t attributeMask,
                                                FindEntry& first) override;
    std::optional<std::uint32_t> GetFileAttributesA(const std::string& path) override;
    bool SetFileAttributesA(const std::string& path, std::uint32_t attributes) override;
    bool DeleteFileA(const std::string& path) override;
    bool RemoveDirectoryA(const std::string& path) override;
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override;
    std::string ResolvePath(const std::string& path) override;
    // The temporary file is a hidden name beside the target, the same for
    // every download of that target ("~NAME.korvane-part"), created
    // exclusively and held unshared while the download lives. A plain file
    // under that name that no one has open is what a killed run left: it is
    // removed first; anything else under the name stays and fails the call,
    // as does a download of the same target still running. Commit flushes
    // it and renames it into place through its own handle, replacing only
    // when asked.
    std::unique_ptr<IPendingFile> CreatePendingFile(const std::string& path, bool replace) override;
    // As the default, and a device or a pipe (a handle whose type is a
    // character device or a pipe, such as NUL, COM1 or \\.\pipe\NAME) is
    // written into through its own handle, never replaced by a file; a pipe
    // no program serves fails to open and is refused.
    std::unique_ptr<IPendingFile> CreateDestination(const std::string& path, bool replace, bool throughLinks) override;

    // From the file's own handle (volume serial, file index, size, last write).
    std::optional<FileIdentity> GetFileIdentity(const std::string& path) override;
    // The volume's serial number; a junction or mounted folder is a reparse
    // point, which the teardown never enters anyway.
    std::optional<std::uint64_t> GetMountId(const std::string& path) override;
    bool HasEntry(const std::string& folder, const std::string& name) override;
    bool MoveFileA(const std::string& from, const std::string& to) override;

private:
    // "x:\rest" -> the folder the program defined x: to, followed by "rest";
    // any other path unchanged.
    std::string HostPath(const std::string& path) const;
    const Win32DosDevices* FDosDevices;
};

}  // namespace korvane
