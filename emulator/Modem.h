#pragma once
// The emulated phone's modem in modem mode: AT lines typed on its tty, and
// the switch to P2K mode that "AT+Mode=8" starts (the modem leaves the bus and
// the phone comes back in P2K mode, at once or after a delay).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane::emu {

class Modem {
public:
    // Takes bytes written to the tty; lines ending in CR LF (or CR) are
    // recorded. True when a line asked for P2K mode: the modem leaves the bus
    // at once, and whatever followed that line is lost with it.
    bool Take(std::span<const std::uint8_t> data);
    // Lines received, in order, without their ends.
    const std::vector<std::string>& Lines() const { return FLines; }
    // A line cut off by a change of mode is lost.
    void DropPartialLine() { FPartial.clear(); }

    void SetSwitchDelayMs(std::uint32_t ms) { FSwitchDelayMs = ms; }
    std::uint32_t SwitchDelayMs() const { return FSwitchDelayMs; }
    // Starts the wait before the phone comes back in P2K mode; false when
    // there is no delay and it comes back at once.
    bool StartSwitchDelay();
    // A change of mode ends a wait that is under way.
    void CancelSwitch() { FSwitchRemainingMs.reset(); }
    // Lets time pass; true when the wait ends now and the phone comes back.
    bool Advance(std::uint32_t ms);

private:
    std::string FPartial;
    std::vector<std::string> FLines;
    std::uint32_t FSwitchDelayMs = 0;
    std::optional<std::uint32_t> FSwitchRemainingMs;  // set while the phone is away for the switch
};

}  // namespace korvane::emu
