#pragma once
// The Win32 windows behind the desktop seam. Internal to the Windows backend
// and its tests.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Gui.h"

namespace korvane {

inline constexpr const wchar_t* kApplicationTitle = L"Korvane";
inline constexpr const wchar_t* kErrorBoxCaption = L"Error";

namespace win32 {
// Sets Form1's status line: lParam is the zero-terminated UTF-16 text.
inline constexpr UINT kSetStatusText = WM_APP + 0x3F02;
// Window classes and common controls, made once per process.
void InitGui();
void RegisterFormClasses();
void RegisterPhoneWindowClass();
// "MS Sans Serif", height -11: the font of both forms.
HFONT FormFont();
// A window's text, whole.
std::wstring WindowText(HWND hwnd);
// The size of text drawn in font on the window's device context.
SIZE TextExtent(HWND hwnd, HFONT font, const std::wstring& text);
// Balloon fields are cut by characters; a character outside the basic plane is never split.
std::wstring CutCharacters(const std::wstring& text, std::size_t n);
// Windows that do their own keyboard handling (the tab order, Enter,
// shortcuts) register here; every message loop of the program offers them
// a message before it is dispatched. True: taken, not to be dispatched.
void AddKeyboardWindow(HWND window, std::function<bool(MSG&)> handler);
void RemoveKeyboardWindow(HWND window);
bool TakeKeyboardMessage(MSG& msg);
}  // namespace win32

// Form1: caption "Form1", Button1, and a status line for notices that have
// nowhere else to go. Closing it ends the message loop.
class Win32MainWindow : public IMainWindow {
public:
    Win32MainWindow();
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    void SetOnButton1Click(std::function<void()> handler) override;
    void Show() override;
    void SetStatusText(const std::string& text) override;

    HWND Hwnd() const { return FHwnd; }
    HWND Button1() const { return FButton1; }
    // The desktop session is about to end: the program is to end now.
    std::function<void()> OnEndSession;
    HWND StatusLine() const { return FStatus; }

    // The window procedure of the class.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    HWND FHwnd = nullptr;
    HWND FButton1 = nullptr;
    HWND FStatus = nullptr;
    std::function<void()> FOnClick;
};

// Form2: caption "Копирование", the system's copy animation, the bar and two
// labels. Closing it only hides it.
class Win32CopyWindow : public ICopyWindow {
public:
    Win32CopyWindow();
    ~Win32CopyWindow() override;
    Win32CopyWindow(const Win32CopyWindow&) = delete;
    Win32CopyWindow& operator=(const Win32CopyWindow&) = delete;

    bool Visible() override;
    void SetVisible(bool visible) override;
    void SetProgressMax(int value) override;
    void SetProgressPosition(int value) override;
    int ProgressMax() override;
    int ProgressPosition() override;
    void SetCaption(const std::string& text) override;
    void SetLabel1Caption(const std::string& text) override;
    std::string Label1Caption() override;
    void SetLabel2Caption(const std::string& text) override;
    std::string Label2Caption() override;

    HWND Hwnd() const { return FHwnd; }
    HWND Animate1() const { return FAnimate1; }
    // True when the animation control accepted shell32's copy clip.
    bool AnimationOpened() const { return FAnimationOpened; }

    // The window procedure of the class.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void PlaceLabels();
    HWND FHwnd = nullptr;
    HWND FAnimate1 = nullptr;
    HWND FProgressBar1 = nullptr;
    HWND FLabel1 = nullptr;
    HWND FLabel2 = nullptr;
    HMODULE FShell32 = nullptr;
    bool FAnimationOpened = false;
};

// The tray icon: one Shell_NotifyIconW registration for its life.
class Win32TrayIcon : public ITrayIcon {
public:
    using NotifyIconCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW& data)>;
    // notify: the system's Shell_NotifyIconW unless a test records the calls.
    // statusLine: where a balloon the system refuses goes instead (UTF-8, one line).
    explicit Win32TrayIcon(std::function<void(const std::string&)> trace = {}, NotifyIconCall notify = {},
                           std::function<void(const std::string&)> statusLine = {});
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    void Start(std::function<void(bool& showMainForm)> onStartup) override;
    bool ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                         int timeoutSeconds) override;
    void AddMenuEntry(const std::string& text, std::function<void()> onChosen) override;

    bool Added() const { return FAdded; }
    HICON Icon() const { return FIcon; }
    // The hidden window that gets the icon's clicks and the menu's commands.
    HWND Hwnd() const { return FHwnd; }
    // The menu as a right click shows it (the caller destroys it); none
    // while no entry was added. Entry i has the command id MenuCommand(i).
    HMENU MakeMenu() const;
    static UINT MenuCommand(std::size_t entry) { return kFirstMenuCommand + static_cast<UINT>(entry); }
    // The icon's mouse messages come to Hwnd() as this message.
    static constexpr UINT kIconMessage = WM_APP + 0x3F01;

    // The window procedure of the class.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static constexpr UINT kFirstMenuCommand = 100;
    BOOL Notify(DWORD message);
    void ShowMenu();
    void RunMenuCommand(UINT command);
    std::function<void(const std::string&)> FTrace;
    NotifyIconCall FNotify;
    std::function<void(const std::string&)> FStatusLine;
    HWND FHwnd = nullptr;
    HICON FIcon = nullptr;
    NOTIFYICONDATAW FData{};
    bool FAdded = false;
    std::vector<std::pair<std::wstring, std::function<void()>>> FMenu;
};

// Timer1: SetTimer on a hidden window of its own.
class Win32Timer : public ITimer {
public:
    Win32Timer();
    ~Win32Timer() override;
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    void SetInterval(std::uint32_t milliseconds) override;
    void SetEnabled(bool enabled) override;
    void SetOnTimer(std::function<void()> handler) override;
    bool Running() const { return FRunning; }

    // The window procedure of the class.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void Update();
    HWND FHwnd = nullptr;
    std::uint32_t FInterval = 1000;
    bool FEnabled = true;
    bool FRunning = false;
    std::function<void()> FHandler;
};

// Modal boxes with MessageBoxW; a box runs its own message loop, so timers
// and posted messages go on being handled while it is open.
class Win32Dialogs : public IDialogs {
public:
    // quitting: true once the program is to end; no box opens then.
    Win32Dialogs(std::function<void(const std::string&)> trace, int autoConfirmMs, std::function<bool()> quitting = {});
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void SetOwner(HWND owner) { FOwner = owner; }

private:
    void Show(const std::string& kind, const std::string& text, const wchar_t* caption, UINT type);
    std::function<void(const std::string&)> FTrace;
    int FAutoConfirmMs;
    std::function<bool()> FQuitting;
    HWND FOwner = nullptr;
};

}  // namespace korvane
