#pragma once
// GetTickCount and Sleep on the monotonic clock.
#include "platform/Clock.h"

namespace korvane {

class LinuxClock : public IClock {
public:
    // Sets the calling thread's timer slack to its least (see the source).
    LinuxClock();
    // Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits like the system's tick count.
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace korvane
