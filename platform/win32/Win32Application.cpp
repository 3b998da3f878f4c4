#include "platform/win32/Win32Application.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
#include <shlobj.h>
// clang-format on
#include "platform/win32/Win32PhoneWindow.h"
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace win32 {

void RegisterTimerAndTrayClasses();

void InitGui() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX icc{};
        icc.dwSize = sizeof(icc);
        icc.dwICC =
            ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES;
        ::InitCommonControlsEx(&icc);
        RegisterFormClasses();
        RegisterPhoneWindowClass();
        RegisterTimerAndTrayClasses();
    });
}

namespace {
std::vector<std::pair<HWND, std::function<bool(MSG&)>>>& KeyboardWindows() {
    static std::vector<std::pair<HWND, std::function<bool(MSG&)>>> windows;
    return windows;
}
}  // namespace

void AddKeyboardWindow(HWND window, std::function<bool(MSG&)> handler) {
    KeyboardWindows().emplace_back(window, std::move(handler));
}

void RemoveKeyboardWindow(HWND window) {
    std::erase_if(KeyboardWindows(), [window](const auto& w) { return w.first == window; });
}

bool TakeKeyboardMessage(MSG& msg) {
    if (msg.hwnd == nullptr || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    const auto& windows = KeyboardWindows();
    for (const auto& [window, handler] : windows) {
        if (msg.hwnd != window && !::IsChild(window, msg.hwnd)) continue;
        // Copied: the handler may run a loop of its own, in which a window comes or goes.
        const auto take = handler;
        return take(msg);
    }
    return false;
}

}  // namespace win32

// ---- boxes ----

namespace {

// Presses OK on the first fitting dialog by posting its command. TRUE goes on to the next window,
// FALSE ends the enumeration.
BOOL CALLBACK ConfirmBox(HWND hwnd, LPARAM) {
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    // "#32770" is the system's dialog class, which message boxes use. A disabled dialog is passed
    // over, since it is waiting for another one above it.
    if (std::wstring_view(cls) != L"#32770" || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd)) return TRUE;
    ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

// A timer from SetTimer repeats until it is killed, so killing it first makes this a single shot.
void CALLBACK AutoConfirm(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EnumThreadWindows(::GetCurrentThreadId(), &ConfirmBox, 0);
}

}  // namespace

Win32Dialogs::Win32Dialogs(std::function<void(const std::string&)> trace, int autoConfirmMs,
                           std::function<bool()> quitting)
    : FTrace(std::move(trace)), FAutoConfirmMs(autoConfirmMs), FQuitting(std::move(quitting)) {}

void Win32Dialogs::ShowMessage(const std::string& text) {
    Show("box", text, kApplicationTitle, MB_OK);
}

void Win32Dialogs::ShowError(const std::string& text) {
    Show("error box", text, kErrorBoxCaption, MB_OK | MB_ICONERROR);
}

void Win32Dialogs::Show(const std::string& kind, const std::string& text, const wchar_t* caption, UINT type) {
    if (FTrace) FTrace(kind + ": " + text);
    // A program that is to end waits for no one to read a box.
    if (FQuitting && FQuitting()) return;
    HWND owner = FOwner != nullptr && ::IsWindow(FOwner) ? FOwner : nullptr;
    if (owner == nullptr) type |= MB_TASKMODAL;
    if (FAutoConfirmMs >= 0) ::SetTimer(nullptr, 0, static_cast<UINT>(FAutoConfirmMs), &AutoConfirm);
    ::MessageBoxW(owner, Utf8ToWide(text).c_str(), caption, type);
}

// ---- pictures ----

namespace {

// A 24-bit bottom-up BMP of the bitmap; false when it cannot be written.
bool SaveBitmap(HDC dc, HBITMAP bitmap, int width, int height, const std::wstring& file) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * 3 + 3) / 4) * 4;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::uint32_t>(height));
    // A 24-bit picture has no colour table, so the info header alone can stand in for a
    // BITMAPINFO.
    if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                    DIB_RGB_COLORS) == 0)
        return false;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at 14 + 40 = 54. A 5 x 2 picture has 32 bytes of
    // pixels and makes a file of 86.
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(file.c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// A window as it draws itself (PrintWindow, so overlapping windows do not
// show), or the whole screen when window is 0.
bool SaveWindow(HWND window, const std::wstring& file) {
    if (window != nullptr && !::IsWindowVisible(window)) return false;
    RECT rect{};
    if (window != nullptr) {
        if (!::GetWindowRect(window, &rect)) return false;
    } else {
        rect = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    bool drawn = window != nullptr ? ::PrintWindow(window, memory, 0) != FALSE
                                   : ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
    ::SelectObject(memory, old);
    // GetDIBits needs a bitmap that is not selected into a device context, hence the old object is
    // selected back first.
    if (drawn) drawn = SaveBitmap(memory, bitmap, width, height, file);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return drawn;
}

}  // namespace

bool Win32Application::SaveMainWindow(const std::string& utf8File) const {
    HWND window = reinterpret_cast<HWND>(MainWindowHandle());
    return window != nullptr && SaveWindow(window, Utf8ToWide(utf8File));
}

bool Win32Application::SaveCopyWindow(const std::string& utf8File) const {
    HWND window = reinterpret_cast<HWND>(CopyWindowHandle());
    return window != nullptr && SaveWindow(window, Utf8ToWide(utf8File));
}

bool Win32Application::SaveScreen(const std::string& utf8File) {
    return SaveWindow(nullptr, Utf8ToWide(utf8File));
}

// Resolves a relative folder against the current directory and returns the absolute path, so that
// files put there later do not depend on the current directory.
std::string Win32Application::MakePictureFolder(const std::string& utf8Folder) {
    std::wstring folder = Utf8ToWide(utf8Folder);
    wchar_t full[MAX_PATH] = {};
    if (::GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr) != 0) folder = full;
    // Takes absolute paths only.
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return WideToUtf8(folder);
}

void Win32Application::AnnounceCreatedFile(const std::wstring& path) {
    ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, path.c_str(), nullptr);
}

// ---- application ----

Win32Application::Win32Application(Win32Options options)
    : FOptions(std::move(options)),
      FDialogs(std::make_unique<Win32Dialogs>(FOptions.Trace, FOptions.AutoConfirmMs, [this] { return FQuitting; })) {
    win32::InitGui();
}

Win32Application::~Win32Application() = default;

std::unique_ptr<IMainWindow> Win32Application::CreateMainWindow() {
    auto window = std::make_unique<Win32MainWindow>();
    window->OnEndSession = [this] { Quit(0); };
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
    auto tray = std::make_unique<Win32TrayIcon>(
        FOptions.Trace, Win32TrayIcon::NotifyIconCall{}, [this](const std::string& line) {
            HWND main = reinterpret_cast<HWND>(MainWindowHandle());
            if (main == nullptr) return;
            const std::wstring text = Utf8ToWide(line);
            ::SendMessageW(main, win32::kSetStatusText, 0, reinterpret_cast<LPARAM>(text.c_str()));
        });
    FTray = tray.get();
    return tray;
}

std::unique_ptr<ITimer> Win32Application::CreateTimer() {
    return std::make_unique<Win32Timer>();
}

std::unique_ptr<IPhoneWindow> Win32Application::CreatePhoneWindow() {
    auto window = std::make_unique<Win32PhoneWindow>();
    FPhone = reinterpret_cast<WindowHandle>(window->Hwnd());
    return window;
}

IDialogs& Win32Application::Dialogs() {
    return *FDialogs;
}

int Win32Application::Run() {
    // A quit asked before the loop (from a box of the start-up) whose
    // WM_QUIT a nested loop took is not lost.
    if (FQuitting) return FExitCode;
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (win32::TakeKeyboardMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
}

void Win32Application::Quit(int code) {
    if (!FQuitting) FExitCode = code;
    FQuitting = true;
    ::PostQuitMessage(code);
}

WindowHandle Win32Application::MainWindowHandle() const {
    // Gives 0 before the window is created as well as after it is destroyed, so callers need to
    // test for 0 only.
    return ::IsWindow(reinterpret_cast<HWND>(FMain)) ? FMain : 0;
}

WindowHandle Win32Application::PhoneWindowHandle() const {
    return ::IsWindow(reinterpret_cast<HWND>(FPhone)) ? FPhone : 0;
}

WindowHandle Win32Application::CopyWindowHandle() const {
    return ::IsWindow(reinterpret_cast<HWND>(FCopy)) ? FCopy : 0;
}

}  // namespace korvane
