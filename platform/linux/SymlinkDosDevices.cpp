/*
 * Keeps a stack of targets for each drive letter and makes one symbolic link per letter follow the
 * top of its stack. A new definition is resolved to a host path, pushed and then mirrored as a
 * link; a removal erases one entry and mirrors the letter again. Lookups read the stacks and never
 * the links, so a link that could not be made does not fail the definition. The destructor takes
 * back the links that still carry this table's targets.
 */
#include "platform/linux/SymlinkDosDevices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

// Links are made only in a real folder of the user's own that nobody else can
// write to, so no one can bend a drive letter somewhere else.
bool IsPrivateFolder(const std::string& folder) {
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it leads to a
    // good folder.
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// mkdir -p; the last level private to the user.
bool EnsureFolder(const std::string& folder) {
    // A folder that already exists is only checked, never changed: wrong owner or mode means no
    // links.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) return IsPrivateFolder(folder);
    // The search starts at 1 to skip the root slash. "/a/b/c" makes "/a" and "/a/b" here with
    // 0755, then "/a/b/c" below with 0700.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST passes because another process may have made the folder meanwhile; the check after it
    // decides whether that one will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(folder);
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink writes no terminator, so its count sets the length.
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return prefix.size() <= text.size() && AnsiCompareTextIgnoreCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

SymlinkDosDevices::SymlinkDosDevices(std::string linkFolder) : FLinkFolder(std::move(linkFolder)) {
    while (FLinkFolder.size() > 1 && FLinkFolder.back() == '/') FLinkFolder.pop_back();
}

SymlinkDosDevices::~SymlinkDosDevices() {
    // The table ends with the run; links it left behind would lead nowhere the
    // next run knows of. Only links still pointing where this table set them go.
    for (std::size_t i = 0; i < FDefinitions.size(); ++i) {
        if (FDefinitions[i].empty()) continue;
        const std::string link = FLinkFolder + "/" + static_cast<char>('a' + i) + ":";
        // A missing link reads as nullopt, which equals no target, so it is skipped like one that
        // was pointed elsewhere.
        if (ReadLink(link) == FDefinitions[i].back().HostTarget) ::unlink(link.c_str());
    }
}

std::string SymlinkDosDevices::DefaultLinkFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/korvane-dos";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/korvane/dos";
    return "/tmp/korvane-dos-" + std::to_string(::getuid());
}

std::optional<std::size_t> SymlinkDosDevices::LetterIndex(const std::string& deviceName) {
    if (deviceName.size() != 2 || deviceName[1] != ':') return std::nullopt;
    const auto c = static_cast<unsigned char>(deviceName[0]);
    // isalpha depends on the locale and could accept Windows-1251 letters above 0x7F, whose index
    // would fall outside the 26 stacks. "X:" gives 23.
    if (c >= 0x80 || std::isalpha(c) == 0) return std::nullopt;
    return static_cast<std::size_t>(std::tolower(c) - 'a');
}

bool SymlinkDosDevices::DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName,
                                         const std::string& targetPath) {
    const std::optional<std::size_t> index = LetterIndex(deviceName);
    if (!index) return false;
    if ((flags & kDddRemoveDefinition) != 0) return RemoveDefinition(*index, flags, targetPath);
    if (targetPath.empty()) return false;
    // Resolved before the push, so a target may itself go through a letter, even this one, as
    // defined so far. The host path is stored, so redefining that other letter later does not move
    // this one.
    const std::optional<HostPath> host = SystemToHostPath(targetPath, this);
    if (!host) return false;
    FDefinitions[*index].push_back({targetPath, host->Path});
    UpdateLink(*index);
    return true;
}

bool SymlinkDosDevices::RemoveDefinition(std::size_t index, std::uint32_t flags, const std::string& targetPath) {
    auto& stack = FDefinitions[index];
    // Walks from the newest entry back, so of several matches the latest goes. An entry below the
    // top can go too, and then the target in effect stays the same.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const bool matches = targetPath.empty() || ((flags & kDddExactMatchOnRemove) != 0
                                                        ? AnsiCompareTextIgnoreCase(it->SystemTarget, targetPath) == 0
                                                        : StartsWithIgnoreCase(it->SystemTarget, targetPath));
        if (!matches) continue;
        // A reverse iterator's base is one element past the one it shows, hence the step before
        // taking it. With three entries and the newest matching, this erases index 2.
        stack.erase(std::next(it).base());
        UpdateLink(index);
        return true;
    }
    return false;
}

void SymlinkDosDevices::UpdateLink(std::size_t index) {
    const std::string link = FLinkFolder + "/" + static_cast<char>('a' + index) + ":";
    const auto& stack = FDefinitions[index];
    if (stack.empty()) {
        if (IsSymlink(link)) ::unlink(link.c_str());
        return;
    }
    if (!EnsureFolder(FLinkFolder)) return;
    struct stat st {};
    // Something the user put there under that name is not ours to replace.
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return;
    // The link is built under a name with the process id and renamed over the old one, so the
    // letter never disappears in between. symlink refuses an existing name, so a leftover is
    // unlinked first.
    const std::string temporary = link + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(stack.back().HostTarget.c_str(), temporary.c_str()) != 0) return;
    if (::rename(temporary.c_str(), link.c_str()) != 0) ::unlink(temporary.c_str());
}

std::optional<std::string> SymlinkDosDevices::HostTargetOf(char letter) const {
    const auto c = static_cast<unsigned char>(letter);
    if (c >= 0x80 || std::isalpha(c) == 0) return std::nullopt;
    const auto& stack = FDefinitions[static_cast<std::size_t>(std::tolower(c) - 'a')];
    if (stack.empty()) return std::nullopt;
    return stack.back().HostTarget;
}

std::optional<std::string> SymlinkDosDevices::SystemTargetOf(char letter) const {
    const auto c = static_cast<unsigned char>(letter);
    if (c >= 0x80 || std::isalpha(c) == 0) return std::nullopt;
    const auto& stack = FDefinitions[static_cast<std::size_t>(std::tolower(c) - 'a')];
    if (stack.empty()) return std::nullopt;
    return stack.back().SystemTarget;
}

}  // namespace korvane
