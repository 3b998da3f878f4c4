// Pictures of the Phone window for the README: Korvane with the emulated
// phone, as `korvane --emulate` runs it, the window opened as from the tray
// once the phone is mirrored, each tab saved as a PNG once the phone was
// read, and the program ended. Prints what it did, one line a step; exits 1
// when the read did not give the emulated phone's data.
// Usage: phone_window_shots FOLDER [--language CODE]
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/EmulatedRun.h"
#include "app/Language.h"
#include "app/PhoneWindow.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMessageWindows.h"
#include "platform/qt/QtPhoneWindow.h"

using namespace korvane;

namespace {

// The emulated phone is plugged in 1.5 s after start, switched and mirrored
// within a few seconds more; after the read it comes back and is mirrored again.
constexpr int kMirroredMs = 6000;
constexpr int kBackMs = 5000;

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    if (!SelectLanguage(args, std::nullopt, error) || args.size() != 1) {
        std::fprintf(stderr, "usage: phone_window_shots FOLDER [--language CODE] %s\n", error.c_str());
        return 2;
    }
    const std::string folder = args[0];
    const std::string suffix = CurrentLanguage() == kSourceLanguage ? "" : "-" + std::string(CurrentLanguage());
    QApplication qapp(argc, argv);
    QDir().mkpath(QString::fromStdString(folder));

    qt::QtOptions qtOptions;
    qtOptions.Trace = TraceRunLine;
    qtOptions.AutoConfirmMs = kAutoConfirmMs;
    qt::QtMessageWindows windows;
    qt::QtApplication app(qtOptions);
    LinuxClock clock;
    SymlinkDosDevices dos;
    PosixFileSystem files(&dos);
    InotifyShellNotifications shell(windows, &dos);
    app.WatchFd(shell.Fd(), [&shell] { shell.Dispatch(); });

    HostServices host{clock, windows, dos, shell, files};
    EmulatedRunHooks hooks;
    hooks.BroadcastDeviceChange = [&windows](const Guid& interfaceClass, std::uint32_t eventCode) {
        windows.BroadcastDeviceChange(interfaceClass, eventCode);
    };
    hooks.Quit = [&app](int code) { app.Quit(code); };
    PhoneWindow* phoneWindow = nullptr;
    hooks.Phone.OnWindow = [&phoneWindow](PhoneWindow* window) { phoneWindow = window; };
    int result = 0;
    QTimer::singleShot(kMirroredMs, [&] {
        if (!phoneWindow) {
            PrintRunLine("shots: the program has no Phone window");
            result = 1;
            app.Quit(1);
            return;
        }
        PrintRunLine("shots: opening the Phone window");
        phoneWindow->Open();
        PrintRunLine("shots: read " + std::to_string(phoneWindow->Contacts().size()) + " contacts, " +
                     std::to_string(phoneWindow->ConversationList().size()) + " conversations, " +
                     std::to_string(phoneWindow->Calendar().size()) + " events; " + phoneWindow->Status());
        if (phoneWindow->Contacts().empty() || phoneWindow->ConversationList().empty() ||
            phoneWindow->Calendar().empty())
            result = 1;
        QTimer::singleShot(kBackMs, [&] {
            auto* window = dynamic_cast<qt::QtPhoneWindow*>(phoneWindow->Window());
            const char* names[] = {"contacts", "messages", "calendar"};
            for (int tab = 0; tab < 3 && window; ++tab) {
                window->Form()->Tabs()->setCurrentIndex(tab);
                QTreeWidget* list = window->Form()->List(static_cast<PhoneTab>(tab));
                if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
                // The first conversation's long message, whole below its list.
                QTreeWidget* messages = window->Form()->Messages();
                if (tab == 1 && messages->topLevelItemCount() > 1) messages->setCurrentItem(messages->topLevelItem(1));
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                const std::string file = folder + "/korvane-phone-" + names[tab] + suffix + ".png";
                const bool saved = qt::QtApplication::SaveWidget(window->Form(), file);
                PrintRunLine("shots: " + file + (saved ? "" : " NOT saved"));
                if (!saved) result = 1;
            }
            app.Quit(result);
        });
    });
    Options options;
    options.Run = Mode::Emulate;
    return RunEmulated(app, host, options, hooks) == 0 ? result : 1;
}
