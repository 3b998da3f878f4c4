#include "platform/linux/XdgDesktopPlaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/linux/HostPaths.h"
#include "platform/linux/UniqueFd.h"

namespace korvane {

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    return Home() + "/" + fallbackBelowHome;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a list's path finally names, with its chain of symbolic links
// followed: people who keep their settings in a repository of their own link
// the list there, and the link must stay a link. The file need not exist yet.
struct ListTarget {
    std::string Path;
    bool ThroughLink = false;
    int Error = 0;  // where the chain could not be followed
};

// The kernel's own limit of links followed for one path.
constexpr int kMaxLinks = 40;

ListTarget FollowLinks(const std::string& path) {
    ListTarget target{path};
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.Path.c_str(), &st) != 0) {
            if (errno != ENOENT) target.Error = errno;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) return target;
        if (hops == kMaxLinks) {
            target.Error = ELOOP;
            return target;
        }
        std::string next(4096, '\0');
        const ssize_t n = ::readlink(target.Path.c_str(), next.data(), next.size());
        if (n <= 0 || static_cast<std::size_t>(n) == next.size()) {
            target.Error = n < 0 ? errno : ENAMETOOLONG;
            return target;
        }
        next.resize(static_cast<std::size_t>(n));
        // A relative link is read from the folder the link is in.
        target.Path = next.front() == '/' ? next : FolderOf(target.Path) + "/" + next;
        target.ThroughLink = true;
    }
}

enum class ReadOutcome { Read, Missing, Failed };

ReadOutcome ReadList(const std::string& path, std::string& text, int& error) {
    text.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = errno;
        return error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return ReadOutcome::Failed;
        }
        if (n == 0) return ReadOutcome::Read;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void MakeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
}

// 0, or why the file or folder may not be changed. One whose mode has no
// write bit at all was marked read-only on purpose, and is kept so even for
// the administrator, whom permissions do not stop.
int WriteDenied(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

// The new text under a temporary name beside the file, then renamed over
// it: a file manager reading the list meanwhile sees it whole. The file's
// permissions are kept. 0, or what failed.
int ReplaceFile(const std::string& path, const std::string& text) {
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::string temp = path + ".korvane-XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd.Valid()) return errno;
    int error = 0;
    std::size_t done = 0;
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0)) error = errno;
    if (fd.Reset() != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

PlacesFault FaultOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return PlacesFault::ReadOnly;
        case ENOENT:
        case ENOTDIR:
            return PlacesFault::NoFolder;
        case ELOOP:
            return PlacesFault::LinkLoop;
        default:
            return PlacesFault::WriteFailed;
    }
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A bookmark line names the folder first, up to a blank or the line's end.
std::string_view LineUri(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    return blank == std::string_view::npos ? line : line.substr(0, blank);
}

std::vector<std::string> HostUris(const std::vector<std::string>& systemFolders) {
    std::vector<std::string> uris;
    for (const auto& folder : systemFolders) {
        const auto host = SystemToHostPath(folder, nullptr);
        if (!host) continue;
        std::string path = host->Path;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        uris.push_back(FileUri(path));
    }
    return uris;
}

}  // namespace

std::string FileUri(const std::string& hostPath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : hostPath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string WithGtkBookmarks(const std::string& text, const std::vector<std::string>& removeUris,
                             const std::vector<std::pair<std::string, std::string>>& add) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        std::string_view bare = line;
        if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
        const std::string_view uri = LineUri(bare);
        bool ours = Contains(removeUris, uri);
        for (const auto& [addUri, name] : add) ours = ours || uri == addUri;
        if (!ours) out.append(line);
        start = end;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    for (const auto& [uri, name] : add) {
        // A name holds no line break; the file has one entry per line.
        std::string oneLine = name;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
        out += uri + " " + oneLine + "\n";
    }
    return out;
}

std::string WithKdePlaces(const std::string& text, const std::vector<std::string>& removeUris,
                          const std::vector<std::pair<std::string, std::string>>& add) {
    std::vector<std::string> gone = removeUris;
    for (const auto& entry : add) gone.push_back(entry.first);
    std::string out = text;
    // Bookmarks do not nest: each of ours runs from its opening tag to the
    // next closing one, and goes with the indentation and line break around it.
    for (const auto& uri : gone) {
        const std::string open = "<bookmark href=\"" + XmlEscaped(uri) + "\"";
        for (std::size_t at = out.find(open); at != std::string::npos; at = out.find(open, at)) {
            const char after = at + open.size() < out.size() ? out[at + open.size()] : '\0';
            if (after != '>' && after != ' ' && after != '/' && after != '\n' && after != '\t') {
                at += open.size();
                continue;
            }
            std::size_t close = out.find("</bookmark>", at);
            std::size_t end;
            if (close == std::string::npos) {
                // An empty element.
                end = out.find("/>", at);
                if (end == std::string::npos) break;
                end += 2;
            } else {
                end = close + std::string_view("</bookmark>").size();
            }
            std::size_t from = at;
            while (from > 0 && (out[from - 1] == ' ' || out[from - 1] == '\t')) --from;
            if (from == 0 || out[from - 1] == '\n') {
                if (end < out.size() && out[end] == '\n') ++end;
            } else {
                from = at;
            }
            out.erase(from, end - from);
            at = from;
        }
    }
    if (!add.empty()) {
        std::string entries;
        for (const auto& [uri, name] : add)
            entries += " <bookmark href=\"" + XmlEscaped(uri) + "\">\n  <title>" + XmlEscaped(name) +
                       "</title>\n </bookmark>\n";
        const std::size_t close = out.rfind("</xbel>");
        if (close == std::string::npos) return out;  // not a places file we understand: left alone
        std::size_t at = close;
        while (at > 0 && (out[at - 1] == ' ' || out[at - 1] == '\t')) --at;
        if (at > 0 && out[at - 1] != '\n') {
            entries.insert(entries.begin(), '\n');
        }
        out.insert(at, entries);
    }
    return out;
}

XdgDesktopPlaces::XdgDesktopPlaces(std::string gtkBookmarksFile, std::string kdePlacesFile)
    : FGtk(std::move(gtkBookmarksFile)), FKde(std::move(kdePlacesFile)) {
    if (FGtk.empty()) FGtk = XdgFolder("XDG_CONFIG_HOME", ".config") + "/gtk-3.0/bookmarks";
    if (FKde.empty()) FKde = XdgFolder("XDG_DATA_HOME", ".local/share") + "/user-places.xbel";
}

void XdgDesktopPlaces::Add(const std::vector<DesktopPlace>& places) {
    std::vector<std::pair<std::string, std::string>> add;
    std::vector<std::string> folders;
    for (const auto& place : places) folders.push_back(place.Folder);
    const std::vector<std::string> uris = HostUris(folders);
    if (uris.size() != places.size()) return;
    for (std::size_t i = 0; i < places.size(); ++i) add.emplace_back(uris[i], places[i].Name);
    Update({}, add);
}

void XdgDesktopPlaces::Remove(const std::vector<std::string>& folders) {
    Update(HostUris(folders), {});
}

void XdgDesktopPlaces::Update(const std::vector<std::string>& removeUris,
                              const std::vector<std::pair<std::string, std::string>>& add) {
    UpdateList(FGtk, !add.empty(), [&](const std::string& text) { return WithGtkBookmarks(text, removeUris, add); });
    // KDE's file is never made: see the header.
    UpdateList(FKde, false, [&](const std::string& text) { return WithKdePlaces(text, removeUris, add); });
}

void XdgDesktopPlaces::UpdateList(const std::string& file, bool makeWhenMissing,
                                  const std::function<std::string(const std::string&)>& change) {
    const ListTarget target = FollowLinks(file);
    if (target.Error != 0) {
        Refused(file, target.Path, FaultOf(target.Error), target.Error);
        return;
    }
    std::string text;
    int error = 0;
    const ReadOutcome read = ReadList(target.Path, text, error);
    if (read == ReadOutcome::Failed) {
        Refused(file, target.Path, PlacesFault::Unreadable, error);
        return;
    }
    const bool had = read == ReadOutcome::Read;
    if (!had && !makeWhenMissing) return;
    const std::string changed = change(text);
    // A file without a change is not written: no needless stir for the file
    // managers that watch it.
    if (had && changed == text) return;
    // The list's own folders are made where missing; a link that leads into
    // a missing folder is the user's, and nothing is made for it.
    const std::string folder = FolderOf(target.Path);
    if (!target.ThroughLink) MakeFolders(folder);
    error = WriteDenied(folder);
    if (error == 0 && had) error = WriteDenied(target.Path);
    if (error == 0) error = ReplaceFile(target.Path, changed);
    if (error != 0) Refused(file, target.Path, FaultOf(error), error);
}

void XdgDesktopPlaces::Refused(const std::string& file, const std::string& target, PlacesFault fault, int error) const {
    if (!FOnDebug) return;
    std::string text = "Places ";
    text += fault == PlacesFault::Unreadable ? "not read from " : "not written to ";
    text += file;
    if (target != file) text += " (a link to " + target + ")";
    text += ": " + std::generic_category().message(error);
    FOnDebug(fault, text);
}

}  // namespace korvane
