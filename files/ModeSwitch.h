#pragma once
// The switch of a phone that came up as a USB modem to P2K mode, as the
// fronts without the program's own poll do it (korvane-p2k switch,
// korvane-mount): AT+Mode=8 to the first phone modem, then a wait for a P2K
// phone that was not there before.
#include <cstdint>
#include <functional>
#include <string>

#include "p2k/MotoP2KMode.h"
#include "platform/Clock.h"
#include "usb/MotoATMode.h"

namespace korvane::files {

// How long a phone takes at most to come back in P2K mode after the switch:
// a 3G modem takes up to 15 s to come back as its P2K05 phone.
inline constexpr std::uint32_t kSwitchWaitMs = 15000;

struct SwitchResult {
    enum class Outcome {
        AlreadyP2K,  // no modem, and a P2K phone is there
        NoModem,     // neither a modem nor a P2K phone
        OpenFailed,  // the modem would not open (DevicePath: the modem)
        NotSent,     // the modem did not take the whole command (DevicePath: the modem)
        TimedOut,    // the phone did not come back within the wait (DevicePath: the modem)
        Switched,    // the phone is back in P2K mode (DevicePath: the phone)
    } Result = Outcome::NoModem;
    std::string DevicePath;  // Windows-1251, as the bus names it
};

// Switches the first phone modem of at and waits on p2k for the phone.
// wait(ms) lets device changes arrive for at most ms milliseconds (0: only
// what is there); onSent is told once the command went out.
SwitchResult SwitchModemToP2K(TMotoP2KMode& p2k, TMotoATMode& at, IClock& clock,
                              const std::function<void(std::uint32_t ms)>& wait,
                              const std::function<void()>& onSent = {}, std::uint32_t waitMs = kSwitchWaitMs);

}  // namespace korvane::files
