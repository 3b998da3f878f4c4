// The AT modem and its switch to P2K mode.
#include "emulator/Modem.h"

#include <utility>

#include "platform/Cp1251.h"

namespace korvane::emu {

namespace {

std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

bool Modem::Take(std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\r' && c != '\n') {
            FPartial += c;
            continue;
        }
        // CR LF ends one line, not two.
        if (c == '\n' && i > 0 && data[i - 1] == '\r') continue;
        // FPartial outlives the call, so a line may arrive in pieces. The exchange empties it
        // before the mode test below can return.
        const std::string line = TrimLine(std::exchange(FPartial, {}));
        // This also drops the LF of a CR LF split over two calls: there i is 0, so the test above
        // misses it.
        if (line.empty()) continue;
        FLines.push_back(line);
        if (AnsiCompareTextIgnoreCase(line, "AT+Mode=8") == 0) return true;
    }
    return false;
}

bool Modem::StartSwitchDelay() {
    if (FSwitchDelayMs == 0) return false;
    FSwitchRemainingMs = FSwitchDelayMs;
    return true;
}

// With 500 ms left, Advance(200) leaves 300 and returns false. Advance(300) then ends the wait and
// returns true, and later calls return false until StartSwitchDelay sets a new wait.
bool Modem::Advance(std::uint32_t ms) {
    if (!FSwitchRemainingMs) return false;
    if (ms < *FSwitchRemainingMs) {
        *FSwitchRemainingMs -= ms;
        return false;
    }
    FSwitchRemainingMs.reset();
    return true;
}

}  // namespace korvane::emu
