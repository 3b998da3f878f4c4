#pragma once
// A fresh working folder with drives/ in it, made the current directory for
// the life of the object and removed afterwards: where the app tests and the
// benchmarks run Korvane.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvane::testing {

class WorkingFolder {
public:
    // Made below base, named prefix-XXXXXX.
    explicit WorkingFolder(const std::string& base = "/tmp", const std::string& prefix = "korvane-app") {
        namespace fs = std::filesystem;
        fs::create_directories(base);
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + base);
        FRoot = pattern;
        fs::create_directory(FRoot + "/drives");
        FPrevious = fs::current_path().string();
        fs::current_path(FRoot);
    }
    ~WorkingFolder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::current_path(FPrevious, ec);
        // Folders a test made read-only must be writable again to go.
        for (auto it = fs::recursive_directory_iterator(FRoot, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(FRoot, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const std::string& Root() const { return FRoot; }

private:
    std::string FRoot;
    std::string FPrevious;
};

}  // namespace korvane::testing
