/*
 * Keeps window procedures in a table and delivers messages to them, either at once or through a
 * first-in, first-out queue. Posting only stores the message and calls the wakeup hook; the
 * procedures run when ProcessMessages drains the queue through SendMessageA. Device broadcasts
 * take the posted path, one message per matching registration.
 */
#include "platform/QueuedMessageWindows.h"

namespace korvane {

namespace {
// Device-interface broadcasts carry this header; it outlives every message.
const DevBroadcastDeviceInterface kInterfaceBroadcast{
    sizeof(DevBroadcastDeviceInterface), kDbtDevtypDeviceInterface, 0, Guid{}, {}};
}  // namespace

WindowHandle QueuedMessageWindows::AllocateHWnd(WndProc proc) {
    const WindowHandle window = FNextWindow++;
    FWindows[window] = std::make_shared<WndProc>(std::move(proc));
    return window;
}

// Messages already queued for the window stay there; SendMessageA no longer finds it and they are
// dropped when drained.
void QueuedMessageWindows::DeallocateHWnd(WindowHandle window) {
    FWindows.erase(window);
    std::erase_if(FRegistrations, [window](const Registration& r) { return r.Window == window; });
}

std::intptr_t QueuedMessageWindows::DefWindowProcA(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
    return 0;
}

bool QueuedMessageWindows::PostMessageA(WindowHandle window, Message message) {
    if (!IsWindow(window)) return false;
    FQueue.emplace_back(window, std::move(message));
    // Called after the message is queued, so a hook that drains at once finds it.
    if (FWakeup) FWakeup();
    return true;
}

Handle QueuedMessageWindows::RegisterDeviceNotificationA(WindowHandle window, const Guid& interfaceClass) {
    if (!IsWindow(window)) return 0;
    FRegistrations.push_back({window, interfaceClass});
    return FNextRegistration++;
}

bool QueuedMessageWindows::SendMessageA(WindowHandle window, Message& message) {
    auto it = FWindows.find(window);
    if (it == FWindows.end()) return false;
    // The procedure may release its own window while it runs.
    const std::shared_ptr<WndProc> proc = it->second;
    (*proc)(message);
    return true;
}

void QueuedMessageWindows::ProcessMessages() {
    while (!FQueue.empty()) {
        auto [window, message] = std::move(FQueue.front());
        // Removed before dispatch, so a procedure that calls ProcessMessages itself doesn't get
        // the same message again. Messages posted during dispatch are handled in this same loop.
        FQueue.pop_front();
        SendMessageA(window, message);
    }
}

void QueuedMessageWindows::BroadcastDeviceChange(const Guid& interfaceClass, std::uint32_t eventCode) {
    // Iterates over a copy, because the wakeup hook run by PostMessageA may add or remove
    // registrations.
    const auto registrations = FRegistrations;
    for (const auto& r : registrations) {
        if (!(r.Class == interfaceClass)) continue;
        Message m;
        m.Msg = kWmDeviceChange;
        m.WParam = eventCode;
        m.LParam = reinterpret_cast<std::intptr_t>(&kInterfaceBroadcast);
        PostMessageA(r.Window, std::move(m));
    }
}

}  // namespace korvane
