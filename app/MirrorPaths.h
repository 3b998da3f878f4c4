#pragma once
// Conversions between a phone file name (/a/mobile/sun.jpg) and the path of
// its placeholder on a mirror drive (x:\mobile\sun.jpg). Both work on
// Windows-1251 strings character by character and never touch the disk.
#include <string>

namespace korvane {

std::string PhoneToMirrorPath(std::string name);
std::string MirrorToPhonePath(std::string path);

}  // namespace korvane
