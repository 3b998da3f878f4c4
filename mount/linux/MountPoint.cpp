#include "mount/linux/MountPoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/UniqueFd.h"

extern char** environ;

namespace korvane::mount {

namespace {

std::string Failed(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// The level `name` in the folder dir, as lstat sees it; a dead mount there is
// cleared first.
bool StatLevel(int dir, const std::string& name, const std::string& path, struct stat& st, std::string& error) {
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOTCONN) {
        if (!ClearDeadMount(path, error)) return false;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    }
    error = Failed("look at", path);
    return false;
}

// Runs the command and waits for it; its exit status, -1 when it could not run.
int RunCommand(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string OwnFolder::Path() const {
    std::string path = Base;
    for (const auto& level : Levels) path += "/" + level;
    return path;
}

OwnFolder DefaultMountPoint(const char* runtimeDir, uid_t uid) {
    if (runtimeDir && *runtimeDir == '/') return {runtimeDir, {"korvane", "phone"}};
    return {"/tmp", {"korvane-" + std::to_string(uid), "korvane", "phone"}};
}

bool MakeOwnFolder(const OwnFolder& folder, uid_t uid, std::string& error) {
    UniqueFd dir(::open(folder.Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        error = Failed("open", folder.Base);
        return false;
    }
    std::string path = folder.Base;
    for (std::size_t i = 0; i < folder.Levels.size(); ++i) {
        const std::string& name = folder.Levels[i];
        path += "/" + name;
        if (::mkdirat(dir.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Failed("make", path);
            return false;
        }
        struct stat st;
        if (!StatLevel(dir.Get(), name, path, st, error)) return false;
        if (S_ISLNK(st.st_mode)) {
            error = path + " is a symbolic link, which the mount does not follow: remove it, or give a mount point";
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = path + " is not a folder: remove it, or give a mount point";
            return false;
        }
        if (st.st_uid != uid) {
            error = path + " belongs to another user (uid " + std::to_string(st.st_uid) +
                    "), so it cannot be trusted: give a mount point";
            return false;
        }
        UniqueFd next(::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!next.Valid() || ::fstat(next.Get(), &opened) != 0) {
            error = Failed("open", path);
            return false;
        }
        // Replaced between the look and the open: trust neither.
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            error = path + " changed while it was checked: try again";
            return false;
        }
        if (i == 0 && (opened.st_mode & 07777) != 0700 && ::fchmod(next.Get(), 0700) != 0) {
            error = Failed("make private", path);
            return false;
        }
        dir = std::move(next);
    }
    return true;
}

bool ClearDeadMount(const std::string& path, std::string& error) {
    struct stat st;
    if (RunCommand({"fusermount3", "-u", path}) == 0 && ::stat(path.c_str(), &st) == 0) return true;
    error = path + " is a dead mount left by a run that ended; clear it with: fusermount3 -u " + path;
    return false;
}

bool CheckMountPoint(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOTCONN) {
            error = Failed("use the mount point", path);
            return false;
        }
        if (!ClearDeadMount(path, error)) return false;
        if (::stat(path.c_str(), &st) != 0) {
            error = Failed("use the mount point", path);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    struct stat parent;
    if (::stat((path + "/..").c_str(), &parent) == 0 && parent.st_dev != st.st_dev) {
        error = "something is mounted at " + path + " already; unmount it first (fusermount3 -u " + path + ")";
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) {
        error = Failed("open the mount point", path);
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            error = path + " is not empty: mount on an empty folder (what is in it would be hidden while mounted)";
            return false;
        }
    }
    return true;
}

}  // namespace korvane::mount
