#pragma once
// File services through the wide calls; the system's Windows-1251 paths are
// converted to UTF-16 at this edge. Drive-letter paths ("x:\...") reach the
// mirror through the DOS device names the system keeps.
#include "korvane/platform/FileSystem.h"

namespace korvane {

class Win32FileSystem : public IFileSystem {
public:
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
};

}  // namespace korvane
