#pragma once
// The desktop services of the program: the two windows, modal boxes, the tray
// icon with its balloon, the timer and the message loop. Texts are UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void SetInterval(std::uint32_t milliseconds) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetOnTimer(std::function<void()> handler) = 0;
};

// Form1: the main window with Button1.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    virtual void SetOnButton1Click(std::function<void()> handler) = 0;
    virtual void Show() = 0;
    // A line of status text for notices that have nowhere else to go.
    virtual void SetStatusText(const std::string& text) = 0;
};

// Form2: the copy window.
class ICopyWindow {
public:
    virtual ~ICopyWindow() = default;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetProgressMax(int value) = 0;
    virtual void SetProgressPosition(int value) = 0;
    virtual int ProgressMax() = 0;
    virtual int ProgressPosition() = 0;
    // The window's title. A window without one of its own (a test double) ignores it.
    virtual void SetCaption(const std::string& /*text*/) {}
    virtual void SetLabel1Caption(const std::string& text) = 0;
    virtual std::string Label1Caption() = 0;
    // Label2: the upload's percentage.
    virtual void SetLabel2Caption(const std::string& text) = 0;
    virtual std::string Label2Caption() = 0;
};

enum class BalloonIcon : int { None = 0, Info = 1, Warning = 2, Error = 3 };

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Puts the icon into the notification area; the startup handler gets
    // ShowMainForm (preset true) by reference.
    virtual void Start(std::function<void(bool& showMainForm)> onStartup) = 0;
    // ShowTrayBalloon(title cut to 63, text cut to 255, icon, seconds).
    virtual bool ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                                 int timeoutSeconds) = 0;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Modal box, no icon, one OK button, the application's title as caption.
    virtual void ShowMessage(const std::string& text) = 0;
    // Modal error box with one OK button (mtError, mbOK).
    virtual void ShowError(const std::string& text) = 0;
};

class IApplication {
public:
    virtual ~IApplication() = default;
    virtual std::unique_ptr<IMainWindow> CreateMainWindow() = 0;
    virtual std::unique_ptr<ICopyWindow> CreateCopyWindow() = 0;
    virtual std::unique_ptr<ITrayIcon> CreateTrayIcon() = 0;
    virtual std::unique_ptr<ITimer> CreateTimer() = 0;
    virtual IDialogs& Dialogs() = 0;
    // Runs the message loop until the main window is closed or Quit is
    // asked; returns at once when Quit was asked before.
    virtual int Run() = 0;
    // The program is to end (a signal, the session's end, the main window
    // closed): every loop under way ends, a box open closes and none opens
    // from here on, and Run returns with the code.
    virtual void Quit(int code) = 0;
    // Whether Quit was asked: work under way stops at its next step.
    virtual bool Quitting() const = 0;
};

}  // namespace korvane
