#pragma once
// The application object on plain Win32: Form1, Form2, the tray icon with
// balloons, modal boxes, timers and the message loop; pictures of the
// windows and the screen for unattended runs.
#include <functional>
#include <memory>
#include <string>

#include "platform/Gui.h"
#include "platform/Types.h"

namespace korvane {

struct Win32Options {
    // Every balloon and box (UTF-8), for unattended runs; empty: silent.
    std::function<void(const std::string&)> Trace;
    // >= 0: boxes confirm themselves after this many milliseconds.
    int AutoConfirmMs = -1;
};

class Win32Dialogs;

class Win32Application : public IApplication {
public:
    explicit Win32Application(Win32Options options = {});
    ~Win32Application() override;
    Win32Application(const Win32Application&) = delete;
    Win32Application& operator=(const Win32Application&) = delete;

    std::unique_ptr<IMainWindow> CreateMainWindow() override;
    std::unique_ptr<ICopyWindow> CreateCopyWindow() override;
    std::unique_ptr<ITrayIcon> CreateTrayIcon() override;
    std::unique_ptr<ITimer> CreateTimer() override;
    IDialogs& Dialogs() override;
    std::unique_ptr<IPhoneWindow> CreatePhoneWindow() override;
    // GetMessage/Translate/Dispatch until the main window is closed.
    int Run() override;
    // Ends the message loop with the exit code.
    void Quit(int code) override;
    bool Quitting() const override { return FQuitting; }

    // The last main and copy windows created (0 once gone), for checks and screenshots.
    WindowHandle MainWindowHandle() const;
    WindowHandle CopyWindowHandle() const;
    WindowHandle PhoneWindowHandle() const;
    // The tray icon last created, while its owner keeps it; none before.
    ITrayIcon* Tray() const { return FTray; }
    // 24-bit BMP pictures to a file named in UTF-8: the main or copy window as
    // it draws itself (overlapping windows do not show; false while it is
    // hidden or gone), or the whole screen. False when nothing was written.
    bool SaveMainWindow(const std::string& utf8File) const;
    bool SaveCopyWindow(const std::string& utf8File) const;
    static bool SaveScreen(const std::string& utf8File);
    // Makes the pictures' folder (and its parents; one that exists is fine)
    // and gives its full name, UTF-8.
    static std::string MakePictureFolder(const std::string& utf8Folder);
    // Tells the shell of a file a program wrote, as Explorer and the programs
    // that copy files do: writing a file raises no notification of its own.
    static void AnnounceCreatedFile(const std::wstring& path);

private:
    Win32Options FOptions;
    bool FQuitting = false;
    int FExitCode = 0;
    std::unique_ptr<Win32Dialogs> FDialogs;
    WindowHandle FMain = 0;
    WindowHandle FCopy = 0;
    WindowHandle FPhone = 0;
    ITrayIcon* FTray = nullptr;
};

}  // namespace korvane
