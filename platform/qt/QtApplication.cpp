#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>

#include "platform/qt/QtPhoneWindow.h"

namespace korvane::qt {

namespace {

// A tray icon that forgets the application's pointer when it goes.
class OwnedTrayIcon : public QtTrayIcon {
public:
    OwnedTrayIcon(BalloonSinks sinks, QtTrayIcon** slot) : QtTrayIcon(std::move(sinks)), FSlot(slot) { *FSlot = this; }
    ~OwnedTrayIcon() override {
        // A newer icon may have taken the slot by now, and its pointer must stay.
        if (*FSlot == this) *FSlot = nullptr;
    }

private:
    QtTrayIcon** FSlot;
};

}  // namespace

QtApplication::QtApplication(QtOptions options)
    : FOptions(std::move(options)), FDialogs(FOptions.Trace, FOptions.AutoConfirmMs, [this] { return Quitting(); }) {
    // The copy window and the tray outlive the main window's visibility; the
    // program ends when Form1 closes, not when the last window does.
    QApplication::setQuitOnLastWindowClosed(false);
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session ends: the program leaves as at a quit, before the
    // session takes its display away.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [this](QSessionManager&) { Quit(0); });
#endif
}

QtApplication::~QtApplication() = default;

std::unique_ptr<IMainWindow> QtApplication::CreateMainWindow() {
    auto window = std::make_unique<QtMainWindow>();
    FMain = window->Form();
    window->Form()->OnClose = [this] { Quit(0); };
    FDialogs.SetParent(window->Form());
    return window;
}

std::unique_ptr<ICopyWindow> QtApplication::CreateCopyWindow() {
    auto window = std::make_unique<QtCopyWindow>();
    FCopy = window->Form();
    return window;
}

std::unique_ptr<IPhoneWindow> QtApplication::CreatePhoneWindow() {
    auto window = std::make_unique<QtPhoneWindow>();
    window->Form()->setFont(FormFont());
    FPhone = window->Form();
    return window;
}

std::unique_ptr<ITrayIcon> QtApplication::CreateTrayIcon() {
    BalloonSinks sinks;
    sinks.Trace = FOptions.Trace;
    sinks.StatusLine = [this](const std::string& text) {
        // The icon can outlive the main form; FMain is null by then and the text is dropped.
        if (!FMain) return;
        FMain->StatusLine()->setText(QString::fromUtf8(text.c_str()));
        FMain->StatusLine()->show();
    };
    return std::make_unique<OwnedTrayIcon>(std::move(sinks), &FTray);
}

std::unique_ptr<ITimer> QtApplication::CreateTimer() {
    return std::make_unique<QtTimer>();
}

IDialogs& QtApplication::Dialogs() {
    return FDialogs;
}

int QtApplication::Run() {
    // A quit asked before the loop (from a box of the start-up) would be
    // lost: exit ends only the loops that run when it is called.
    if (Quitting()) return FExitCode;
    const int code = QApplication::exec();
    return Quitting() ? FExitCode : code;
}

void QtApplication::Quit(int code) {
    if (!FQuitting) FExitCode = code;
    FQuitting = true;
    // Ends every loop that runs now: the main loop and a box's, nested.
    QCoreApplication::exit(code);
}

void QtApplication::WatchFd(int fd, std::function<void()> onReadable) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is also the connection's context, so the handler goes with it. The signal
    // repeats while unread data remains, so the handler has to read the descriptor.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [handler = std::move(onReadable)] { handler(); });
    FNotifiers.push_back(std::move(notifier));
}

void QtApplication::UnwatchFd(int fd) {
    // Takes out each notifier on this descriptor, so one call undoes repeated WatchFd calls for
    // it.
    std::erase_if(FNotifiers, [fd](const auto& n) { return n->socket() == fd; });
}

bool QtApplication::SaveWidget(QWidget* widget, const std::string& file) {
    if (!widget) return false;
    return widget->grab().save(QString::fromStdString(file), "PNG");
}

bool QtApplication::SaveScreen(const std::string& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // Window 0 stands for the whole screen.
    return screen->grabWindow(0).save(QString::fromStdString(file), "PNG");
}

}  // namespace korvane::qt
