#pragma once
// The program's command line, shared by the Linux and Windows entries: no
// options runs the real bus; --emulate and --demo exist to try Korvane
// without hardware; --desktop (Linux) is the start from the menu. Also the
// way their logs print events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb/ComponentTypes.h"

namespace korvane {

enum class Mode { Phone, Emulate, Demo, Help, Version };

struct Options {
    Mode Run = Mode::Phone;
    // --emulate: the phone's files (empty: a sample tree in memory); --demo: the screenshots
    std::string Folder;
    // The working folder is the user's data folder (the menu entry's start).
    bool Desktop = false;
    // -v, --verbose: the components' debug events, and every box and balloon
    // exactly as shown, on the terminal.
    bool Verbose = false;
    // --trace FILE: every USB transfer and modem line written to FILE as it
    // happens; --trace-data keeps file contents in it.
    std::string TraceFile;
    bool TraceData = false;
    // The arguments as given, for the trace's header.
    std::string CommandLine;
};

// The emulated road's pace: the phone is plugged in a moment after start and
// comes back in P2K mode a moment after the switch; boxes of the demo confirm themselves.
inline constexpr std::uint32_t kPlugDelayMs = 1500;
inline constexpr std::uint32_t kSwitchDelayMs = 800;
inline constexpr int kAutoConfirmMs = 700;

// Options may come in any order; a folder is only ever a word that is no
// option (or one after "--"), and only --emulate and --demo take one.
// Nothing, with the reason in error, when the arguments make no command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error = nullptr);

// What `korvane --help` prints: the forms, what each option does, how to
// stop the program and, for the emulated run, how to unplug and plug the
// phone again. onLinux adds --desktop and the signals.
std::string UsageText(bool onLinux);
// The first lines of UsageText (the forms without help and version), for a usage error.
std::string UsageLine(bool onLinux);

// A balloon or box on one line of the log: its line breaks are shown, not made.
// Either form escapes every other control character and any byte that is no
// UTF-8 as `ls -b` does (\033), since the text may hold names from outside.
std::string OneLogLine(const std::string& utf8);
// A balloon or box on one line as a user reads it: its line breaks are blanks.
std::string ReadableLine(const std::string& utf8);
const char* DebugKind(TDebugType type);

}  // namespace korvane
