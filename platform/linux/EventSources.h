#pragma once
// Descriptors the event loop watches for the Linux services (udev monitor,
// shell notifications). The Qt loop watches the same descriptors with socket
// notifiers; programs without Qt and the tests use PollEventSources.
#include <functional>
#include <span>

namespace korvane {

struct EventSource {
    int fd = -1;
    std::function<void()> onReadable;
};

// Waits at most timeoutMs (negative: without limit) until a source is
// readable, then calls onReadable of every readable source. Returns how many
// were dispatched: 0 when the time ran out, -1 when polling failed.
int PollEventSources(std::span<const EventSource> sources, int timeoutMs);

}  // namespace korvane
