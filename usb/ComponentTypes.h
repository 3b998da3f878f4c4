#pragma once
// The few types the device components and their items share with everyone
// who listens to them: the kind of a debug event, the component base and the
// event that a component raises about itself. Code that only reports or
// receives debug events needs nothing else of the device-list machinery.
#include <cstdint>
#include <functional>

namespace korvane {

// dtInfo: the reported step succeeded; dtError: it failed.
enum TDebugType : std::uint8_t { dtInfo = 0, dtError = 1 };

class TComponent {
public:
    virtual ~TComponent() = default;
};
using TNotifyEvent = std::function<void(TComponent& Sender)>;

}  // namespace korvane
