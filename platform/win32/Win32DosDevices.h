#pragma once
// DOS device names (drive letters) through DefineDosDeviceA.
#include <map>
#include <optional>
#include <vector>

#include "platform/DosDevices.h"

namespace korvane {

class Win32DosDevices : public IDosDevices {
public:
    // A removal takes away every definition of the letter that leads to the
    // given target, so a letter defined twice (raw and normal) is really gone
    // afterwards; definitions of other targets stay.
    bool DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName, const std::string& targetPath) override;

    // The target the program last defined for the letter ("x:"), until it
    // removes it. Kept whatever the system answered: a letter that is taken
    // already (Wine's z: is the host's root) must still lead to the mirror in
    // the program's own file work, never to what the system has there.
    std::optional<std::string> DefinedTarget(const std::string& deviceName) const;

    // QueryDosDeviceA: the letter's definitions, the one in effect first; empty
    // when the letter is not defined.
    static std::vector<std::string> QueryDosDeviceA(const std::string& deviceName);

private:
    std::map<std::string, std::string> FDefined;  // lower-case "x:" -> target
};

}  // namespace korvane
