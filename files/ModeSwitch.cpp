/*
 * Sends the mode switch to the first modem, then polls the P2K list until a device appears that
 * was not there at the start. A step that fails ends the run with its own outcome. DevicePath
 * names the modem until a new phone replaces it.
 */
#include "files/ModeSwitch.h"

#include <algorithm>
#include <set>

namespace korvane::files {

SwitchResult SwitchModemToP2K(TMotoP2KMode& p2k, TMotoATMode& at, IClock& clock,
                              const std::function<void(std::uint32_t ms)>& wait, const std::function<void()>& onSent,
                              std::uint32_t waitMs) {
    using Outcome = SwitchResult::Outcome;
    SwitchResult result;
    std::set<std::uint32_t> phonesBefore;
    // Taken before the switch, so a P2K phone already connected is not mistaken for the returning
    // one.
    for (const auto& item : p2k.DeviceList().Items()) phonesBefore.insert(item->FDevice.DevInst);

    auto modem = at.DeviceList().First();
    if (!modem) {
        if (const auto phone = p2k.DeviceList().First()) {
            result.Result = Outcome::AlreadyP2K;
            result.DevicePath = phone->FDevice.DevicePath;
        }
        return result;
    }
    result.DevicePath = modem->FDevice.DevicePath;
    if (!modem->Open()) {
        result.Result = Outcome::OpenFailed;
        return result;
    }
    modem->SwitchMode(0);
    const bool sent = modem->SwitchSent();
    // The modem leaves the bus now; its handle has nothing more to say.
    modem->Close();
    if (!sent) {
        result.Result = Outcome::NotSent;
        return result;
    }
    if (onSent) onSent();

    const std::uint32_t start = clock.GetTickCount();
    for (;;) {
        // Runs before the first look, so even a waitMs of 0 checks the list once.
        wait(0);
        for (const auto& item : p2k.DeviceList().Items()) {
            if (phonesBefore.count(item->FDevice.DevInst)) continue;
            result.Result = Outcome::Switched;
            result.DevicePath = item->FDevice.DevicePath;
            return result;
        }
        // Unsigned subtraction stays right when the tick counter wraps.
        const std::uint32_t waited = clock.GetTickCount() - start;
        if (waited >= waitMs) {
            result.Result = Outcome::TimedOut;
            return result;
        }
        // Sleeps at most 100 ms between looks, and less near the end: 14950 of 15000 waited leaves
        // 50.
        wait(std::min<std::uint32_t>(waitMs - waited, 100));
    }
}

}  // namespace korvane::files
