#include "platform/win32/Win32MessageWindows.h"

// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <cstring>

#include "platform/win32/Win32Gui.h"
#include "platform/win32/Win32Guid.h"

namespace korvane {

namespace {

constexpr const char* kClassName = "KorvaneHiddenWindow";
// The private message that carries a posted message's sequence number.
constexpr UINT kPostedMessage = WM_APP + 0x3F00;

}  // namespace

struct Win32MessageWindows::WindowRecord {
    Win32MessageWindows* Owner = nullptr;
    std::shared_ptr<WndProc> Proc;
    std::vector<std::pair<HDEVNOTIFY, Guid>> Notifications;
};

struct Win32MessageWindowsAccess {
    static LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* record = reinterpret_cast<Win32MessageWindows::WindowRecord*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (record == nullptr) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
        if (msg == kPostedMessage) {
            record->Owner->DeliverPosted(wParam);
            return 0;
        }
        // The procedure may release its own window while it runs.
        const std::shared_ptr<WndProc> proc = record->Proc;
        Message m;
        m.Msg = msg;
        m.WParam = wParam;
        m.LParam = lParam;
        (*proc)(m);
        return m.Result;
    }
};

Win32MessageWindows::Win32MessageWindows() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32MessageWindowsAccess::HiddenWindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    // A second instance finds the class registered already, which is fine.
    ::RegisterClassExA(&wc);
}

Win32MessageWindows::~Win32MessageWindows() {
    while (!FWindows.empty()) DeallocateHWnd(FWindows.begin()->first);
}

WindowHandle Win32MessageWindows::AllocateHWnd(WndProc proc) {
    HWND hwnd = ::CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleA(nullptr),
                                  nullptr);
    if (hwnd == nullptr) return 0;
    auto record = std::make_unique<WindowRecord>();
    record->Owner = this;
    record->Proc = std::make_shared<WndProc>(std::move(proc));
    // The procedure takes over after creation, as the toolkit's hidden windows do.
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record.get()));
    const auto handle = reinterpret_cast<WindowHandle>(hwnd);
    FWindows[handle] = std::move(record);
    return handle;
}

void Win32MessageWindows::DeallocateHWnd(WindowHandle window) {
    auto it = FWindows.find(window);
    if (it == FWindows.end()) return;
    HWND hwnd = reinterpret_cast<HWND>(window);
    for (const auto& n : it->second->Notifications) ::UnregisterDeviceNotification(n.first);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
    std::erase_if(FPosted, [window](const auto& entry) { return entry.second.Window == window; });
    // A procedure running further up the stack keeps its own reference.
    FWindows.erase(it);
}

std::intptr_t Win32MessageWindows::DefWindowProcA(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                                                  std::intptr_t lParam) {
    return ::DefWindowProcA(reinterpret_cast<HWND>(window), msg, wParam, lParam);
}

bool Win32MessageWindows::PostMessageA(WindowHandle window, Message message) {
    if (FWindows.count(window) == 0) return false;
    const std::uintptr_t sequence = FNextSequence++;
    FPosted.emplace(sequence, Posted{window, std::move(message)});
    if (!::PostMessageA(reinterpret_cast<HWND>(window), kPostedMessage, sequence, 0)) {
        FPosted.erase(sequence);
        return false;
    }
    return true;
}

bool Win32MessageWindows::DeliverPosted(std::uintptr_t sequence) {
    auto it = FPosted.find(sequence);
    if (it == FPosted.end()) return false;
    Posted posted = std::move(it->second);
    FPosted.erase(it);
    auto w = FWindows.find(posted.Window);
    if (w == FWindows.end()) return false;
    const std::shared_ptr<WndProc> proc = w->second->Proc;
    (*proc)(posted.Msg);
    return true;
}

Handle Win32MessageWindows::RegisterDeviceNotificationA(WindowHandle window, const Guid& interfaceClass) {
    auto it = FWindows.find(window);
    if (it == FWindows.end()) return 0;
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = win32::ToGuid(interfaceClass);
    HDEVNOTIFY n = ::RegisterDeviceNotificationA(reinterpret_cast<HWND>(window), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (n == nullptr) return 0;
    // Kept so that releasing the window releases its registrations too.
    it->second->Notifications.emplace_back(n, interfaceClass);
    return reinterpret_cast<Handle>(n);
}

void Win32MessageWindows::BroadcastDeviceChange(const Guid& interfaceClass, std::uint32_t eventCode) {
    std::vector<WindowHandle> targets;
    for (const auto& [window, record] : FWindows) {
        for (const auto& n : record->Notifications) {
            if (n.second == interfaceClass) {
                targets.push_back(window);
                break;
            }
        }
    }
    for (WindowHandle window : targets) {
        auto broadcast = std::make_shared<DevBroadcastDeviceInterface>();
        broadcast->dbcc_size = sizeof(DevBroadcastDeviceInterface);
        broadcast->dbcc_devicetype = kDbtDevtypDeviceInterface;
        broadcast->dbcc_classguid = interfaceClass;
        Message m;
        m.Msg = kWmDeviceChange;
        m.WParam = eventCode;
        m.LParam = reinterpret_cast<std::intptr_t>(broadcast.get());
        m.Payload = broadcast;
        PostMessageA(window, std::move(m));
    }
}

void Win32MessageWindows::WaitForMessages(std::uint32_t timeoutMs) {
    if (::GetQueueStatus(QS_ALLINPUT) != 0) return;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void Win32MessageWindows::ProcessMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            FTerminated = true;
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (win32::TakeKeyboardMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace korvane
