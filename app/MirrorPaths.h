#pragma once
// The mirror's layout, known here and nowhere else: the phone's volumes /a,
// /b and /c are the folders a, b and c in the working folder's drives
// folder, reached through the drive letters x:, y: and z:. And the
// conversions between a phone file name (/a/mobile/sun.jpg) and the path of
// its placeholder on a mirror drive (x:\mobile\sun.jpg). All of it works on
// Windows-1251 strings character by character and never touches the disk.
#include <array>
#include <string>
#include <string_view>

namespace korvane {

// One volume of the phone and the drive letter it is mirrored under.
struct MirrorVolume {
    char Volume;  // the phone's volume letter, as in /a
    char Drive;   // its drive letter, as in x:
    std::string DriveName() const { return {Drive, ':'}; }
};
inline constexpr std::array<MirrorVolume, 3> kMirrorVolumes{{{'a', 'x'}, {'b', 'y'}, {'c', 'z'}}};

// The folder in the working folder that holds the volume folders.
inline constexpr const char* kDrivesFolderName = "drives";

// The drive letter of a volume letter, and the volume of a drive letter;
// 0 for a letter without one (the upper-case letters included).
char DriveOfVolume(char volume);
char VolumeOfDrive(char drive);

// cwd\drives and cwd\drives\a, in the system's form, without a trailing
// backslash; cwd is taken as it is.
std::string DrivesFolder(std::string_view cwd);
std::string VolumeFolder(std::string_view cwd, char volume);

std::string PhoneToMirrorPath(std::string name);
std::string MirrorToPhonePath(std::string path);

}  // namespace korvane
