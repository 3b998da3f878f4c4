#pragma once
// The tray icon and its balloons. Where no tray host can show a balloon the
// notice goes to the desktop's notification service, and where that fails
// too, to the main window's status line: a notice is never lost silently.
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>

#include "platform/Gui.h"

namespace korvane::qt {

// The route a balloon took.
enum class BalloonRoute { Tray, DesktopNotification, StatusLine };

struct BalloonSinks {
    // The main window's status line (may be empty).
    std::function<void(const std::string&)> StatusLine;
    // Every balloon (UTF-8), for unattended runs.
    std::function<void(const std::string&)> Trace;
    // Test hooks: replace the tray-host test and the desktop notification call.
    std::function<bool()> TrayCanShowMessages;
    std::function<bool(const std::string& title, const std::string& text, int icon, int timeoutMs)> Notify;
};

class QtTrayIcon : public ITrayIcon {
public:
    explicit QtTrayIcon(BalloonSinks sinks);
    ~QtTrayIcon() override;
    void Start(std::function<void(bool& showMainForm)> onStartup) override;
    bool ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                         int timeoutSeconds) override;

    // An entry of the icon's context menu (made with the first entry).
    void AddMenuEntry(const std::string& text, std::function<void()> onChosen) override;
    QMenu* Menu() const { return FMenu.get(); }

    BalloonRoute LastRoute() const { return FLastRoute; }
    QSystemTrayIcon& Icon() { return FIcon; }

private:
    bool NotifyDesktop(const std::string& title, const std::string& text, int icon, int timeoutMs);
    std::unique_ptr<QMenu> FMenu;
    QSystemTrayIcon FIcon;
    BalloonSinks FSinks;
    BalloonRoute FLastRoute = BalloonRoute::Tray;
    std::uint32_t FNotificationId = 0;
};

// The program's texts break lines with "\n\r" (the Windows balloon's form);
// Qt and the notification service take "\n" alone and show the "\r".
std::string ShownLineBreaks(const std::string& utf8);

// Text cut to n characters (not bytes) of UTF-8.
std::string CutCharacters(const std::string& utf8, int n);

}  // namespace korvane::qt
