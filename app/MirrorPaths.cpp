#include "app/MirrorPaths.h"

#include <algorithm>

namespace korvane {

char DriveOfVolume(char volume) {
    for (const auto& v : kMirrorVolumes)
        if (v.Volume == volume) return v.Drive;
    return 0;
}

char VolumeOfDrive(char drive) {
    for (const auto& v : kMirrorVolumes)
        if (v.Drive == drive) return v.Volume;
    return 0;
}

std::string DrivesFolder(std::string_view cwd) {
    return std::string(cwd) + "\\" + kDrivesFolderName;
}

std::string VolumeFolder(std::string_view cwd, char volume) {
    return DrivesFolder(cwd) + "\\" + volume;
}

std::string PhoneToMirrorPath(std::string name) {
    if (!name.empty()) name.erase(0, 1);
    std::replace(name.begin(), name.end(), '/', '\\');
    // Only the three volume letters have a drive; every other first
    // character, upper-case letters included, passes through.
    if (!name.empty())
        if (const char drive = DriveOfVolume(name[0])) name[0] = drive;
    // Inputs shorter than two characters do not occur; insert at the end then.
    name.insert(std::min<std::size_t>(1, name.size()), 1, ':');
    return name;
}

std::string MirrorToPhonePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty())
        if (const char volume = VolumeOfDrive(path[0])) path[0] = volume;
    if (path.size() >= 2) path.erase(1, 1);
    path.insert(0, 1, '/');
    return path;
}

}  // namespace korvane
