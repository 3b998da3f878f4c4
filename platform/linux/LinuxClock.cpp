#include "platform/linux/LinuxClock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace korvane {

LinuxClock::LinuxClock() {
    // The transport pauses 1 ms after every command. With the default 50 us
    // of timer slack the kernel lets that pause run to about 1.1 ms, which
    // alone costs an upload a tenth of its speed. The slack is the thread's:
    // the clock is made on the thread that talks to the phone.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::uint32_t LinuxClock::GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void LinuxClock::Sleep(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal must not cut the pause short.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace korvane
