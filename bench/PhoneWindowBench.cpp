// The Phone window stays live while the phone is read: Korvane with the
// emulated phone on Qt's offscreen platform, as `korvane --emulate` runs it,
// the phone holding 500 contacts and 200 messages, the window's Refresh read
// again and again. A timer that fires whenever the loop turns measures the
// longest time between two turns during each read (the mode switch there and
// back, and the mirror's teardown and build on the way, included).
// Target: no gap over 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/EmulatedRun.h"
#include "app/PhoneWindow.h"
#include "emulator/PhoneData.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMessageWindows.h"

namespace korvane::bench {
namespace {

constexpr int kContacts = 500;
constexpr int kMessages = 200;

std::string BigPhoneData() {
    std::string text = "phone imei=351234567890123 battery=80 charging=0 signal=20\n";
    text += "book ME size=1000 number=32 name=24 email=48\nbook SM size=250 number=40 name=18\n";
    for (int i = 1; i <= kContacts; ++i)
        text += "contact ME " + std::to_string(i) + " name=\"Контакт " + std::to_string((i + 1) / 2) +
                "\" kind=" + (i % 2 ? "mobile" : "work") + " number=\"+7916" + std::to_string(1000000 + i) + "\"\n";
    text += "memory ME size=400\n";
    for (int i = 1; i <= kMessages; ++i)
        text += "message ME " + std::to_string(i) + " read from=\"+7916" + std::to_string(1000000 + i % 50) +
                "\" time=\"2026-12-" + std::to_string(10 + i % 18) + " 10:" + std::to_string(10 + i % 50) +
                ":00 +03:00\" " + (i % 3 ? "coding=7bit text=\"Message " : "coding=ucs2 text=\"Сообщение ") +
                std::to_string(i) + "\"\n";
    return text;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane;
    using namespace korvane::bench;
    const bench::Options options = bench::ParseOptions(argc, argv, 5);
    const int runs = options.Quick ? 2 : options.Runs;
    ScratchFolder folder(ScratchBase(options));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    qt::QtOptions qtOptions;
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
    hooks.OnPhone = [](emu::EmulatedPhone& phone) { phone.SetPhoneData(emu::ParsePhoneData(BigPhoneData(), "bench")); };
    PhoneWindow* phoneWindow = nullptr;
    hooks.Phone.OnWindow = [&phoneWindow](PhoneWindow* window) { phoneWindow = window; };

    std::vector<double> gaps, seconds;
    int contacts = 0, messages = 0;
    bool readAll = true;
    QElapsedTimer sinceTurn;
    double longest = 0;
    bool measuring = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (measuring) longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    std::function<void(int)> readOnce = [&](int left) {
        if (left == 0 || !phoneWindow) {
            app.Quit(0);
            return;
        }
        longest = 0;
        measuring = true;
        sinceTurn.restart();
        const double start = WallSeconds();
        if (phoneWindow->HasData())
            phoneWindow->Refresh();
        else
            phoneWindow->Open();
        measuring = false;
        seconds.push_back(WallSeconds() - start);
        gaps.push_back(longest);
        contacts = static_cast<int>(phoneWindow->Data().Entries.size());
        messages = static_cast<int>(phoneWindow->Data().Messages.size());
        if (contacts != kContacts || messages != kMessages) readAll = false;
        // The phone is back and mirrored before the next read.
        QTimer::singleShot(4000, [&readOnce, left] { readOnce(left - 1); });
    };
    // The phone is plugged in, switched and mirrored a few seconds after start.
    QTimer::singleShot(6000, [&] {
        turn.start();
        readOnce(runs);
    });
    korvane::Options run;
    run.Run = Mode::Emulate;
    RunEmulated(app, host, run, hooks);

    Report("Phone window: longest event-loop gap while 500 contacts and 200 messages are read", Goal::AtMost, 100, "ms",
           gaps);
    Report("Phone window: one read, mode switch there and back included", Goal::Info, 0, "s", seconds, 2);
    ReportCheck("Phone window: entries and messages read",
                std::to_string(kContacts) + " / " + std::to_string(kMessages),
                std::to_string(contacts) + " / " + std::to_string(messages), readAll);
    Note(
        "The read runs on the program's one thread; the loop turns after every command to the phone and in every "
        "wait of the mode switch.");
    return 0;
}
