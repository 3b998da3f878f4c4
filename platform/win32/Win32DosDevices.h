#pragma once
// DOS device names (drive letters) through DefineDosDeviceA.
#include <vector>

#include "korvane/platform/DosDevices.h"

namespace korvane {

class Win32DosDevices : public IDosDevices {
public:
    // A removal takes away every definition of the letter that leads to the
    // given target, so a letter defined twice (raw and normal) is really gone
    // afterwards; definitions of other targets stay.
    bool DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName, const std::string& targetPath) override;

    // QueryDosDeviceA: the letter's definitions, the one in effect first; empty
    // when the letter is not defined.
    static std::vector<std::string> QueryDosDeviceA(const std::string& deviceName);
};

}  // namespace korvane
