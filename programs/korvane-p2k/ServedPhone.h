#pragma once
// The phone where the desktop program serves its files while it holds the
// phone: the tool's commands work through the served folder then. Only where
// files are served (Linux); elsewhere no phone is ever found served.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"

namespace korvane::tool {

struct ServedPhone {
    std::string Place;     // the served folder, UTF-8
    std::string Model;     // as the phone gives it, Windows-1251
    std::string Firmware;  // empty: not given
    std::string Device;    // the program's device path
    std::unique_ptr<files::IPhoneFiles> Files;
    // Whether the folder still serves the phone (it goes when the phone does).
    std::function<bool()> StillServed;
    // Whether the phone answers through the folder: the server fails every
    // request once the phone left, before it takes the folder away.
    std::function<bool()> PhoneAnswers;
};

// The phone served at the place korvane-mount and the desktop program use;
// null when nothing serves it there.
std::unique_ptr<ServedPhone> FindServedPhone();

}  // namespace korvane::tool
