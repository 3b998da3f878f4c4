#pragma once
// What may become a local path. Phone-reported names are written into the
// mirror, and paths the shell reports are read and uploaded; neither may lead
// anywhere outside the three volume folders.
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// One level of a path (a folder or file name) that every host can hold as it
// stands: not empty, not "." or "..", no control characters, none of
// \ / : * ? " < > |, no byte without a Windows-1251 character, no trailing
// dot or blank (the system would strip it), and not a device name such as
// CON, NUL, COM1 or LPT1, with or without an extension.
bool IsPlainLevel(std::string_view level);

// A phone file name that has a place in the mirror: "/a/", "/b/" or "/c/"
// followed by plain levels separated by single slashes.
bool IsMirrorablePhoneName(std::string_view name);

// The drive-letter form ("x:\mobile\new.jpg") of a file the shell reported
// in the mirror, whether reported through a drive letter in either case or
// through the real mirror folder (cwd\drives\a\mobile\new.jpg). Nothing for
// a path outside the mirror drives.
struct MirrorFile {
    std::string DrivePath;  // x:\... with a lower-case letter
    bool Plain = false;     // every level below the drive is plain
};
std::optional<MirrorFile> ToMirrorDrivePath(std::string_view reported, std::string_view cwd);

}  // namespace korvane
