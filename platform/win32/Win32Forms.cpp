// Form1 and Form2 as plain Win32 windows.
#include <algorithm>

// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
// clang-format on
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace {

// CreateWindowExW finds a window class by name, so both constructors and RegisterFormClasses must
// use these same strings.
constexpr const wchar_t* kForm1Class = L"KorvaneForm1";
constexpr const wchar_t* kForm2Class = L"KorvaneForm2";
// Given to the button as its child id and returned in the low word of WM_COMMAND's wParam, which
// is how Form1's procedure recognises the click.
constexpr int kButton1Id = 1;
constexpr int kStatusHeight = 20;
// shell32's copy clip (aviCopyFiles), and its neighbour on systems that number them otherwise.
constexpr int kCopyFilesAvi = 160;
constexpr int kCopyFileAvi = 161;
// ACM_PLAY counts frames from 0, so the play call passes kStopFrame - 1, that is 30.
constexpr int kStopFrame = 31;  // the last frame played, counted from 1

// Finds the C++ object behind a window. WM_NCCREATE carries the pointer given to CreateWindowExW,
// which is stored in the window's user data for later messages. The result is null for messages
// that arrive before WM_NCCREATE and after a destructor has cleared the slot, so the procedures
// test it before use.
template <class T>
T* Self(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return self;
    }
    return reinterpret_cast<T*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The style decides whether the control starts visible, since only WS_CHILD is added here. For a
// child window the menu argument holds the control id. The font is sent explicitly because a new
// control would otherwise draw in the system font.
HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, HWND parent, int id = 0) {
    HWND child =
        ::CreateWindowExW(0, cls, text, WS_CHILD | style, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(win32::FormFont()), FALSE);
    return child;
}

}  // namespace

// ---- Form1 ----

Win32MainWindow::Win32MainWindow() {
    win32::InitGui();
    // Passing this lets Self attach the object during creation, so Proc can already run on a
    // partly built window while the child handles are still null.
    FHwnd = ::CreateWindowExW(0, kForm1Class, L"Form1", WS_OVERLAPPEDWINDOW, 262, 116, 870, 639, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    FButton1 =
        Child(L"BUTTON", L"Button1", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 272, 32, 75, 25, FHwnd, kButton1Id);
    // Created without WS_VISIBLE and with no size: it is placed along the bottom edge below, and
    // SetStatusText shows it once there is text.
    FStatus = Child(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_NOPREFIX, 0, 0, 0, 0, FHwnd);
    RECT client{};
    ::GetClientRect(FHwnd, &client);
    ::MoveWindow(FStatus, 0, client.bottom - kStatusHeight, client.right, kStatusHeight, FALSE);
}

// The pointer is cleared before DestroyWindow, so the WM_DESTROY that follows finds no object and
// posts no quit message: deleting the object does not end the message loop, while closing the
// window does. If the user closed it earlier, FHwnd is already null and nothing is destroyed
// twice.
Win32MainWindow::~Win32MainWindow() {
    if (FHwnd != nullptr && ::IsWindow(FHwnd)) {
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(FHwnd);
    }
}

void Win32MainWindow::SetOnButton1Click(std::function<void()> handler) {
    FOnClick = std::move(handler);
}

void Win32MainWindow::Show() {
    ::ShowWindow(FHwnd, SW_SHOWNORMAL);
    ::UpdateWindow(FHwnd);
}

// An empty text hides the line instead of leaving an empty sunken strip.
void Win32MainWindow::SetStatusText(const std::string& text) {
    ::SetWindowTextW(FStatus, Utf8ToWide(text).c_str());
    ::ShowWindow(FStatus, text.empty() ? SW_HIDE : SW_SHOW);
}

LRESULT CALLBACK Win32MainWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win32MainWindow* self = Self<Win32MainWindow>(hwnd, msg, lParam);
    switch (msg) {
        case WM_COMMAND:
            if (self != nullptr && LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
                // Copied: the handler may replace itself.
                const auto handler = self->FOnClick;
                if (handler) handler();
                return 0;
            }
            break;
        case win32::kSetStatusText:
            if (self != nullptr) self->SetStatusText(WideToUtf8(reinterpret_cast<const wchar_t*>(lParam)));
            return 0;
        case WM_SIZE:
            if (self != nullptr && self->FStatus != nullptr)
                ::MoveWindow(self->FStatus, 0, HIWORD(lParam) - kStatusHeight, LOWORD(lParam), kStatusHeight, TRUE);
            break;
        case WM_QUERYENDSESSION:
            // The session may end: the program ends as at a quit, before the
            // session ends it.
            if (self != nullptr && self->OnEndSession) self->OnEndSession();
            return TRUE;
        case WM_DESTROY:
            if (self != nullptr) {
                // Closing Form1 ends the program.
                self->FHwnd = nullptr;
                ::PostQuitMessage(0);
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- Form2 ----

Win32CopyWindow::Win32CopyWindow() {
    win32::InitGui();
    FHwnd = ::CreateWindowExW(0, kForm2Class, L"Копирование", WS_OVERLAPPEDWINDOW, 490, 259, 324, 133, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    FAnimate1 = Child(ANIMATE_CLASSW, L"", WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT, 16, 0, 272, 60, FHwnd);
    FProgressBar1 = Child(PROGRESS_CLASSW, L"", WS_VISIBLE, 8, 80, 297, 17, FHwnd);
    ::SendMessageW(FProgressBar1, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(FProgressBar1, PBM_SETPOS, 0, 0);
    FLabel1 =
        Child(L"STATIC", L"Копирование файла: ", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 8, 64, 108, 13, FHwnd);
    FLabel2 = Child(L"STATIC", L"0%", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 120, 64, 14, 13, FHwnd);
    // Needs both labels to exist, since it measures the text of each.
    PlaceLabels();

    // The clip lives in shell32's resources; the control reads it from the module given.
    FShell32 = ::LoadLibraryW(L"shell32.dll");
    // Tries 160, then 161, and stops at the first clip the control accepts. If the library did not
    // load or neither opens, FAnimationOpened stays false and the window works without an
    // animation.
    for (int id : {kCopyFilesAvi, kCopyFileAvi}) {
        if (FShell32 != nullptr && ::SendMessageW(FAnimate1, ACM_OPENW, reinterpret_cast<WPARAM>(FShell32),
                                                  reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(id))) != 0) {
            FAnimationOpened = true;
            break;
        }
    }
    // Active: plays over and over while the window is shown.
    if (FAnimationOpened) ::SendMessageW(FAnimate1, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, kStopFrame - 1));
}

// The window goes first and the library after it, because the animation control uses a clip from
// that module.
Win32CopyWindow::~Win32CopyWindow() {
    if (FHwnd != nullptr && ::IsWindow(FHwnd)) {
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(FHwnd);
    }
    if (FShell32 != nullptr) ::FreeLibrary(FShell32);
}

// False also once the window has been destroyed, as WM_DESTROY clears FHwnd.
bool Win32CopyWindow::Visible() {
    return FHwnd != nullptr && ::IsWindowVisible(FHwnd);
}

void Win32CopyWindow::SetVisible(bool visible) {
    ::ShowWindow(FHwnd, visible ? SW_SHOWNORMAL : SW_HIDE);
    if (visible) ::UpdateWindow(FHwnd);
}

// The message sets both limits at once, so the current lower one is read first (TRUE asks for it)
// and passed back unchanged. After construction the range is 0 to 100; a value of 250 makes it 0
// to 250.
void Win32CopyWindow::SetProgressMax(int value) {
    const int low = static_cast<int>(::SendMessageW(FProgressBar1, PBM_GETRANGE, TRUE, 0));
    ::SendMessageW(FProgressBar1, PBM_SETRANGE32, low, value);
}

// The control holds the position within its range, so a larger maximum must be set before a
// position that needs it.
void Win32CopyWindow::SetProgressPosition(int value) {
    ::SendMessageW(FProgressBar1, PBM_SETPOS, value, 0);
}

// FALSE asks for the upper limit. The control itself keeps the value; the class has no copy.
int Win32CopyWindow::ProgressMax() {
    return static_cast<int>(::SendMessageW(FProgressBar1, PBM_GETRANGE, FALSE, 0));
}

int Win32CopyWindow::ProgressPosition() {
    return static_cast<int>(::SendMessageW(FProgressBar1, PBM_GETPOS, 0, 0));
}

void Win32CopyWindow::SetCaption(const std::string& text) {
    ::SetWindowTextW(FHwnd, Utf8ToWide(text).c_str());
}

// A longer text can push Label2 to the right, so both labels are laid out again.
void Win32CopyWindow::SetLabel1Caption(const std::string& text) {
    ::SetWindowTextW(FLabel1, Utf8ToWide(text).c_str());
    PlaceLabels();
}

std::string Win32CopyWindow::Label1Caption() {
    return WideToUtf8(win32::WindowText(FLabel1));
}

void Win32CopyWindow::SetLabel2Caption(const std::string& text) {
    ::SetWindowTextW(FLabel2, Utf8ToWide(text).c_str());
    PlaceLabels();
}

std::string Win32CopyWindow::Label2Caption() {
    return WideToUtf8(win32::WindowText(FLabel2));
}

void Win32CopyWindow::PlaceLabels() {
    // Label1 grows with its text, as a self-sizing label does; Label2 moves
    // along so that neither hides the other.
    const SIZE s1 = win32::TextExtent(FLabel1, win32::FormFont(), win32::WindowText(FLabel1));
    const int width1 = std::max<int>(108, s1.cx);
    const int height = std::max<int>(13, s1.cy);
    ::MoveWindow(FLabel1, 8, 64, width1, height, TRUE);
    const SIZE s2 = win32::TextExtent(FLabel2, win32::FormFont(), win32::WindowText(FLabel2));
    ::MoveWindow(FLabel2, std::max(120, 8 + width1 + 4), 64, std::max<int>(14, s2.cx), height, TRUE);
}

LRESULT CALLBACK Win32CopyWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win32CopyWindow* self = Self<Win32CopyWindow>(hwnd, msg, lParam);
    switch (msg) {
        case WM_CLOSE:
            // The title-bar button only hides the copy window; Button1 shows it again.
            ::ShowWindow(hwnd, SW_HIDE);
            // Returning here keeps the message from DefWindowProcW, which would destroy the
            // window.
            return 0;
        case WM_CTLCOLORSTATIC:
            // Labels on the form's face colour.
            ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            // The control paints its background with the returned brush. It belongs to the system
            // and must not be deleted.
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        case WM_DESTROY:
            // Tells the destructor that the window is gone. Unlike Form1, no quit message is
            // posted.
            if (self != nullptr) self->FHwnd = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace win32 {

// The buffer has one extra place for the terminator. The reported length may exceed the real one,
// so the string is cut to the count actually copied: for "0%" n is 2, the buffer holds 3 and the
// result has 2 characters.
std::wstring WindowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int m = ::GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(m, 0)));
    return text;
}

SIZE TextExtent(HWND hwnd, HFONT font, const std::wstring& text) {
    SIZE size{0, 0};
    HDC dc = ::GetDC(hwnd);
    HGDIOBJ old = ::SelectObject(dc, font);
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(hwnd, dc);
    return size;
}

// Created on the first call and shared by the controls of both forms, so no caller may delete it.
// The negative height asks for a character height of 11 rather than a cell height.
HFONT FormFont() {
    static HFONT font =
        ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    return font;
}

// Must run before either form is created. One structure serves both classes; only the procedure
// and the name change between the two calls.
void RegisterFormClasses() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour used as a class brush is given as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpfnWndProc = &Win32MainWindow::Proc;
    wc.lpszClassName = kForm1Class;
    ::RegisterClassExW(&wc);
    wc.lpfnWndProc = &Win32CopyWindow::Proc;
    wc.lpszClassName = kForm2Class;
    ::RegisterClassExW(&wc);
}

}  // namespace win32

}  // namespace korvane
