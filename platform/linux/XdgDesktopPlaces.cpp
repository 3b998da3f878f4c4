#include "platform/linux/XdgDesktopPlaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/HostPaths.h"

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

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

void MakeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
}

// The new text under a temporary name beside the file, then renamed over
// it: a file manager reading the list meanwhile sees it whole. The file's
// permissions are kept.
bool ReplaceFile(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::string temp = path + ".korvane-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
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
    std::string text;
    const bool hadGtk = ReadFile(FGtk, text);
    if (hadGtk || !add.empty()) {
        const std::string changed = WithGtkBookmarks(text, removeUris, add);
        // A file without a change is not written: no needless stir for the
        // file managers that watch it.
        if (changed != text || !hadGtk) ReplaceFile(FGtk, changed);
    }
    if (ReadFile(FKde, text)) {
        const std::string changed = WithKdePlaces(text, removeUris, add);
        if (changed != text) ReplaceFile(FKde, changed);
    }
}

}  // namespace korvane
