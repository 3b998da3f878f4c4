#pragma once
// Which of a phone's USB interfaces carries its commands: the one rule that
// discovery, the backends and the doctor all follow, so they never disagree
// about one phone. Most phones of the family number the interface 8, some
// another number; its string names it wherever it is numbered. An interface
// with a bulk pair frames the commands for the pipes (P2K05), one without
// takes them as control transfers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"

namespace korvane {

// One interface as the device's descriptors (or the system's records of them) give it.
struct DescribedInterface {
    std::uint8_t Number = 0;
    std::uint8_t Class = 0;
    std::string Text;                         // its interface string; empty when it has none or it could not be read
    std::vector<std::uint8_t> BulkEndpoints;  // endpoint addresses (0x80 set for IN)
};

inline constexpr std::uint8_t kVendorSpecificClass = 0xFF;
// The number the command interface has on a phone that gives it no string.
inline constexpr std::uint8_t kUsualCommandInterface = 8;

// Whether an interface string names the command interface.
bool NamesCommandInterface(std::string_view text);
// Whether the interface is the phone's command interface: vendor-specific,
// and named so by its string, or, without a string, numbered 8.
bool IsCommandInterface(const DescribedInterface& interface);
// The command interface among a device's interfaces: the first one its
// string names, else one numbered 8 without a string; with its bulk pair
// when it has both directions. Nothing when the device has neither.
std::optional<CommandInterface> ChooseCommandInterface(const std::vector<DescribedInterface>& interfaces);
// The command interface behind a device path of the P2K driver's interface
// class (Windows): the driver offers that class on the command interface
// alone and carries control transfers only, so it is the interface the path
// names (MI_xx), or the usual 8 where the path names none.
CommandInterface CommandInterfaceOfDriverPath(const std::string& devicePath);

}  // namespace korvane
