#pragma once
// How often the USB bus has changed as far as the udev monitor has heard: the
// monitor bumps the count for every event it takes in (before it broadcasts
// the change), and the enumeration serves its last snapshot of a class while
// the count stands still. One object is handed to both in a program's wiring.
#include <atomic>
#include <cstdint>
#include <optional>

namespace korvane {

class BusGeneration {
public:
    void Bump() { FCount.fetch_add(1, std::memory_order_acq_rel); }

    // The monitor's descriptor while it listens, -1 when it stops: without a
    // listening monitor nothing tells of changes, and nothing may be cached.
    void SetMonitorFd(int fd) { FMonitorFd.store(fd, std::memory_order_release); }

    // The count when a snapshot taken now may be kept; nothing when no
    // monitor listens or when events wait on its descriptor that it has not
    // taken in yet (the bus has changed already, the count does not say so).
    std::optional<std::uint64_t> Settled() const;

private:
    std::atomic<std::uint64_t> FCount{0};
    std::atomic<int> FMonitorFd{-1};
};

}  // namespace korvane
