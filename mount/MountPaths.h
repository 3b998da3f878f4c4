#pragma once
// Host paths of the mount ("/a/mobile/Фото.jpg", UTF-8, from the mount's
// root) and the phone paths they stand for ("/a/mobile/\xD4\xEE\xF2\xEE.jpg",
// Windows-1251), with the error code a refused name gets.
#include <string>
#include <string_view>

namespace korvane::mount {

struct MountPath {
    int Error = 0;      // 0, or the errno value that refuses the name
    bool Root = false;  // the mount's root, above the volumes
    std::string Phone;  // the phone path, Windows-1251, when Error is 0 and not Root
};

// The phone path of a host path. A name outside Windows-1251 gives EILSEQ,
// a path longer than the phone takes ENAMETOOLONG, a character the phone
// refuses EINVAL, a level that is not under a volume ENOENT. Whether the
// phone has the volume is its volume list's to say (PhoneFileSystem).
MountPath ToPhonePath(std::string_view hostPath);

// The host (UTF-8) name of one phone level, Windows-1251.
std::string ToHostName(std::string_view phoneName);

// "/a/x/y" -> "/a/x"; "/a" -> "".
std::string ParentOf(std::string_view phonePath);
// "/a/x/y" -> "y"; "/a" -> "a".
std::string NameOf(std::string_view phonePath);
// "/a/x/y" -> "/a".
std::string VolumeOf(std::string_view phonePath);

}  // namespace korvane::mount
