// devices, switch, mode and restart: the phones and modems on the bus, the
// modem's switch to P2K mode, the phone's way back to modem mode and its
// restart. Only the last two open the phone.
#include <algorithm>
#include <cstdint>
#include <string>

#include "files/ModeSwitch.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/DataSteps.h"
#include "programs/korvane-p2k/Output.h"
#include "usb/USBCtrls.h"

namespace korvane::tool {

int Devices(Tool& tool, const CommandLine&) {
    TUSBDevices phones;
    TUSBDevices modems;
    GetUSBDevices(tool.System.Enumeration, kP2KInterfaceClass, kP2KDescriptionFilter, phones);
    GetUSBDevices(tool.System.Enumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter, modems);
    auto print = [&tool](const char* kind, const TUSBDevice& device) {
        tool.Out << kind << "\t" << Hex(device.DevInst, 8) << "\t" << Cp1251ToTerminal(device.DevicePath) << "\t"
                 << Cp1251ToTerminal(device.DeviceDesc) << "\n";
    };
    for (const auto& device : phones) print("p2k", device);
    for (const auto& device : modems) print("modem", device);
    if (phones.empty() && modems.empty()) return tool.Fail("no P2K phone or phone modem found");
    return kExitOk;
}

int Switch(Tool& tool, const CommandLine&) {
    const auto p2k = tool.MakeP2KComponent();
    auto at = tool.MakeATComponent();
    using Outcome = files::SwitchResult::Outcome;
    const files::SwitchResult result = files::SwitchModemToP2K(
        *p2k, *at, tool.System.Clock, [&tool](std::uint32_t ms) { tool.PumpDeviceChanges(ms); },
        [&tool] { tool.Err << kProgram << ": AT+Mode=8 sent; waiting for the phone to come back in P2K mode\n"; },
        kSwitchWaitMs);
    const std::string path = Cp1251ToTerminal(result.DevicePath);
    switch (result.Result) {
        case Outcome::AlreadyP2K:
            tool.Out << "the phone is in P2K mode already: " << path << "\n";
            return kExitOk;
        case Outcome::NoModem:
            return tool.Fail("no phone modem found");
        case Outcome::OpenFailed:
            return tool.OpenFailure("cannot open the phone's modem", result.DevicePath,
                                    tool.System.Serial.LastOpenError());
        case Outcome::NotSent:
            return tool.Fail("the modem at " + path +
                             " did not take the switch to P2K mode (AT+Mode=8); unplug the phone, plug it in again "
                             "and retry (-v shows what the modem said)");
        case Outcome::TimedOut:
            return tool.Fail("the phone did not come back in P2K mode within " + std::to_string(kSwitchWaitMs / 1000) +
                             " seconds; unplug it, plug it in again and retry");
        case Outcome::Switched:
            break;
    }
    tool.Out << "the phone is in P2K mode: " << path << "\n";
    return kExitOk;
}

namespace {

// Where the phone came back after it left the bus: in P2K mode (a new
// connection of the device, not the one it left as) or as its USB modem.
struct Return {
    bool Back = false;
    bool AsModem = false;
    std::string DevicePath;
};

// How long a phone that left the bus for a restart or for modem mode is
// waited for: a restart boots the phone anew, which takes longer than the
// switch to P2K mode.
constexpr std::uint32_t kReturnWaitMs = 30000;

// Waits up to kReturnWaitMs for the phone to come back in either mode: a
// real phone boots in its default USB mode, which for these phones is the
// modem, and one sent back to modem mode may come back in P2K mode.
Return WaitForReturn(Tool& tool, std::uint32_t leftAs) {
    const auto phones = tool.MakeP2KComponent();
    const auto modems = tool.MakeATComponent();
    Return found;
    found.Back = tool.WaitFor(kReturnWaitMs, [&] {
        if (const auto modem = modems->DeviceList().First()) {
            found.AsModem = true;
            found.DevicePath = modem->FDevice.DevicePath;
            return true;
        }
        const auto first = phones->DeviceList().First();
        if (!first || first->FDevice.DevInst == leftAs) return false;
        found.DevicePath = first->FDevice.DevicePath;
        return true;
    });
    return found;
}

std::string ModeOf(const Return& back) {
    return back.AsModem ? "modem mode" : "P2K mode";
}

}  // namespace

int Restart(Tool& tool, const CommandLine&) {
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (tool.Served()) return tool.HeldByProgram("restart the phone");
    const std::uint32_t before = tool.Item().FDevice.DevInst;
    if (!tool.Item().Restart()) return tool.Fail(tool.Because("the phone did not take the restart"));
    tool.Err << kProgram << ": restart sent; waiting for the phone to come back\n";
    const Return back = WaitForReturn(tool, before);
    if (!back.Back)
        return tool.Fail("the phone did not come back within " + std::to_string(kReturnWaitMs / 1000) +
                         " seconds; unplug it, plug it in again and retry");
    tool.Out << "the phone restarted in " << ModeOf(back) << ": " << Cp1251ToTerminal(back.DevicePath) << "\n";
    if (back.AsModem) tool.Err << kProgram << ": 'korvane-p2k switch' brings it to P2K mode\n";
    return kExitOk;
}

int Mode(Tool& tool, const CommandLine& line) {
    const std::string mode = line.Arg(0);
    if (mode == "p2k") return Switch(tool, line);
    if (mode != "at") {
        tool.Fail("unknown mode '" + PhoneTextToTerminal(mode) + "': the modes are at and p2k");
        return kExitUsage;
    }
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (tool.Served()) return tool.HeldByProgram("send the phone back to modem mode");
    const std::uint32_t before = tool.Item().FDevice.DevInst;
    if (!tool.Item().SwitchToModemMode())
        return tool.Fail(tool.Because("the phone did not take the switch to modem mode"));
    tool.Err << kProgram << ": switch to modem mode sent; waiting for the phone to come back\n";
    const Return back = WaitForReturn(tool, before);
    if (!back.Back)
        return tool.Fail("the phone did not come back within " + std::to_string(kReturnWaitMs / 1000) +
                         " seconds; unplug the phone, plug it in again and retry");
    // Back, but not as asked: the command did not do what it was for.
    if (!back.AsModem)
        return tool.Fail("the phone came back in P2K mode, not in modem mode: " + Cp1251ToTerminal(back.DevicePath));
    tool.Out << "the phone is in modem mode: " << Cp1251ToTerminal(back.DevicePath) << "\n";
    return kExitOk;
}

}  // namespace korvane::tool
