// The one rule for the phone's command interface, as discovery, both
// backends and the doctor apply it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "usb/CommandInterface.h"

namespace korvane {
namespace {

// The command interface is found as the phone presents it: by its string
// wherever it is numbered, by number 8 only for a phone that gives no
// string, with a bulk pair only when it has both directions.
TEST(CommandInterfaceChoice, FollowsTheStringThenTheUsualNumber) {
    struct Case {
        const char* Why;
        std::vector<DescribedInterface> Interfaces;
        std::optional<CommandInterface> Expected;
    };
    const Case cases[] = {
        {"classic phone",
         {{0, 0xFF, "Motorola Data Interface", {0x81, 0x02}}, {8, 0xFF, "Motorola Test Command", {}}},
         CommandInterface{8, 0, 0}},
        {"another number",
         {{0, 0xFF, "Motorola Data Interface", {0x81, 0x02}}, {5, 0xFF, "Motorola Test Command", {}}},
         CommandInterface{5, 0, 0}},
        {"string wins over 8",
         {{8, 0xFF, "", {}}, {3, 0xFF, "Motorola Test Command Interface", {}}},
         CommandInterface{3, 0, 0}},
        {"no strings at all", {{0, 0xFF, "", {0x81, 0x02}}, {8, 0xFF, "", {}}}, CommandInterface{8, 0, 0}},
        {"bulk pair: P2K05", {{8, 0xFF, "Motorola Test Command", {0x82, 0x01}}}, CommandInterface{8, 0x01, 0x82}},
        {"one bulk endpoint is no pair", {{8, 0xFF, "Motorola Test Command", {0x82}}}, CommandInterface{8, 0, 0}},
        {"not vendor-specific", {{8, 0x0A, "Motorola Test Command", {}}}, std::nullopt},
        {"8 named otherwise", {{8, 0xFF, "Motorola Flash", {}}}, std::nullopt},
        {"the string's start only", {{8, 0xFF, "Motorola Test", {}}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseCommandInterface(c.Interfaces), c.Expected) << c.Why;
}

// What the Windows backend takes from the P2K driver's device path: the
// interface it names, the usual 8 where it names none, never pipes.
TEST(CommandInterfaceChoice, TheDriverPathNamesTheInterface) {
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"\\\\?\\usb#vid_22b8&pid_4902&mi_08#6&1a2b3c&0&0008#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}", 8},
        {"USB\\VID_22B8&PID_6401&MI_0A", 10},
        {"USB\\VID_22B8&PID_4902", 8},
        {"/dev/bus/usb/001/002", 8},
        {"USB\\VID_22B8&PID_4902&MI_", 8},
        {"USB\\VID_22B8&PID_4902&MI_ZZ", 8},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(CommandInterfaceOfDriverPath(path), (CommandInterface{expected, 0, 0})) << path;
}

}  // namespace
}  // namespace korvane
