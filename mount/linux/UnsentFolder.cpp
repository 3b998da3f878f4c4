#include "mount/linux/UnsentFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "mount/MountPaths.h"
#include "mount/PhoneTree.h"
#include "platform/linux/UniqueFd.h"

namespace korvane::mount {

namespace {

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// The phone path as a relative host path: "/a/Фото/x" -> "a/Фото/x" in UTF-8.
std::string HostRelative(const std::string& phonePath) {
    std::string relative = ToHostName(NameOf(VolumeOf(phonePath)));
    // Appended piece by piece: "/" + std::string draws a false -Wrestrict from GCC 12 at -O3.
    for (const auto& level : LevelsOf(phonePath)) {
        relative += '/';
        relative += ToHostName(level);
    }
    return relative;
}

// A new file of that name, or of that name with " (2)", " (3)" ... when a
// file of the same phone path was kept in the same second.
UniqueFd CreateNew(std::string& path) {
    const std::string wanted = path;
    for (int copy = 2;; ++copy) {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Valid() || errno != EEXIST || copy > 100) return fd;
        path = wanted + " (" + std::to_string(copy) + ")";
    }
}

std::string Copy(ISpoolFile& content, int fd) {
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint64_t offset = 0;
    for (;;) {
        const std::int64_t got = content.ReadAt(offset, piece);
        if (got < 0) return "the spool cannot be read";
        if (got == 0) break;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t n = ::write(fd, piece.data() + done, static_cast<std::size_t>(got) - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::strerror(n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        offset += static_cast<std::uint64_t>(got);
    }
    // The only copy of the user's work: on the disk before it is named.
    if (::fsync(fd) != 0) return std::strerror(errno);
    return {};
}

}  // namespace

std::string UnsentFolder::DefaultRoot() {
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/";
        }
        data = std::string(home) + "/.local/share";
    }
    return data + "/korvane/не-скопировано";
}

KeptFile UnsentFolder::Keep(const std::string& phonePath, ISpoolFile& content, std::optional<std::uint32_t> mode) {
    KeptFile kept;
    const std::string relative = Stamp() + "/" + HostRelative(phonePath);
    kept.Where = FRoot + "/" + relative;
    // Every level this makes, from the data folder's korvane down, is the
    // user's alone: the content may be private.
    std::string folder = FRoot.substr(0, FRoot.rfind('/'));
    // Appended piece by piece: "/" + std::string draws a false -Wrestrict
    // from GCC 12 at -O3.
    std::string rest("/");
    rest += FRoot.substr(folder.size() + 1);
    rest += '/';
    rest += relative;
    rest.resize(rest.rfind('/'));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (std::size_t from = 0; !ec && from < rest.size();) {
        const std::size_t next = std::min(rest.find('/', from + 1), rest.size());
        folder += rest.substr(from, next - from);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
        from = next;
    }
    if (ec) {
        kept.Problem = ec.message();
        return kept;
    }
    UniqueFd fd = CreateNew(kept.Where);
    if (!fd.Valid()) {
        kept.Problem = std::strerror(errno);
        return kept;
    }
    ::fchmod(fd.Get(), mode ? static_cast<mode_t>(*mode & 0777) : 0600);
    kept.Problem = Copy(content, fd.Get());
    if (kept.Problem.empty() && fd.Reset() != 0) kept.Problem = std::strerror(errno);
    // A part of the content is no copy of it.
    if (!kept.Problem.empty()) ::unlink(kept.Where.c_str());
    return kept;
}

}  // namespace korvane::mount
