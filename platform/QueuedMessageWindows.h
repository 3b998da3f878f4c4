#pragma once
// Hidden windows as callbacks with a message queue of their own: the model the
// Linux backend, the emulated phone and the tests share. A real message loop
// drains it when woken; tests drain it with ProcessMessages().
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/MessageWindows.h"

namespace korvane {

class QueuedMessageWindows : public IMessageWindows {
public:
    WindowHandle AllocateHWnd(WndProc proc) override;
    void DeallocateHWnd(WindowHandle window) override;
    std::intptr_t DefWindowProcA(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;
    bool PostMessageA(WindowHandle window, Message message) override;
    Handle RegisterDeviceNotificationA(WindowHandle window, const Guid& interfaceClass) override;
    void ProcessMessages() override;

    // Delivers a message at once, as SendMessage does; false when no such window.
    bool SendMessageA(WindowHandle window, Message& message);
    // Posts a device-interface arrival (kDbtDeviceArrival) or removal
    // (kDbtDeviceRemoveComplete) to every window registered for the class.
    void BroadcastDeviceChange(const Guid& interfaceClass, std::uint32_t eventCode);
    // Called whenever a message is queued, so an event loop can schedule a drain.
    void SetWakeup(std::function<void()> wakeup) { FWakeup = std::move(wakeup); }
    std::size_t PendingCount() const { return FQueue.size(); }
    bool IsWindow(WindowHandle window) const { return FWindows.count(window) != 0; }
    std::size_t RegistrationCount() const { return FRegistrations.size(); }

private:
    struct Registration {
        WindowHandle Window;
        Guid Class;
    };
    std::map<WindowHandle, std::shared_ptr<WndProc>> FWindows;
    std::vector<Registration> FRegistrations;
    std::deque<std::pair<WindowHandle, Message>> FQueue;
    std::function<void()> FWakeup;
    WindowHandle FNextWindow = 0x1000;
    Handle FNextRegistration = 1;
};

}  // namespace korvane
