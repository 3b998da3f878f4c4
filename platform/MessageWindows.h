#pragma once
// Hidden message windows, message posting, device-change registration and
// letting pending messages run.
#include <cstdint>

#include "platform/Types.h"

namespace korvane {

class IMessageWindows {
public:
    virtual ~IMessageWindows() = default;
    // AllocateHWnd: a hidden window whose messages go to the procedure.
    virtual WindowHandle AllocateHWnd(WndProc proc) = 0;
    // DeallocateHWnd: the window and its registrations are gone; messages
    // still queued for it are dropped.
    virtual void DeallocateHWnd(WindowHandle window) = 0;
    virtual std::intptr_t DefWindowProcA(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;
    // Queue a message for a window; delivered by the message loop.
    virtual bool PostMessageA(WindowHandle window, Message message) = 0;
    // RegisterDeviceNotificationA for device-interface arrivals and removals of
    // one class; returns the notification handle, 0 on failure.
    virtual Handle RegisterDeviceNotificationA(WindowHandle window, const Guid& interfaceClass) = 0;
    // Application.ProcessMessages: run every message that is pending now.
    virtual void ProcessMessages() = 0;
};

}  // namespace korvane
