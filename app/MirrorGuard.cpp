/*
 * Decides which names and paths may pass between the phone and the mirror folders, and recognises
 * a placeholder by its bytes. Names are split into levels, and each level is tested for its
 * characters, its ending and the device names. A reported path is turned into drive-letter form,
 * which only notes whether its levels are plain; the link check is separate and asks the file
 * system about each level from the volume folder down. No state is kept between calls.
 */
#include "app/MirrorGuard.h"

#include <array>
#include <vector>

#include "app/MirrorPaths.h"
#include "platform/Cp1251.h"

namespace korvane {

namespace {

// Both separators are listed, so a phone level holding a backslash, split only at '/', is refused
// instead of becoming two local levels.
constexpr std::string_view kForbidden = "\\/:*?\"<>|";
// The one byte of the code page that stands for no character.
constexpr unsigned char kUndefinedByte = 0x98;

bool IsDeviceName(std::string_view level) {
    // The system reserves these names in every folder, whatever follows the first dot.
    std::string_view base = level.substr(0, level.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string upper = AnsiUpperCase(base);
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (auto n : kNames)
        if (upper == n) return true;
    // Exactly four characters: "com7.txt" is refused, "COM10" passes.
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
        upper[3] <= '9')
        return true;
    return false;
}

// Empty levels are kept, so "a//b" or a trailing separator yields one that IsPlainLevel refuses.
// The views point into path, which must outlive them.
std::vector<std::string_view> SplitLevels(std::string_view path, char separator) {
    std::vector<std::string_view> levels;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(separator, start);
        levels.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return levels;
}

bool AllPlain(std::string_view rest, char separator) {
    for (auto level : SplitLevels(rest, separator))
        if (!IsPlainLevel(level)) return false;
    return true;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A path without attributes counts as no link, so a file not yet made passes.
bool IsLink(IFileSystem& files, const std::string& path) {
    const auto attributes = files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeReparsePoint) != 0;
}

std::string WithBackslashes(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace

bool IsPlainLevel(std::string_view level) {
    if (level.empty() || level == "." || level == "..") return false;
    for (char ch : level) {
        const auto b = static_cast<unsigned char>(ch);
        // Compared unsigned: where char is signed, bytes from 0x80 up would be negative and fail
        // as control characters.
        if (b < 0x20 || b == 0x7F || b == kUndefinedByte) return false;
        if (kForbidden.find(ch) != std::string_view::npos) return false;
    }
    if (level.back() == '.' || level.back() == ' ') return false;
    return !IsDeviceName(level);
}

bool IsMirrorablePhoneName(std::string_view name) {
    if (name.size() < 4 || name[0] != '/' || name[2] != '/') return false;
    if (!DriveOfVolume(name[1])) return false;
    return AllPlain(name.substr(3), '/');
}

std::optional<MirrorFile> ToMirrorDrivePath(std::string_view reported, std::string_view cwd) {
    const std::string path = WithBackslashes(reported);
    char drive = 0;
    std::string rest;
    // The real mirror folder, cwd\drives\V\..., is tried first: the working
    // folder may itself sit on a drive x:, y: or z: (a network drive, or the
    // host's root under Wine), and its files are not the mirror's z: volume.
    // The system compares paths without regard to case.
    std::string prefix = WithBackslashes(cwd);
    while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
    prefix = DrivesFolder(prefix) + "\\";
    // The two extra characters are the volume letter and its separator, read below. With cwd
    // "z:\w", "z:\w\drives\a\new.jpg" becomes "x:\new.jpg".
    if (!cwd.empty() && path.size() >= prefix.size() + 2 &&
        AnsiCompareTextIgnoreCase(path.substr(0, prefix.size()), prefix) == 0) {
        drive = DriveOfVolume(Lower(path[prefix.size()]));
        // Any other entry of the drives folder ends here and is not retried as a drive-letter
        // path.
        if (drive == 0 || path[prefix.size() + 1] != '\\') return std::nullopt;
        rest = path.substr(prefix.size() + 2);
    } else if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
        drive = Lower(path[0]);
        if (!VolumeOfDrive(drive)) return std::nullopt;
        rest = path.substr(3);
    } else {
        return std::nullopt;
    }
    if (rest.empty()) return std::nullopt;
    MirrorFile file;
    file.DrivePath = std::string(1, drive) + ":\\" + rest;
    // A path that is not plain is still returned, so the caller can tell it from one outside the
    // mirror.
    file.Plain = AllPlain(rest, '\\');
    return file;
}

bool NoLinkOnTheWay(IFileSystem& files, const std::string& volumeFolder, const std::string& rel,
                    const std::string& fileName) {
    // For rel "d\e" this tests the volume folder, then d, d\e and the file; an empty rel leaves
    // only the first and last.
    std::string path = volumeFolder;
    if (IsLink(files, path)) return false;
    std::size_t start = 0;
    while (start < rel.size()) {
        std::size_t end = rel.find('\\', start);
        if (end == std::string::npos) end = rel.size();
        path += '\\';
        path.append(rel, start, end - start);
        if (IsLink(files, path)) return false;
        start = end + 1;
    }
    return !IsLink(files, path + "\\" + fileName);
}

bool NoLinkOnTheWay(IFileSystem& files, const std::string& drivePath) {
    const std::size_t lastSlash = drivePath.rfind('\\');
    if (drivePath.size() < 3 || lastSlash == std::string::npos || lastSlash < 2) return false;
    // "x:\d\f.jpg" has its last backslash at 4, giving rel "d"; "x:\f.jpg" has it at 2, giving an
    // empty rel.
    const std::string rel = lastSlash > 3 ? drivePath.substr(3, lastSlash - 3) : std::string();
    return NoLinkOnTheWay(files, drivePath.substr(0, 2), rel, drivePath.substr(lastSlash + 1));
}

// Reads the stream from its current position and leaves it advanced, so a caller needing the
// content must reopen it.
bool IsPlaceholderContent(IInputStream& stream) {
    const std::int64_t total = stream.Size();
    if (total < 2) return false;
    const auto size = static_cast<std::uint64_t>(total - 2);
    // Shortest path a placeholder is written for: "x:\" and one character.
    constexpr std::uint64_t kShortestPath = 4;
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t pos = 0;
    bool filler = false;
    while (pos < static_cast<std::uint64_t>(total)) {
        const std::size_t got = stream.Read(buffer);
        if (got == 0) return false;  // shorter than it said
        for (std::size_t i = 0; i < got; ++i, ++pos) {
            const std::uint8_t b = buffer[i];
            if (pos >= static_cast<std::uint64_t>(total)) return false;
            // The end is tested before the path and filler rules. For 12 bytes, size is 10:
            // "x:\a.jpg" fills 0 to 7, zeros 8 and 9, CR 10, LF 11.
            if (pos == size) {
                if (b != '\r') return false;
            } else if (pos == size + 1) {
                if (b != '\n') return false;
            } else if (filler) {
                if (b != 0) return false;
            } else if (b == 0) {
                // Filler may only follow a whole path; a path cut short by a small size meets CR
                // LF instead, with no zero before it.
                if (pos < kShortestPath) return false;
                filler = true;
            } else if (pos == 0) {
                if (!VolumeOfDrive(static_cast<char>(b))) return false;
            } else if (pos == 1) {
                if (b != ':') return false;
            } else if (pos == 2) {
                if (b != '\\') return false;
            } else if (b < 0x20 || b == 0x7F) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace korvane
