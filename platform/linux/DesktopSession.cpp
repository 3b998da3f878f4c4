#include "platform/linux/DesktopSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvane {

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// Every missing level, as mkdir -p; false with errno set when one cannot be made.
bool MakeFolders(const std::string& folder, mode_t mode) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        const std::string level = folder.substr(0, i);
        if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

std::string DesktopDataFolder() {
    // Only an absolute value counts, as the XDG rules say.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base = data && *data == '/' ? std::string(data) : Home() + "/.local/share";
    return base + "/korvane";
}

bool EnterWorkingFolder(const std::string& folder, std::string& error) {
    if (!MakeFolders(folder + "/drives", 0700)) {
        error = "cannot make " + folder + "/drives: " + std::strerror(errno);
        return false;
    }
    if (::chdir(folder.c_str()) != 0) {
        error = "cannot change into " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string InstanceLock::DefaultLockFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::string(runtime) + "/korvane.lock";
    return Home() + "/.cache/korvane/korvane.lock";
}

std::optional<InstanceLock> InstanceLock::Take(const std::string& lockFile) {
    const std::string file = lockFile.empty() ? DefaultLockFile() : lockFile;
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(file.substr(0, slash), 0700);
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) return InstanceLock(UniqueFd());
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::nullopt;
        return InstanceLock(UniqueFd());
    }
    return InstanceLock(std::move(fd));
}

std::string StartRequests::DefaultPipeFile() {
    const std::string lock = InstanceLock::DefaultLockFile();
    return lock.substr(0, lock.rfind('/')) + "/korvane.requests";
}

StartRequests StartRequests::Listen(const std::string& pipeFile) {
    StartRequests requests;
    requests.FFile = pipeFile.empty() ? DefaultPipeFile() : pipeFile;
    // Only the lock's holder listens, so a pipe found here is a stale one.
    struct stat st {};
    if (::lstat(requests.FFile.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) return requests;
        ::unlink(requests.FFile.c_str());
    }
    if (::mkfifo(requests.FFile.c_str(), 0600) != 0) return requests;
    requests.FRead = UniqueFd(::open(requests.FFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    requests.FKeepOpen = UniqueFd(::open(requests.FFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!requests.FKeepOpen.Valid()) requests.FRead.Reset();
    return requests;
}

StartRequests::~StartRequests() {
    if (FRead.Valid()) ::unlink(FFile.c_str());
}

bool StartRequests::Send(const std::string& request, const std::string& pipeFile) {
    const std::string file = pipeFile.empty() ? DefaultPipeFile() : pipeFile;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    // Without a reader the open fails at once (ENXIO) instead of waiting.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return false;
    const std::string line = request + "\n";
    return ::write(fd.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::vector<std::string> StartRequests::Take() {
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(FRead.Get(), buffer, sizeof buffer);
        if (got <= 0) break;
        FPartial.append(buffer, static_cast<std::size_t>(got));
        // Nobody but a second start writes here; a flood is not kept.
        if (FPartial.size() > 4096) FPartial.clear();
    }
    std::vector<std::string> lines;
    for (std::size_t end; (end = FPartial.find('\n')) != std::string::npos;) {
        lines.push_back(FPartial.substr(0, end));
        FPartial.erase(0, end + 1);
    }
    return lines;
}

}  // namespace korvane
