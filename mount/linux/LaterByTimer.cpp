#include "mount/linux/LaterByTimer.h"

#include <utility>

namespace korvane::mount {

LaterByTimer::LaterByTimer(std::unique_ptr<ITimer> timer) : FTimer(std::move(timer)) {
    FTimer->SetInterval(0);
    FTimer->SetOnTimer([this] {
        FTimer->SetEnabled(false);
        // Work posted while this runs waits for the next turn.
        const std::vector<std::function<void()>> work = std::move(FWork);
        FWork.clear();
        for (const auto& each : work) each();
    });
}

void LaterByTimer::Post(std::function<void()> work) {
    FWork.push_back(std::move(work));
    FTimer->SetEnabled(true);
}

}  // namespace korvane::mount
