// Timer1: a window timer on a hidden window of its own.
#include "platform/win32/Win32Gui.h"

namespace korvane {

namespace {
constexpr const wchar_t* kTimerClass = L"KorvaneTimerWindow";
constexpr UINT_PTR kTimerId = 1;
}  // namespace

Win32Timer::Win32Timer() {
    win32::InitGui();
    FHwnd =
        ::CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), this);
}

Win32Timer::~Win32Timer() {
    if (FHwnd == nullptr) return;
    if (FRunning) ::KillTimer(FHwnd, kTimerId);
    ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(FHwnd);
}

void Win32Timer::SetInterval(std::uint32_t milliseconds) {
    FInterval = milliseconds;
    Update();
}

void Win32Timer::SetEnabled(bool enabled) {
    FEnabled = enabled;
    Update();
}

void Win32Timer::SetOnTimer(std::function<void()> handler) {
    FHandler = std::move(handler);
    Update();
}

void Win32Timer::Update() {
    // Every change restarts the count, as the toolkit's timer does.
    if (FRunning) ::KillTimer(FHwnd, kTimerId);
    FRunning = false;
    if (FInterval != 0 && FEnabled && FHandler) FRunning = ::SetTimer(FHwnd, kTimerId, FInterval, nullptr) != 0;
}

LRESULT CALLBACK Win32Timer::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (msg == WM_TIMER && wParam == kTimerId) {
        auto* self = reinterpret_cast<Win32Timer*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && self->FHandler) {
            // Copied: the handler may replace itself or run a modal box that ticks again.
            const auto handler = self->FHandler;
            handler();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace win32 {

void RegisterTimerAndTrayClasses() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpfnWndProc = &Win32Timer::Proc;
    wc.lpszClassName = kTimerClass;
    ::RegisterClassExW(&wc);
    wc.lpfnWndProc = &Win32TrayIcon::Proc;
    wc.lpszClassName = L"KorvaneTrayWindow";
    ::RegisterClassExW(&wc);
}

}  // namespace win32

}  // namespace korvane
