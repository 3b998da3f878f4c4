#include "platform/win32/Win32Application.h"

#include <mutex>

// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
// clang-format on
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace win32 {

void RegisterTimerAndTrayClasses();

void InitGui() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX icc{};
        icc.dwSize = sizeof(icc);
        icc.dwICC = ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
        ::InitCommonControlsEx(&icc);
        RegisterFormClasses();
        RegisterTimerAndTrayClasses();
    });
}

}  // namespace win32

// ---- boxes ----

namespace {

BOOL CALLBACK ConfirmBox(HWND hwnd, LPARAM) {
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    if (std::wstring_view(cls) != L"#32770" || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd)) return TRUE;
    ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK AutoConfirm(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EnumThreadWindows(::GetCurrentThreadId(), &ConfirmBox, 0);
}

}  // namespace

Win32Dialogs::Win32Dialogs(std::function<void(const std::string&)> trace, int autoConfirmMs)
    : FTrace(std::move(trace)), FAutoConfirmMs(autoConfirmMs) {}

void Win32Dialogs::ShowMessage(const std::string& text) {
    Show("box", text, kApplicationTitle, MB_OK);
}

void Win32Dialogs::ShowError(const std::string& text) {
    Show("error box", text, kErrorBoxCaption, MB_OK | MB_ICONERROR);
}

void Win32Dialogs::Show(const std::string& kind, const std::string& text, const wchar_t* caption, UINT type) {
    if (FTrace) FTrace(kind + ": " + text);
    HWND owner = FOwner != nullptr && ::IsWindow(FOwner) ? FOwner : nullptr;
    if (owner == nullptr) type |= MB_TASKMODAL;
    if (FAutoConfirmMs >= 0) ::SetTimer(nullptr, 0, static_cast<UINT>(FAutoConfirmMs), &AutoConfirm);
    ::MessageBoxW(owner, Utf8ToWide(text).c_str(), caption, type);
}

// ---- application ----

Win32Application::Win32Application(Win32Options options)
    : FOptions(std::move(options)), FDialogs(std::make_unique<Win32Dialogs>(FOptions.Trace, FOptions.AutoConfirmMs)) {
    win32::InitGui();
}

Win32Application::~Win32Application() = default;

std::unique_ptr<IMainWindow> Win32Application::CreateMainWindow() {
    auto window = std::make_unique<Win32MainWindow>();
    FMain = reinterpret_cast<WindowHandle>(window->Hwnd());
    FDialogs->SetOwner(window->Hwnd());
    return window;
}

std::unique_ptr<ICopyWindow> Win32Application::CreateCopyWindow() {
    auto window = std::make_unique<Win32CopyWindow>();
    FCopy = reinterpret_cast<WindowHandle>(window->Hwnd());
    return window;
}

std::unique_ptr<ITrayIcon> Win32Application::CreateTrayIcon() {
    return std::make_unique<Win32TrayIcon>(
        FOptions.Trace, Win32TrayIcon::NotifyIconCall{}, [this](const std::string& line) {
            HWND main = reinterpret_cast<HWND>(MainWindowHandle());
            if (main == nullptr) return;
            const std::wstring text = Utf8ToWide(line);
            ::SendMessageW(main, win32::kSetStatusText, 0, reinterpret_cast<LPARAM>(text.c_str()));
        });
}

std::unique_ptr<ITimer> Win32Application::CreateTimer() {
    return std::make_unique<Win32Timer>();
}

IDialogs& Win32Application::Dialogs() {
    return *FDialogs;
}

int Win32Application::Run() {
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
}

WindowHandle Win32Application::MainWindowHandle() const {
    return ::IsWindow(reinterpret_cast<HWND>(FMain)) ? FMain : 0;
}

WindowHandle Win32Application::CopyWindowHandle() const {
    return ::IsWindow(reinterpret_cast<HWND>(FCopy)) ? FCopy : 0;
}

}  // namespace korvane
