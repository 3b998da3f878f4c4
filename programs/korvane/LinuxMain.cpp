// Korvane on Linux: the Qt windows and message loop over the Linux backend
// (udev, libusb, termios, inotify, POSIX files, drive letters as links).
// `--emulate [DIR]` puts an emulated phone on an in-process bus instead of
// the USB devices; `--demo [SCREENSHOT_DIR]` runs that phone's whole road
// unattended. Without options the program takes no command line.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DemoRoad.h"
#include "app/Korvane.h"
#include "app/ProgramOptions.h"
#include "emulator/EmulatedBus.h"
#include "platform/Cp1251.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LibusbDeviceIo.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMessageWindows.h"

namespace {

using namespace korvane;

void PrintLine(const std::string& utf8) {
    std::cout << utf8 << std::endl;
}

void TraceLine(const std::string& utf8) {
    PrintLine(OneLogLine(utf8));
}

int RunWithServices(QApplication& qapp, const Options& options) {
    (void)qapp;
    const bool emulated = options.Run != Mode::Phone;
    const bool demo = options.Run == Mode::Demo;

    qt::QtOptions qtOptions;
    if (emulated) qtOptions.Trace = TraceLine;
    if (demo) qtOptions.AutoConfirmMs = kAutoConfirmMs;
    qt::QtMessageWindows windows;
    qt::QtApplication app(qtOptions);

    LinuxClock clock;
    SymlinkDosDevices dos;
    PosixFileSystem files(&dos);
    InotifyShellNotifications shell(windows, &dos);
    app.WatchFd(shell.Fd(), [&shell] { shell.Dispatch(); });

    // The devices: the USB bus, or one emulated phone on a bus of its own.
    // The monitor tells the enumeration when the bus changed; until then the
    // modem list's poll is served from the last snapshot.
    BusGeneration busGeneration;
    std::unique_ptr<UdevEnumeration> udevEnumeration;
    std::unique_ptr<LibusbDeviceIo> libusb;
    std::unique_ptr<TermiosSerialPort> termios;
    std::unique_ptr<UdevMonitor> monitor;
    std::unique_ptr<emu::EmulatedBus> bus;
    emu::EmulatedPhone* phone = nullptr;
    IDeviceEnumeration* enumeration = nullptr;
    IDeviceIo* deviceIo = nullptr;
    ISerialPort* serial = nullptr;
    if (emulated) {
        bus = std::make_unique<emu::EmulatedBus>(&windows, &clock);
        std::unique_ptr<emu::IPhoneStorage> storage = options.Run == Mode::Emulate && !options.Folder.empty()
                                                          ? emu::MakeFolderStorage(options.Folder)
                                                          : emu::MakeSampleStorage();
        phone = &bus->AddPhone(std::move(storage), emu::PhoneMode::Unplugged);
        phone->SetSwitchDelayMs(kSwitchDelayMs);
        enumeration = bus.get();
        deviceIo = bus.get();
        serial = bus.get();
    } else {
        udevEnumeration = std::make_unique<UdevEnumeration>(&busGeneration);
        libusb = std::make_unique<LibusbDeviceIo>();
        termios = std::make_unique<TermiosSerialPort>();
        monitor = std::make_unique<UdevMonitor>(windows, &busGeneration);
        if (monitor->Valid()) app.WatchFd(monitor->Fd(), [m = monitor.get()] { m->Dispatch(); });
        enumeration = udevEnumeration.get();
        deviceIo = libusb.get();
        serial = termios.get();
    }

    Platform platform{clock, *enumeration, windows, *deviceIo, *serial, dos, shell, files};
    std::unique_ptr<DemoRoad> road;
    std::unique_ptr<QTimer> advance;

    const int code = RunKorvane(app, platform, [&](TForm1& form1, TForm2& form2) {
        if (!emulated) return;
        // The emulated road is for watching: the components' debug events are printed.
        form1.MotoP2KMode1->ApplyDebugHook([](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool) {
            PrintLine(std::string("debug: P2K: ") + Cp1251ToUtf8(text) + " (" + DebugKind(type) + ")");
        });
        form1.MotoATMode1->ApplyDebugHook([](TMotoATModemItem&, const std::string& text, TDebugType type, bool) {
            PrintLine(std::string("debug: AT: ") + Cp1251ToUtf8(text) + " (" + DebugKind(type) + ")");
        });
        // The phone's switch delay runs on the clock; let it pass even while nothing polls the bus.
        advance = std::make_unique<QTimer>();
        QObject::connect(advance.get(), &QTimer::timeout, [&bus] { bus->Tick(); });
        advance->start(50);
        if (!demo) {
            QTimer::singleShot(kPlugDelayMs, [phone] { phone->Plug(emu::PhoneMode::Modem); });
            PrintLine("emulate: the phone is plugged in as a USB modem in a moment");
            return;
        }
        const std::string shots = options.Folder;
        std::error_code ec;
        std::filesystem::create_directories(shots, ec);
        PrintLine("demo: screenshots go to " + std::filesystem::absolute(shots, ec).string());
        DemoRoad::Hooks hooks;
        hooks.Print = PrintLine;
        hooks.Screenshot = [&app, shots](DemoRoad::Shot shot, const std::string& name) {
            const std::string file = (std::filesystem::path(shots) / name).string();
            switch (shot) {
                case DemoRoad::Shot::MainWindow:
                    return qt::QtApplication::SaveWidget(app.MainWidget(), file);
                case DemoRoad::Shot::CopyWindow:
                    return qt::QtApplication::SaveWidget(app.CopyWidget(), file);
                case DemoRoad::Shot::Screen:
                    return qt::QtApplication::SaveScreen(file);
            }
            return false;
        };
        hooks.Finish = [&app](int exitCode) { app.Quit(exitCode); };
        road = std::make_unique<DemoRoad>(app, form1, form2, *phone, std::move(hooks));
        road->Start();
    });
    road.reset();
    advance.reset();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "usage: korvane [--emulate [PHONE_DIR] | --demo [SCREENSHOT_DIR]]\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    if (!QDir("drives").exists())
        std::fprintf(stderr, "korvane: the working folder has no 'drives' folder; the mirror cannot be built here\n");
    return RunWithServices(qapp, *options);
}
