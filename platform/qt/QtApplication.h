#pragma once
// The application object on Qt: creates the windows, boxes, tray icon and
// timers, and runs the message loop until the main window is closed.
#include <QPointer>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Gui.h"
#include "platform/qt/QtTrayIcon.h"
#include "platform/qt/QtWindows.h"

namespace korvane::qt {

struct QtOptions {
    // Every balloon and box (UTF-8), for unattended runs; empty: silent.
    std::function<void(const std::string&)> Trace;
    // >= 0: boxes confirm themselves after this many milliseconds.
    int AutoConfirmMs = -1;
};

class QtApplication : public IApplication {
public:
    // A QApplication must exist; this object does not own it.
    explicit QtApplication(QtOptions options = {});
    ~QtApplication() override;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    std::unique_ptr<IMainWindow> CreateMainWindow() override;
    std::unique_ptr<ICopyWindow> CreateCopyWindow() override;
    std::unique_ptr<ITrayIcon> CreateTrayIcon() override;
    std::unique_ptr<ITimer> CreateTimer() override;
    IDialogs& Dialogs() override;
    std::unique_ptr<IPhoneWindow> CreatePhoneWindow() override;
    // QApplication::exec until the main window is closed (or Quit).
    int Run() override;
    void Quit(int code) override;
    bool Quitting() const override { return FQuitting || (FEndAsked && FEndAsked()); }
    // Tells, outside the loop's turns, that the program is asked to end (a
    // signal whose news the loop has yet to hear): Quitting says so at once.
    void SetEndAsked(std::function<bool()> asked) { FEndAsked = std::move(asked); }

    // Calls onReadable on the GUI thread whenever the descriptor is readable.
    void WatchFd(int fd, std::function<void()> onReadable);
    void UnwatchFd(int fd);

    // The widgets of the last windows created, for screenshots; null once gone.
    QWidget* MainWidget() const { return FMain.data(); }
    QWidget* CopyWidget() const { return FCopy.data(); }
    QtTrayIcon* Tray() const { return FTray; }
    QWidget* PhoneWidget() const { return FPhone.data(); }
    // PNG of one widget, or of the whole screen (windows, tray and balloons).
    static bool SaveWidget(QWidget* widget, const std::string& file);
    static bool SaveScreen(const std::string& file);

private:
    QtOptions FOptions;
    bool FQuitting = false;
    int FExitCode = 0;
    std::function<bool()> FEndAsked;
    QtDialogs FDialogs;
    QPointer<MainForm> FMain;
    QPointer<CopyForm> FCopy;
    QPointer<QWidget> FPhone;
    QtTrayIcon* FTray = nullptr;
    std::vector<std::unique_ptr<QSocketNotifier>> FNotifiers;
};

}  // namespace korvane::qt
