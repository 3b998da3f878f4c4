#include "platform/linux/EventSources.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace korvane {

int PollEventSources(std::span<const EventSource> sources, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(sources.size());
    for (const EventSource& source : sources) fds.push_back({source.fd, POLLIN, 0});
    int ready;
    do {
        ready = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return ready;
    int dispatched = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
        if (sources[i].onReadable) sources[i].onReadable();
        ++dispatched;
    }
    return dispatched;
}

}  // namespace korvane
