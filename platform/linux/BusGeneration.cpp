#include "platform/linux/BusGeneration.h"

#include <poll.h>

#include <cerrno>

namespace korvane {

std::optional<std::uint64_t> BusGeneration::Settled() const {
    // Read before the descriptor is looked at: an event that arrives after
    // the look bumps the count past the value returned.
    const std::uint64_t count = FCount.load(std::memory_order_acquire);
    const int fd = FMonitorFd.load(std::memory_order_acquire);
    if (fd < 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A failed look is no proof of calm either.
    if (ready != 0) return std::nullopt;
    return count;
}

}  // namespace korvane
