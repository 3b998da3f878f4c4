// The tray icon and its balloon.
#include <algorithm>
#include <cstring>

#include "platform/win32/Win32Gui.h"
#include "platform/win32/Win32Text.h"

namespace korvane {

namespace {

constexpr const wchar_t* kTrayClass = L"KorvaneTrayWindow";
constexpr UINT kTrayCallbackMessage = Win32TrayIcon::kIconMessage;
constexpr UINT kTrayIconId = 1;
constexpr std::size_t kTitleLimit = 63;
constexpr std::size_t kTextLimit = 255;
constexpr UINT kOrdinaryFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
const char* const kIconNames[] = {"none", "info", "warning", "error"};

UINT TaskbarCreatedMessage() {
    static const UINT msg = ::RegisterWindowMessageW(L"TaskbarCreated");
    return msg;
}

// The tray picture: a phone with a lit screen, 48x48 with 32 bits per pixel.
HICON MakeTrayPicture() {
    constexpr int kSize = 48;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = kSize;
    header.bV5Height = -kSize;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, dc);
    if (color == nullptr) return ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    auto* px = static_cast<std::uint32_t*>(bits);
    auto inside = [](int x, int y, int l, int t, int r, int b, int radius) {
        if (x < l || x >= r || y < t || y >= b) return false;
        const int cx = x < l + radius ? l + radius : (x >= r - radius ? r - radius - 1 : x);
        const int cy = y < t + radius ? t + radius : (y >= b - radius ? b - radius - 1 : y);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::uint32_t c = 0;                                 // transparent
            if (inside(x, y, 12, 2, 36, 46, 5)) c = 0xFF2B2F36;  // body
            if (inside(x, y, 15, 8, 33, 24, 1)) c = 0xFF7FD3F7;  // screen
            if (inside(x, y, 18, 28, 30, 42, 1) && (x - 18) % 4 != 3 && (y - 28) % 4 != 3) c = 0xFFD8DCE2;  // keys
            if (inside(x, y, 21, 4, 27, 6, 0)) c = 0xFF8A9099;                                              // earpiece
            px[y * kSize + x] = c;
        }
    }
    HBITMAP mask = ::CreateBitmap(kSize, kSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return icon;
}

void CopyField(wchar_t* field, std::size_t capacity, const std::wstring& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, field);
    field[n] = L'\0';
}

}  // namespace

Win32TrayIcon::Win32TrayIcon(std::function<void(const std::string&)> trace, NotifyIconCall notify,
                             std::function<void(const std::string&)> statusLine)
    : FTrace(std::move(trace)), FNotify(std::move(notify)), FStatusLine(std::move(statusLine)) {
    win32::InitGui();
    if (!FNotify) FNotify = [](DWORD message, NOTIFYICONDATAW& data) { return ::Shell_NotifyIconW(message, &data); };
    FHwnd = ::CreateWindowExW(0, kTrayClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    FIcon = MakeTrayPicture();
    FData.cbSize = sizeof(FData);
    FData.hWnd = FHwnd;
    FData.uID = kTrayIconId;
    FData.uFlags = kOrdinaryFlags;
    FData.uCallbackMessage = kTrayCallbackMessage;
    FData.hIcon = FIcon;
    FData.szTip[0] = L'\0';  // no hint text
}

Win32TrayIcon::~Win32TrayIcon() {
    if (FAdded) Notify(NIM_DELETE);
    if (FHwnd != nullptr) {
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(FHwnd);
    }
    if (FIcon != nullptr) ::DestroyIcon(FIcon);
}

BOOL Win32TrayIcon::Notify(DWORD message) {
    return FNotify(message, FData);
}

void Win32TrayIcon::Start(std::function<void(bool& showMainForm)> onStartup) {
    FData.uFlags = kOrdinaryFlags;
    FAdded = Notify(NIM_ADD) != 0;
    bool showMainForm = true;
    if (onStartup) onStartup(showMainForm);
}

bool Win32TrayIcon::ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                                    int timeoutSeconds) {
    const std::wstring t = win32::CutCharacters(Utf8ToWide(title), kTitleLimit);
    const std::wstring body = win32::CutCharacters(Utf8ToWide(text), kTextLimit);
    const int kind = static_cast<int>(icon) >= 0 && static_cast<int>(icon) <= 3 ? static_cast<int>(icon) : 0;
    if (FTrace) FTrace(std::string("balloon (") + kIconNames[kind] + "): " + WideToUtf8(t) + ": " + WideToUtf8(body));

    // Take down a balloon that is still shown.
    FData.uFlags |= NIF_INFO;
    FData.szInfo[0] = L'\0';
    Notify(NIM_MODIFY);
    // Show the new one.
    FData.uFlags |= NIF_INFO;
    CopyField(FData.szInfo, std::size(FData.szInfo), body);
    CopyField(FData.szInfoTitle, std::size(FData.szInfoTitle), t);
    FData.uTimeout = static_cast<UINT>(timeoutSeconds) * 1000u;
    FData.dwInfoFlags = static_cast<DWORD>(kind);  // NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR
    const BOOL ok = Notify(NIM_MODIFY);
    // Without NIF_INFO a later update of the icon does not bring the balloon back.
    FData.uFlags = kOrdinaryFlags;
    if (!ok && FStatusLine) {
        // No notification area took it (Explorer is not running): the notice
        // still reaches the user, on the main window's status line.
        std::string line = WideToUtf8(t) + ": " + WideToUtf8(body);
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        FStatusLine(line);
    }
    return ok != 0;
}

void Win32TrayIcon::AddMenuEntry(const std::string& text, std::function<void()> onChosen) {
    // A menu takes '&' for the key of its entry: the text's own is doubled.
    std::wstring label;
    for (wchar_t c : Utf8ToWide(text)) {
        label += c;
        if (c == L'&') label += L'&';
    }
    FMenu.emplace_back(std::move(label), std::move(onChosen));
}

HMENU Win32TrayIcon::MakeMenu() const {
    if (FMenu.empty()) return nullptr;
    HMENU menu = ::CreatePopupMenu();
    for (std::size_t i = 0; i < FMenu.size(); ++i)
        ::AppendMenuW(menu, MF_STRING, MenuCommand(i), FMenu[i].first.c_str());
    return menu;
}

void Win32TrayIcon::ShowMenu() {
    HMENU menu = MakeMenu();
    if (menu == nullptr) return;
    POINT at{};
    ::GetCursorPos(&at);
    // The menu closes on a click elsewhere only while its owner is the
    // foreground window, and the message after it lets the next right click
    // open it again at once.
    ::SetForegroundWindow(FHwnd);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, FHwnd, nullptr);
    ::PostMessageW(FHwnd, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
}

void Win32TrayIcon::RunMenuCommand(UINT command) {
    if (command < kFirstMenuCommand || command - kFirstMenuCommand >= FMenu.size()) return;
    // Copied: the handler may add entries, which moves the list.
    const auto handler = FMenu[command - kFirstMenuCommand].second;
    if (handler) handler();
}

LRESULT CALLBACK Win32TrayIcon::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (msg == TaskbarCreatedMessage()) {
        // Explorer restarted: put the icon back into the new notification area.
        auto* self = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && self->FAdded) {
            self->FData.uFlags = kOrdinaryFlags;
            self->Notify(NIM_ADD);
        }
        return 0;
    } else if (msg == kTrayCallbackMessage) {
        // The icon's mouse message, in the low word under the newer
        // notification versions; a right click or the menu key opens the menu.
        const UINT event = LOWORD(lParam);
        auto* self = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && (event == WM_RBUTTONUP || event == WM_CONTEXTMENU)) self->ShowMenu();
        return 0;
    } else if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
        auto* self = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) self->RunMenuCommand(LOWORD(wParam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace win32 {

std::wstring CutCharacters(const std::wstring& text, std::size_t n) {
    std::size_t end = 0;
    std::size_t taken = 0;
    while (end < text.size() && taken < n) {
        const bool pair = text[end] >= 0xD800 && text[end] <= 0xDBFF && end + 1 < text.size();
        // A pair takes two of the field's units; stop rather than split it.
        if (pair && end + 2 > n) break;
        end += pair ? 2 : 1;
        ++taken;
    }
    return text.substr(0, std::min(end, n));
}

}  // namespace win32

}  // namespace korvane
