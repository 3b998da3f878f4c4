#pragma once
// The program's only command line: no options runs the real bus; --emulate
// and --demo exist to try Korvane without hardware. Shared by the Linux and
// Windows entries, together with the way their logs print events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb/ComponentTypes.h"

namespace korvane {

enum class Mode { Phone, Emulate, Demo };

struct Options {
    Mode Run = Mode::Phone;
    // --emulate: the phone's files (empty: a sample tree in memory); --demo: the screenshots
    std::string Folder;
};

// The emulated road's pace: the phone is plugged in a moment after start and
// comes back in P2K mode a moment after the switch; boxes of the demo confirm themselves.
inline constexpr std::uint32_t kPlugDelayMs = 1500;
inline constexpr std::uint32_t kSwitchDelayMs = 800;
inline constexpr int kAutoConfirmMs = 700;

// Nothing when the arguments are not one of the forms above.
std::optional<Options> ParseOptions(const std::vector<std::string>& args);

// A balloon or box on one line of the log: its line breaks are shown, not made.
std::string OneLogLine(const std::string& utf8);
const char* DebugKind(TDebugType type);

}  // namespace korvane
