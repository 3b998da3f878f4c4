#pragma once
// Hidden windows as real message-only windows of the thread's message queue.
#include <map>
#include <memory>
#include <vector>

#include "platform/MessageWindows.h"

namespace korvane {

class Win32MessageWindows : public IMessageWindows {
public:
    Win32MessageWindows();
    ~Win32MessageWindows() override;
    Win32MessageWindows(const Win32MessageWindows&) = delete;
    Win32MessageWindows& operator=(const Win32MessageWindows&) = delete;

    WindowHandle AllocateHWnd(WndProc proc) override;
    void DeallocateHWnd(WindowHandle window) override;
    std::intptr_t DefWindowProcA(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;
    bool PostMessageA(WindowHandle window, Message message) override;
    Handle RegisterDeviceNotificationA(WindowHandle window, const Guid& interfaceClass) override;
    void ProcessMessages() override;

    // Posts a device-interface arrival (kDbtDeviceArrival) or removal
    // (kDbtDeviceRemoveComplete) to every window registered for the class, as
    // the system does for a real device; the emulated phone's bus uses it.
    void BroadcastDeviceChange(const Guid& interfaceClass, std::uint32_t eventCode);
    // Waits until a message is pending for the thread or timeoutMs have passed.
    void WaitForMessages(std::uint32_t timeoutMs);

    // True once ProcessMessages has met WM_QUIT; the quit is posted again so
    // that the outer message loop ends too.
    bool Terminated() const { return FTerminated; }
    std::size_t PendingPostCount() const { return FPosted.size(); }

    struct WindowRecord;  // per window, behind GWLP_USERDATA

private:
    struct Posted {
        WindowHandle Window;
        Message Msg;
    };
    friend struct Win32MessageWindowsAccess;
    bool DeliverPosted(std::uintptr_t sequence);

    std::map<WindowHandle, std::unique_ptr<WindowRecord>> FWindows;
    // Posted messages wait here, keyed by the sequence number that travels in
    // the real message, so that whatever they point to lives until handled.
    std::map<std::uintptr_t, Posted> FPosted;
    std::uintptr_t FNextSequence = 1;
    bool FTerminated = false;
};

}  // namespace korvane
