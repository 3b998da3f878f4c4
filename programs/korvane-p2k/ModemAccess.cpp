#include "programs/korvane-p2k/ModemAccess.h"

#include <algorithm>

#include "files/ModeSwitch.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

ModemAccess::~ModemAccess() {
    // A command that stopped half-way still brings the phone back.
    if (!FFinished) Finish();
}

int ModemAccess::SendToModemMode() {
    if (!FTool.PhoneOpen())
        if (const int status = FTool.OpenPhone(); status >= 0) {
            FError = "the phone could not be opened";
            return status;
        }
    if (FTool.Served())
        return Failed(
            "the phone's contacts, messages and calendar are read in its modem mode, and the program that serves "
            "its files holds the phone: close Korvane (or korvane-mount), run this command again, then start the "
            "program again");
    FTool.Err << kProgram << ": the phone is in P2K mode; sending it to modem mode for its data\n";
    if (!FTool.Item().SwitchToModemMode())
        return Failed(FTool.Because("the phone did not take the switch to modem mode"));
    FSwitched = true;
    if (!FTool.WaitFor(kSwitchWaitMs, [this] { return FModems->DeviceList().First() != nullptr; }))
        return Failed("the phone's modem did not come within " + std::to_string(kSwitchWaitMs / 1000) +
                      " seconds; unplug the phone, plug it in again and retry");
    return -1;
}

int ModemAccess::Open(bool startSession) {
    // From here until the phone is back, a stop the user asks for ends the
    // read, not the program.
    if (FTool.System.CatchInterrupts) FTool.System.CatchInterrupts(true);
    FModems = FTool.MakeATComponent();
    FTool.PumpDeviceChanges(0);
    if (!FModems->DeviceList().First()) {
        if (const int status = SendToModemMode(); status >= 0) return status;
    }
    const std::string path = FModems->DeviceList().First()->FDevice.DevicePath;
    // The modem may need a moment after it arrived before it opens.
    const std::uint32_t start = FTool.System.Clock.GetTickCount();
    for (;;) {
        FHandle = FTool.Serial().CreateFileA(path);
        if (FHandle != kInvalidHandle) break;
        if (FTool.System.Clock.GetTickCount() - start >= 2000) {
            FError = "cannot open the phone's modem at " + Cp1251ToTerminal(path);
            return FTool.OpenFailure("cannot open the phone's modem", path, FTool.Serial().LastOpenError());
        }
        FTool.System.Clock.Sleep(100);
    }
    FSession = std::make_unique<phonedata::AtSession>(FTool.Serial(), FTool.System.Clock, FHandle);
    FSession->SetInterrupted(FTool.System.Interrupted);
    std::string why;
    if (startSession && !FSession->Start(why))
        return Failed("the phone's modem at " + Cp1251ToTerminal(path) + ": " + why);
    return -1;
}

int ModemAccess::Finish() {
    const int status = BackToP2K();
    // The phone is where it belongs again: a stop ends the program once more.
    if (FTool.System.CatchInterrupts) FTool.System.CatchInterrupts(false);
    return status;
}

int ModemAccess::BackToP2K() {
    FFinished = true;
    FSession.reset();
    if (FHandle != kInvalidHandle) {
        FTool.Serial().CloseHandle(FHandle);
        FHandle = kInvalidHandle;
    }
    if (!FSwitched) return -1;
    FSwitched = false;
    FModems.reset();
    const auto p2k = FTool.MakeP2KComponent();
    auto at = FTool.MakeATComponent();
    using Outcome = files::SwitchResult::Outcome;
    const files::SwitchResult result = files::SwitchModemToP2K(
        *p2k, *at, FTool.System.Clock, [this](std::uint32_t ms) { FTool.PumpDeviceChanges(ms); },
        [this] { FTool.Err << kProgram << ": AT+Mode=8 sent; waiting for the phone to come back in P2K mode\n"; },
        kSwitchWaitMs);
    switch (result.Result) {
        case Outcome::Switched:
        case Outcome::AlreadyP2K:
            FTool.Err << kProgram << ": the phone is back in P2K mode\n";
            return -1;
        case Outcome::TimedOut:
            return Failed("the phone did not come back in P2K mode within " + std::to_string(kSwitchWaitMs / 1000) +
                          " seconds: it may still be in modem mode; run 'korvane-p2k switch', or unplug it and "
                          "plug it in again");
        case Outcome::NoModem:
            return Failed(
                "the phone is neither in modem mode nor in P2K mode on the bus now; unplug it and plug it in again");
        case Outcome::OpenFailed:
        case Outcome::NotSent:
            break;
    }
    return Failed("the phone is still in modem mode: its modem at " + Cp1251ToTerminal(result.DevicePath) +
                  " did not take AT+Mode=8; run 'korvane-p2k switch'");
}

}  // namespace korvane::tool
