#pragma once
// The one mapping between the system's path forms and host paths, shared by
// every Linux service.
//
// The system form of a host path is the host path with '/' turned into '\'
// and its UTF-8 turned into Windows-1251: "/work/x/drives/a" is
// "\work\x\drives\a". A name with what Windows-1251 lacks (or with a
// backslash) keeps it as an escape (HostNameToCp1251), so every host name
// leads back to its own file. The program builds its paths from the current
// directory in that form ("CWD\drives\a\") and from drive letters
// ("x:\mobile\sun.jpg"), which lead wherever the DOS device table says.
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Where the drive letters lead; implemented by the DOS device table.
class DriveLetterLookup {
public:
    virtual ~DriveLetterLookup() = default;
    // The host folder behind a letter ('a'..'z'), or nothing when undefined.
    virtual std::optional<std::string> HostTargetOf(char letter) const = 0;
};

// "/work/x/f" -> "\work\x\f" (Windows-1251).
std::string HostToSystemPath(std::string_view hostPath);

// Where Korvane keeps what must outlive a run for this user (the phones'
// upload records): $XDG_STATE_HOME/korvane, else ~/.local/state/korvane. A
// host path; the folder is not made here.
std::string UserStateFolder();

// True when the path starts with a drive letter and a colon ("x:", "X:\a").
bool IsDrivePath(std::string_view systemPath);

struct HostPath {
    std::string Path;   // absolute or relative host path, UTF-8
    std::string Floor;  // the folder that ".." cannot climb above ("/" or a drive's target)
};

// Maps a system path to the host. Backslashes and slashes both separate
// levels; empty levels and "." vanish and ".." climbs one level but never
// above the root of the path, so "x:\..\..\etc" stays inside x:'s folder,
// as it does on the system. A path through an undefined drive letter, or
// one holding a zero byte, cannot be mapped.
std::optional<HostPath> SystemToHostPath(std::string_view systemPath, const DriveLetterLookup* drives);

}  // namespace korvane
