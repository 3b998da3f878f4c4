// Korvane on Linux: the Qt windows and message loop over the Linux backend
// (udev, libusb, termios, inotify, POSIX files, drive letters as links).
// `--emulate [DIR]` and `--demo [SCREENSHOT_DIR]` run the emulated phone in
// place of the USB devices (app/EmulatedRun.h). Without options the program
// takes no command line.
#include <QApplication>
#include <QDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/EmulatedRun.h"
#include "app/Korvane.h"
#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/ProgramOptions.h"
#include "mount/linux/ServedFiles.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/HostPaths.h"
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
#include "programs/korvane/LinuxDesktop.h"

namespace {

using namespace korvane;

// The emulated run on Qt: device changes through the hidden windows, the
// demo's pictures as PNG files.
EmulatedRunHooks QtRunHooks(qt::QtApplication& app, qt::QtMessageWindows& windows) {
    EmulatedRunHooks hooks;
    hooks.BroadcastDeviceChange = [&windows](const Guid& interfaceClass, std::uint32_t eventCode) {
        windows.BroadcastDeviceChange(interfaceClass, eventCode);
    };
    hooks.MakePictureFolder = [](const std::string& folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return std::filesystem::absolute(folder, ec).string();
    };
    hooks.SavePicture = [&app](DemoRoad::Shot shot, const std::string& folder, const std::string& name) {
        const std::string file = (std::filesystem::path(folder) / name).string();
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
    hooks.Quit = [&app](int exitCode) { app.Quit(exitCode); };
    return hooks;
}

int Run(const Options& options) {
    const bool emulated = options.Run != Mode::Phone;
    qt::QtOptions qtOptions;
    if (emulated) qtOptions.Trace = TraceRunLine;
    if (options.Run == Mode::Demo) qtOptions.AutoConfirmMs = kAutoConfirmMs;
    qt::QtMessageWindows windows;
    qt::QtApplication app(qtOptions);

    LinuxClock clock;
    SymlinkDosDevices dos;
    PosixFileSystem files(&dos);
    InotifyShellNotifications shell(windows, &dos);
    app.WatchFd(shell.Fd(), [&shell] { shell.Dispatch(); });
    if (emulated) return RunEmulated(app, {clock, windows, dos, shell, files}, options, QtRunHooks(app, windows));

    // The USB bus. The monitor tells the enumeration when the bus changed;
    // until then the modem list's poll is served from the last snapshot.
    BusGeneration busGeneration;
    UdevEnumeration enumeration(&busGeneration);
    LibusbDeviceIo deviceIo;
    TermiosSerialPort serial;
    UdevMonitor monitor(windows, &busGeneration);
    if (monitor.Valid()) app.WatchFd(monitor.Fd(), [&monitor] { monitor.Dispatch(); });
    Platform platform{clock, enumeration, windows, deviceIo, serial, dos, shell, files};
    platform.Places = &UserDesktopPlaces();
    platform.RecordFolder = HostToSystemPath(UserStateFolder());
    // A places file that cannot be written is left as it is; the user hears why.
    platform.Places->ApplyDebugHook([](PlacesFault, const std::string& text) {
        std::fprintf(stderr, "korvane: side-bar places: %s\n", text.c_str());
    });
    // The phone's files served on this loop while it is mirrored; a mount a
    // killed run left is cleared first.
    mount::HostLoop loop;
    loop.Watch = [&app](int fd, std::function<void()> onReadable) { app.WatchFd(fd, std::move(onReadable)); };
    loop.Unwatch = [&app](int fd) { app.UnwatchFd(fd); };
    mount::ServedFiles served(clock, {},
                              [](const std::string& text) { std::fprintf(stderr, "korvane: %s\n", text.c_str()); });
    // Work put off to the loop goes with the served files, never after them.
    mount::LaterByTimer later(app.CreateTimer());
    loop.Later = [&later](std::function<void()> work) { later.Post(std::move(work)); };
    served.SetLoop(std::move(loop));
    served.ClearStale();
    platform.Served = &served;
    return RunKorvane(app, platform);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // The language first: every text from here on is in it.
    if (!SelectLanguage(args, LanguageFromEnvironment([](const char* name) { return std::getenv(name); }), error)) {
        std::fprintf(stderr, "korvane: %s\n", error.c_str());
        return 2;
    }
    // A start from the menu: the user's data folder is the working folder.
    if (const auto stop = EnterStartFolder(args)) return *stop;
    const auto options = ParseOptions(args);
    if (!options) {
        std::fprintf(stderr, "usage: korvane [--desktop] [--emulate [PHONE_DIR] | --demo [SCREENSHOT_DIR]]\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    const auto onlyInstance = TakeOnlyInstance();
    if (!onlyInstance) return 1;
    if (!QDir(kDrivesFolderName).exists())
        std::fprintf(stderr, "korvane: the working folder has no '%s' folder; the mirror cannot be built here\n",
                     kDrivesFolderName);
    return Run(*options);
}
