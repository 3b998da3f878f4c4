#include "programs/korvane-p2k/LocalPaths.h"

#include "platform/Cp1251.h"

namespace korvane::tool {

std::string LocalParent(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return {};
    if (slash == 0 || (slash > 0 && path[slash - 1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string WithoutTrailingBackslash(std::string path) {
    while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
    return path;
}

std::string WithoutTrailingSlash(std::string text) {
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

std::string LocalBaseName(std::string typed) {
    while (typed.size() > 1 && (typed.back() == '/' || typed.back() == '\\')) typed.pop_back();
    const std::size_t slash = typed.find_last_of("/\\");
    return slash == std::string::npos ? typed : typed.substr(slash + 1);
}

std::string LocalReason(const FileError& error) {
    return error.Reason().empty() ? error.what() : error.Reason();
}

}  // namespace korvane::tool
