#include "platform/linux/HostPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

std::vector<std::string_view> SplitLevels(std::string_view path, bool systemForm) {
    std::vector<std::string_view> levels;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || (systemForm && path[i] == '\\')) {
            if (i > start) levels.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return levels;
}

std::string CurrentHostDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// Appends the levels of a path (system form or host form) to a host folder,
// keeping ".." from climbing above the first floorLength bytes.
std::string AppendLevels(std::string base, std::string_view rest, std::size_t floorLength, bool systemForm) {
    for (std::string_view level : SplitLevels(rest, systemForm)) {
        if (level == ".") continue;
        if (level == "..") {
            if (base.size() > floorLength) {
                const std::size_t slash = base.rfind('/');
                base.resize(slash == 0 ? 1 : slash);
                if (base.size() < floorLength) base.resize(floorLength);
            }
            continue;
        }
        if (base.empty() || base.back() != '/') base += '/';
        base += systemForm ? Cp1251ToHostName(level) : std::string(level);
    }
    return base;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string HostToSystemPath(std::string_view hostPath) {
    // Name by name, so a backslash inside a name stays a character of it.
    std::string system;
    system.reserve(hostPath.size());
    for (;;) {
        const std::size_t slash = hostPath.find('/');
        system += HostNameToCp1251(hostPath.substr(0, slash));
        if (slash == std::string_view::npos) return system;
        system += '\\';
        hostPath.remove_prefix(slash + 1);
    }
}

bool IsDrivePath(std::string_view systemPath) {
    return systemPath.size() >= 2 && systemPath[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(systemPath[0])) != 0;
}

std::optional<HostPath> SystemToHostPath(std::string_view systemPath, const DriveLetterLookup* drives) {
    if (systemPath.find('\0') != std::string_view::npos) return std::nullopt;
    if (IsDrivePath(systemPath)) {
        if (drives == nullptr) return std::nullopt;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(systemPath[0])));
        std::optional<std::string> target = drives->HostTargetOf(letter);
        if (!target || target->empty() || (*target)[0] != '/') return std::nullopt;
        // Normalise the target itself first, so ".." in the rest is measured against it.
        std::string floor = WithoutTrailingSlash(AppendLevels("/", *target, 1, false));
        std::string path = AppendLevels(floor, systemPath.substr(2), floor.size(), true);
        return HostPath{std::move(path), std::move(floor)};
    }
    const bool absolute = !systemPath.empty() && (systemPath[0] == '\\' || systemPath[0] == '/');
    std::string base = absolute ? std::string("/") : CurrentHostDirectory();
    std::string path = AppendLevels(std::move(base), systemPath, 1, true);
    return HostPath{std::move(path), "/"};
}

std::string UserStateFolder() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/korvane";
    const char* home = std::getenv("HOME");
    std::string base = home && *home == '/' ? home : "";
    if (base.empty()) {
        const passwd* user = ::getpwuid(::getuid());
        base = user && user->pw_dir ? user->pw_dir : "/tmp";
    }
    return base + "/.local/state/korvane";
}

}  // namespace korvane
