#include "p2k/PhonePaths.h"

#include "platform/Cp1251.h"

namespace korvane {

namespace {

// A volume is a slash and one letter: /a, /b, /c on most phones, /e on some
// 3G models, one volume on others. Which of them a phone has is its volume
// list's to say; a path on a volume it lacks is refused by the phone.
bool IsVolume(std::string_view level) {
    return level.size() == 2 && level[0] == '/' && level[1] >= 'a' && level[1] <= 'z';
}

bool RefusedCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
    switch (c) {
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool IsPhoneNameLevel(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.back() == ' ' || name.back() == '.') return false;
    for (char c : name)
        if (c == '/' || RefusedCharacter(c)) return false;
    return true;
}

PhonePath CheckPhonePath(std::string_view path, bool allowVolume) {
    PhonePath result;
    if (path.empty()) {
        result.Problem = PhonePathProblem::Empty;
        return result;
    }
    if (path.size() > 3 && path.back() == '/') path.remove_suffix(1);
    if (path.size() < 2 || !IsVolume(path.substr(0, 2)) || (path.size() > 2 && path[2] != '/')) {
        result.Problem = PhonePathProblem::NoVolume;
        return result;
    }
    if (path.size() <= 3) {
        // "/a" or "/a/"
        if (!allowVolume) {
            result.Problem = PhonePathProblem::VolumeOnly;
            return result;
        }
        result.Path = std::string(path.substr(0, 2));
        return result;
    }
    std::size_t start = 3;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view level = path.substr(start, end - start);
        if (level.empty()) {
            result.Problem = PhonePathProblem::EmptyLevel;
            return result;
        }
        if (level == "." || level == "..") {
            result.Problem = PhonePathProblem::DotLevel;
            return result;
        }
        for (char c : level)
            if (RefusedCharacter(c)) {
                result.Problem = PhonePathProblem::BadCharacter;
                return result;
            }
        // The phone drops a trailing blank or dot from a name it stores: such
        // a file could never be found under its name again.
        if (level.back() == ' ' || level.back() == '.') {
            result.Problem = PhonePathProblem::TrailingBlankOrDot;
            return result;
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    if (path.size() > kPhonePathMaxLength) {
        result.Problem = PhonePathProblem::TooLong;
        return result;
    }
    result.Path = std::string(path);
    return result;
}

PhonePath CheckPhonePathUtf8(std::string_view utf8, bool allowVolume) {
    if (!Utf8FitsCp1251(utf8)) {
        PhonePath result;
        result.Problem = PhonePathProblem::NotCp1251;
        return result;
    }
    return CheckPhonePath(Utf8ToCp1251(utf8), allowVolume);
}

std::string DescribePhonePathProblem(PhonePathProblem problem, std::string_view pathAsGiven) {
    // Built by appends: GCC 12 at -O3 warns falsely about overlapping copies
    // when a literal is prepended to a temporary string.
    std::string quoted;
    quoted.reserve(pathAsGiven.size() + 2);
    quoted.append(1, '\'').append(pathAsGiven).append(1, '\'');
    switch (problem) {
        case PhonePathProblem::None:
            return quoted + " is a valid phone path";
        case PhonePathProblem::Empty:
            return "the phone path is empty";
        case PhonePathProblem::NoVolume:
            return "the phone path " + quoted + " must start with a volume such as /a, /b or /c";
        case PhonePathProblem::EmptyLevel:
            return "the phone path " + quoted + " has an empty level ('//')";
        case PhonePathProblem::DotLevel:
            return "the phone path " + quoted + " has a '.' or '..' level";
        case PhonePathProblem::BadCharacter:
            return "the phone path " + quoted +
                   " has a character the phone refuses in names (\\ : * ? \" < > | or a control character)";
        case PhonePathProblem::TrailingBlankOrDot:
            return "the phone path " + quoted +
                   " has a name ending in a blank or a dot, which the phone drops (the file could not be found again)";
        case PhonePathProblem::NotCp1251:
            return "the phone path " + quoted + " has characters the phone cannot store (it takes Windows-1251 only)";
        case PhonePathProblem::TooLong:
            return "the phone path " + quoted + " is longer than the phone takes (" +
                   std::to_string(kPhonePathMaxLength) + " characters)";
        case PhonePathProblem::VolumeOnly:
            return "the phone path " + quoted + " names a whole volume; name a file or folder on it";
    }
    return "the phone path " + quoted + " is not valid";
}

std::vector<std::string> SplitPhonePath(std::string_view path) {
    std::vector<std::string> levels;
    if (path.size() < 2) return levels;
    levels.emplace_back(path.substr(0, 2));
    std::size_t start = 3;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) levels.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::string JoinPhonePath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

std::string PhoneParent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};
    return std::string(path.substr(0, slash));
}

std::string PhoneBaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::string(path);
    return std::string(path.substr(slash + 1));
}

bool PhonePathInside(std::string_view path, std::string_view folder, std::string* relative) {
    if (path.size() <= folder.size() + 1 || path[folder.size()] != '/') return false;
    if (AnsiCompareTextIgnoreCase(path.substr(0, folder.size()), folder) != 0) return false;
    if (relative) *relative = std::string(path.substr(folder.size() + 1));
    return true;
}

}  // namespace korvane
