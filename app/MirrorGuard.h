#pragma once
// What may become a local path. Phone-reported names are written into the
// mirror, and paths the shell reports are read and uploaded; neither may lead
// anywhere outside the three volume folders.
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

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

// Whether no level on the way to a file, the file itself included, is a
// link: a link could lead a write or a read out of the mirror. The file is
// named by its volume folder, its folder below that (levels joined by
// backslashes, empty for the volume's root) and its name, or by its
// drive-letter form (x:\dir\file).
bool NoLinkOnTheWay(IFileSystem& files, const std::string& volumeFolder, const std::string& rel,
                    const std::string& fileName);
bool NoLinkOnTheWay(IFileSystem& files, const std::string& drivePath);

// Whether a file's bytes are a placeholder's, wherever it lies now and under
// whatever name: the characters of a mirror path ("x:\", "y:\" or "z:\" and
// a name, no control byte), cut to the placeholder's size, zero filler up to
// it, then CR LF. A placeholder renamed, copied or saved unchanged by an
// editor is still one; anything the user wrote into it is not.
bool IsPlaceholderContent(IInputStream& stream);

}  // namespace korvane
