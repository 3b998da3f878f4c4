#include "mount/MountPaths.h"

#include <cerrno>

#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

MountPath ToPhonePath(std::string_view hostPath) {
    MountPath result;
    if (hostPath.empty() || hostPath == "/") {
        result.Root = true;
        return result;
    }
    const PhonePath checked = CheckPhonePathUtf8(hostPath, /*allowVolume=*/true);
    switch (checked.Problem) {
        case PhonePathProblem::None:
            result.Phone = checked.Path;
            break;
        case PhonePathProblem::NotCp1251:
            result.Error = EILSEQ;
            break;
        case PhonePathProblem::TooLong:
            result.Error = ENAMETOOLONG;
            break;
        case PhonePathProblem::BadCharacter:
        case PhonePathProblem::TrailingBlankOrDot:
            result.Error = EINVAL;
            break;
        case PhonePathProblem::Empty:
        case PhonePathProblem::NoVolume:
        case PhonePathProblem::EmptyLevel:
        case PhonePathProblem::DotLevel:
        case PhonePathProblem::VolumeOnly:
            result.Error = ENOENT;
            break;
    }
    return result;
}

std::string ToHostName(std::string_view phoneName) {
    return Cp1251ToUtf8(phoneName);
}

std::string ParentOf(std::string_view phonePath) {
    const auto slash = phonePath.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return {};
    return std::string(phonePath.substr(0, slash));
}

std::string NameOf(std::string_view phonePath) {
    const auto slash = phonePath.rfind('/');
    return std::string(slash == std::string_view::npos ? phonePath : phonePath.substr(slash + 1));
}

std::string VolumeOf(std::string_view phonePath) {
    const auto slash = phonePath.find('/', 1);
    return std::string(slash == std::string_view::npos ? phonePath : phonePath.substr(0, slash));
}

}  // namespace korvane::mount
