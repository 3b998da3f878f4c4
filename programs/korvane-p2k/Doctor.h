#pragma once
// korvane-p2k doctor: what stands between the user and the phone, one finding
// a line with what to do about it.
#include "programs/korvane-p2k/Tool.h"

#ifndef _WIN32
#include "platform/linux/PhoneDoctor.h"
#endif

namespace korvane::tool {

int Doctor(Tool& tool, const CommandLine& line);

}  // namespace korvane::tool
