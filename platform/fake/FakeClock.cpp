/*
 * Counts tick reads, and turns each Sleep into a recorded jump of the microsecond counter.
 */
#include "platform/fake/FakeClock.h"

namespace korvane::fake {

std::uint32_t FakeClock::GetTickCount() {
    ++FTickReads;
    return static_cast<std::uint32_t>(FMicros / 1000);
}

void FakeClock::Sleep(std::uint32_t milliseconds) {
    FSleeps.push_back(milliseconds);
    AdvanceMs(milliseconds);
}

}  // namespace korvane::fake
