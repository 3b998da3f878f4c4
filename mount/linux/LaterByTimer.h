#pragma once
// Work run from the program's loop, soon, outside the current handler: what
// the served files' HostLoop::Later asks of the loop.
#include <functional>
#include <memory>
#include <vector>

#include "platform/Gui.h"

namespace korvane::mount {

// HostLoop::Later through one of the loop's timers: the work posted runs at
// its next turn, in order, and none runs once this is gone.
class LaterByTimer {
public:
    explicit LaterByTimer(std::unique_ptr<ITimer> timer);
    void Post(std::function<void()> work);

private:
    std::unique_ptr<ITimer> FTimer;
    std::vector<std::function<void()>> FWork;
};

}  // namespace korvane::mount
