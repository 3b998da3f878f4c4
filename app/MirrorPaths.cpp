#include "app/MirrorPaths.h"

#include <algorithm>

namespace korvane {

namespace {

// Only the three lower-case volume letters have a drive; every other first
// character, upper-case letters included, passes through.
char VolumeToDrive(char c) {
    switch (c) {
        case 'a': return 'x';
        case 'b': return 'y';
        case 'c': return 'z';
        default: return c;
    }
}

char DriveToVolume(char c) {
    switch (c) {
        case 'x': return 'a';
        case 'y': return 'b';
        case 'z': return 'c';
        default: return c;
    }
}

}  // namespace

std::string PhoneToMirrorPath(std::string name) {
    if (!name.empty()) name.erase(0, 1);
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!name.empty()) name[0] = VolumeToDrive(name[0]);
    // Inputs shorter than two characters do not occur; insert at the end then.
    name.insert(std::min<std::size_t>(1, name.size()), 1, ':');
    return name;
}

std::string MirrorToPhonePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty()) path[0] = DriveToVolume(path[0]);
    if (path.size() >= 2) path.erase(1, 1);
    path.insert(0, 1, '/');
    return path;
}

}  // namespace korvane
