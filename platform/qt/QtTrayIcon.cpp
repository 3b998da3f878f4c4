/*
 * Shows a balloon by the first route that works: the tray host, then the desktop's notification
 * service over D-Bus, then a status line given by the owner. ShowTrayBalloon cuts and cleans the
 * texts once, tries the routes in that order and records the one taken in FLastRoute. The tray
 * route needs a visible icon, so balloons raised before Start go to the later routes.
 */
#include "platform/qt/QtTrayIcon.h"

#include <QIcon>
#include <QPixmap>

#include "platform/qt/Pictures.h"

#ifdef KORVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>
#endif

namespace korvane::qt {

namespace {
constexpr int kTitleLimit = 63;
constexpr int kTextLimit = 255;
const char* const kIconNames[] = {"none", "info", "warning", "error"};
}  // namespace

// Works on UTF-16, where a character outside the basic plane takes two units: with n = 2, "a", an
// emoji and "b" are cut after three units, which keeps the emoji whole. With n of 0 or less the
// result is empty.
std::string CutCharacters(const std::string& utf8, int n) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Count code points, so a character outside the basic plane is never split.
    int taken = 0;
    qsizetype end = 0;
    while (end < text.size() && taken < n) {
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
        ++taken;
    }
    return text.left(end).toUtf8().toStdString();
}

// Both "a\n\rb" and "a\rb" become "a\nb": a "\r" beside a "\n" is dropped, since the "\n" already
// makes the break.
std::string ShownLineBreaks(const std::string& utf8) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            // "\n\r" and "\r\n" are one break; a lone "\r" is one too.
            const bool paired = (i > 0 && utf8[i - 1] == '\n') || (i + 1 < utf8.size() && utf8[i + 1] == '\n');
            if (!paired) shown += '\n';
            continue;
        }
        shown += utf8[i];
    }
    return shown;
}

void QtTrayIcon::AddMenuEntry(const std::string& text, std::function<void()> onChosen) {
    if (!FMenu) {
        // setContextMenu does not take ownership, so FMenu keeps the menu alive. FMenu is declared
        // before FIcon, so the icon is destroyed first and never points to a dead menu.
        FMenu = std::make_unique<QMenu>();
        FIcon.setContextMenu(FMenu.get());
    }
    QAction* action = FMenu->addAction(QString::fromUtf8(text.c_str()));
    QObject::connect(action, &QAction::triggered, FMenu.get(), [handler = std::move(onChosen)] { handler(); });
}

QtTrayIcon::QtTrayIcon(BalloonSinks sinks) : FSinks(std::move(sinks)) {
    FIcon.setIcon(QIcon(QPixmap::fromImage(TrayPicture())));
}

QtTrayIcon::~QtTrayIcon() {
    FIcon.hide();
}

void QtTrayIcon::Start(std::function<void(bool& showMainForm)> onStartup) {
    // Shown before the callback runs, so a balloon raised from onStartup can already take the tray
    // route.
    FIcon.show();
    bool showMainForm = true;
    if (onStartup) onStartup(showMainForm);
}

bool QtTrayIcon::ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                                 int timeoutSeconds) {
    // The limits count the characters of the text as given, so a "\n\r" uses up two of them; line
    // breaks are converted only after the cut.
    const std::string t = CutCharacters(title, kTitleLimit);
    const std::string body = CutCharacters(text, kTextLimit);
    const std::string shownBody = ShownLineBreaks(body);
    // kind indexes kIconNames here and kIcons in NotifyDesktop, so a value outside 0 to 3 falls
    // back to 0, no icon.
    const int kind = static_cast<int>(icon) >= 0 && static_cast<int>(icon) <= 3 ? static_cast<int>(icon) : 0;
    const int timeoutMs = timeoutSeconds * 1000;
    const std::string traced = std::string("balloon (") + kIconNames[kind] + "): " + t + ": " + body;
    auto trace = [this, &traced](const char* route) {
        if (FSinks.Trace) FSinks.Trace(traced + "  [" + route + "]");
    };

    const bool trayCanShow = FSinks.TrayCanShowMessages
                                 ? FSinks.TrayCanShowMessages()
                                 : QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
    if (trayCanShow && FIcon.isVisible()) {
        // A new message takes the place of the one still shown.
        FIcon.showMessage(QString::fromUtf8(t.c_str()), QString::fromUtf8(shownBody.c_str()),
                          static_cast<QSystemTrayIcon::MessageIcon>(kind), timeoutMs);
        FLastRoute = BalloonRoute::Tray;
        trace("tray");
        return true;
    }
    const bool notified =
        FSinks.Notify ? FSinks.Notify(t, shownBody, kind, timeoutMs) : NotifyDesktop(t, shownBody, kind, timeoutMs);
    if (notified) {
        FLastRoute = BalloonRoute::DesktopNotification;
        trace("desktop notification");
        return true;
    }
    FLastRoute = BalloonRoute::StatusLine;
    // Traced before the sink is checked, so a balloon that nobody can show still reaches the
    // trace; the result is then false.
    trace("status line");
    if (!FSinks.StatusLine) return false;
    std::string line = t + ": " + body;
    // The status line gets the unconverted body, so each "\n\r" turns into two spaces.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    FSinks.StatusLine(line);
    return true;
}

bool QtTrayIcon::NotifyDesktop(const std::string& title, const std::string& text, int icon, int timeoutMs) {
#ifdef KORVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    static const char* const kIcons[] = {"", "dialog-information", "dialog-warning", "dialog-error"};
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    // The notification standard wants urgency as a byte, hence uchar: 2 is critical, used for
    // errors, and 1 is normal.
    hints.insert("urgency", QVariant::fromValue<uchar>(icon == 3 ? 2 : 1));
    // Replacing the notification still shown takes it down first.
    call << QString("Korvane") << FNotificationId << QString(kIcons[icon]) << QString::fromUtf8(title.c_str())
         << QString::fromUtf8(text.c_str()) << QStringList() << hints << timeoutMs;
    // Blocks the calling thread for up to 2000 ms; with no valid answer by then, the balloon moves
    // on to the status line.
    QDBusReply<uint> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) return false;
    // The id goes out with the next call to replace this notification. The first call sends 0,
    // which asks for a new one, and a failed call leaves the id as it was.
    FNotificationId = reply.value();
    return true;
#else
    (void)title;
    (void)text;
    (void)icon;
    (void)timeoutMs;
    // Built without QtDBus, this route always fails and the status line takes over.
    return false;
#endif
}

}  // namespace korvane::qt
