#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it when the test ends.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace korvane::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = "/tmp/korvane-linux-XXXXXX";
        FPath = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // Read-only folders left by a test must not stop the cleanup.
        ::nftw(
            FPath.c_str(),
            [](const char* p, const struct stat* st, int, FTW*) {
                if (S_ISDIR(st->st_mode)) ::chmod(p, 0700);
                return 0;
            },
            16, FTW_PHYS);
        ::nftw(
            FPath.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korvane::testing
