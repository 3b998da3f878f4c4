// Korvane on Linux: the Qt windows and message loop over the Linux backend
// (udev, libusb, termios, inotify, POSIX files, drive letters as links).
// `--emulate [DIR]` and `--demo [SCREENSHOT_DIR]` run the emulated phone in
// place of the USB devices (app/EmulatedRun.h). SIGINT, SIGTERM and SIGHUP
// (the terminal or the session ends) end the program through its message
// loop at any moment, a box open included, so it leaves as an unplug does; with
// --emulate, SIGUSR1 and SIGUSR2 unplug the phone and plug it in again.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/EmulatedRun.h"
#include "app/Korvane.h"
#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/ProgramOptions.h"
#include "app/Texts.h"
#include "mount/linux/FuseServedFiles.h"
#include "mount/linux/LaterByTimer.h"
#include "platform/Trace.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LibusbDeviceIo.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PhoneDoctor.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMessageWindows.h"
#include "platform/qt/QtTrayIcon.h"
#include "programs/korvane/LinuxDesktop.h"

namespace {

using namespace korvane;

// The signals the program answers, turned into messages of its loop: the
// handler only writes the signal's number into a pipe, whose reading end
// the loop watches. Nothing else may run inside a handler.
class SignalPipe {
public:
    SignalPipe() {
        if (::pipe2(FFds, O_CLOEXEC | O_NONBLOCK) != 0) FFds[0] = FFds[1] = -1;
        sWriteFd = FFds[1];
    }
    ~SignalPipe() {
        sWriteFd = -1;
        for (int fd : FFds)
            if (fd >= 0) ::close(fd);
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int Fd() const { return FFds[0]; }
    void Catch(int number) {
        // A hangup the starter chose to ignore (nohup) stays ignored.
        struct sigaction inherited {};
        if (number == SIGHUP && ::sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            return;
        struct sigaction action {};
        action.sa_handler = &SignalPipe::Handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
    // Whether a signal that ends the program arrived, told at once: work
    // under way stops even where the loop cannot hear the pipe yet (a
    // served request answered from a descriptor's handler holds back the
    // other descriptors' handlers until it ends).
    static bool EndAsked() { return sEndAsked != 0; }
    // The signals that arrived since the last call, in order.
    std::vector<int> Take() {
        std::vector<int> arrived;
        unsigned char number = 0;
        while (::read(FFds[0], &number, 1) == 1) arrived.push_back(number);
        return arrived;
    }

private:
    static void Handler(int received) {
        const int saved = errno;
        const unsigned char number = static_cast<unsigned char>(received);
        if (received == SIGINT || received == SIGTERM || received == SIGHUP) sEndAsked = 1;
        if (sWriteFd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(sWriteFd, &number, 1);
        }
        errno = saved;
    }
    static inline volatile std::sig_atomic_t sWriteFd = -1;
    static inline volatile std::sig_atomic_t sEndAsked = 0;
    int FFds[2] = {-1, -1};
};

// The emulated phone's unplug and plug-in, as the signals and the tray menu offer them.
struct PlugSignals {
    std::function<void()> Unplug;
    std::function<void()> Plug;
};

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
    // The emulated run prints its boxes and balloons; exactly as shown when
    // asked for, as on the demo's road.
    if (emulated) qtOptions.Trace = options.Verbose || options.Run == Mode::Demo ? TraceRunLine : SayRunLine;
    if (!emulated && options.Verbose) qtOptions.Trace = TraceRunLine;
    if (options.Run == Mode::Demo) qtOptions.AutoConfirmMs = kAutoConfirmMs;
    qt::QtMessageWindows windows;
    qt::QtApplication app(qtOptions);
    app.SetEndAsked(&SignalPipe::EndAsked);

    LinuxClock clock;
    // Every transfer and modem line as it happens, when asked for.
    std::unique_ptr<TraceWriter> trace;
    if (!options.TraceFile.empty()) {
        std::string error;
        TraceWriter::Sink sink = OpenTraceFile(options.TraceFile, error);
        if (!sink) {
            std::fprintf(stderr, "korvane: %s\n", error.c_str());
            return 1;
        }
        trace = std::make_unique<TraceWriter>(std::move(sink), clock, options.TraceData);
        TraceHeader(*trace, std::string("korvane ") + KORVANE_VERSION, options.CommandLine);
    }
    SymlinkDosDevices dos;
    PosixFileSystem files(&dos);
    InotifyShellNotifications shell(windows, &dos);
    app.WatchFd(shell.Fd(), [&shell] { shell.Dispatch(); });

    // Ctrl+C, a polite kill and a hangup quit every loop, a box's too, so
    // the teardown runs as at an unplug.
    SignalPipe signalPipe;
    PlugSignals plugSignals;
    if (signalPipe.Fd() >= 0) {
        app.WatchFd(signalPipe.Fd(), [&signalPipe, &app, &plugSignals] {
            for (int number : signalPipe.Take()) {
                if (number == SIGINT || number == SIGTERM || number == SIGHUP) {
                    std::fprintf(stderr, "korvane: %s: ending as at an unplug\n",
                                 number == SIGINT   ? "interrupted"
                                 : number == SIGHUP ? "the session ended"
                                                    : "asked to end");
                    app.Quit(0);
                } else if (number == SIGUSR1 && plugSignals.Unplug) {
                    plugSignals.Unplug();
                } else if (number == SIGUSR2 && plugSignals.Plug) {
                    plugSignals.Plug();
                }
            }
        });
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) signalPipe.Catch(number);
    }

    // The phone's files served on this loop while it is mirrored; a mount a
    // killed run left is cleared first.
    mount::HostLoop loop;
    loop.Watch = [&app](int fd, std::function<void()> onReadable) { app.WatchFd(fd, std::move(onReadable)); };
    loop.Unwatch = [&app](int fd) { app.UnwatchFd(fd); };
    mount::FuseServedFiles served(clock, {},
                                  [](const std::string& text) { std::fprintf(stderr, "korvane: %s\n", text.c_str()); });
    // Work put off to the loop goes with the served files, never after them.
    mount::LaterByTimer later(app.CreateTimer());
    loop.Later = [&later](std::function<void()> work) { later.Post(std::move(work)); };
    served.SetLoop(std::move(loop));
    served.ClearStale();

    // The Phone window: its settings, and a second start that opens it.
    PhoneWindowHooks phone;
    phone.LoadSettings = LoadPhoneWindowSettings;
    phone.SaveSettings = SavePhoneWindowSettings;
    std::function<void()> openPhone;
    phone.OfferOpen = [&openPhone](std::function<void()> open) { openPhone = std::move(open); };
    StartRequests requests = StartRequests::Listen();
    if (requests.Valid())
        app.WatchFd(requests.Fd(), [&requests, &openPhone] {
            for (const std::string& request : requests.Take())
                if (request == "phone" && openPhone) openPhone();
        });

    if (emulated) {
        HostServices host{clock, windows, dos, shell, files};
        host.Places = &UserDesktopPlaces();
        host.Served = &served;
        host.Trace = trace.get();
        EmulatedRunHooks hooks = QtRunHooks(app, windows);
        hooks.Phone = phone;
        hooks.OfferPlugControls = [&app, &plugSignals](const EmulatedRunHooks::PlugControls& controls) {
            plugSignals = {controls.Unplug, controls.Plug};
            if (qt::QtTrayIcon* tray = app.Tray()) {
                tray->AddMenuEntry(Tr(texts::kUnplugEmulated), controls.Unplug);
                tray->AddMenuEntry(Tr(texts::kPlugEmulated), controls.Plug);
            }
        };
        return RunEmulated(app, host, options, hooks);
    }

    // The USB bus. The monitor tells the enumeration when the bus changed;
    // until then the modem list's poll is served from the last snapshot.
    BusGeneration busGeneration;
    UdevEnumeration enumeration(&busGeneration);
    LibusbDeviceIo libusbIo;
    TermiosSerialPort termios;
    std::optional<TracingDeviceIo> tracedIo;
    std::optional<TracingSerialPort> tracedSerial;
    IDeviceIo& deviceIo = trace ? static_cast<IDeviceIo&>(tracedIo.emplace(libusbIo, *trace)) : libusbIo;
    ISerialPort& serial = trace ? static_cast<ISerialPort&>(tracedSerial.emplace(termios, *trace)) : termios;
    UdevMonitor monitor(windows, &busGeneration);
    if (monitor.Valid()) app.WatchFd(monitor.Fd(), [&monitor] { monitor.Dispatch(); });
    Platform platform{clock, enumeration, windows, deviceIo, serial, dos, shell, files};
    platform.Places = &UserDesktopPlaces();
    platform.RecordFolder = HostToSystemPath(UserStateFolder());
    platform.WhyPhoneWillNotOpen = [](const std::string& devicePath) {
        std::string why;
        for (const auto& finding : WhyPhoneWillNotOpen(DoctorSystem(), devicePath))
            why += (why.empty() ? "" : "; ") + finding.Text;
        return why;
    };
    // A places file that cannot be written is left as it is; the user hears why.
    platform.Places->ApplyDebugHook([](PlacesFault, const std::string& text) {
        std::fprintf(stderr, "korvane: side-bar places: %s\n", text.c_str());
    });
    platform.Served = &served;
    if (!options.Verbose) return RunKorvane(app, platform, {}, phone);
    return RunKorvane(
        app, platform,
        [](TForm1& form1, TForm2&) {
            form1.MotoP2KMode1->ApplyDebugHook([](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool) {
                std::fprintf(stderr, "debug: P2K: %s (%s)\n", Cp1251ToUtf8(text).c_str(), DebugKind(type));
            });
            form1.MotoATMode1->ApplyDebugHook([](TMotoATModemItem&, const std::string& text, TDebugType type, bool) {
                std::fprintf(stderr, "debug: AT: %s (%s)\n", Cp1251ToUtf8(text).c_str(), DebugKind(type));
            });
        },
        phone);
}

// Qt ends the process in its platform plugin when there is no display to
// open; the program says so itself first. A platform named by the user
// (offscreen, a test's Xvfb) is left to Qt.
bool DisplayReachable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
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
    auto options = ParseOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "korvane: %s\n%s(korvane --help tells more)\n", error.c_str(), UsageLine(true).c_str());
        return 2;
    }
    if (options->Run == Mode::Help) {
        std::fputs(UsageText(true).c_str(), stdout);
        return 0;
    }
    if (options->Run == Mode::Version) {
        std::printf("korvane %s\n", KORVANE_VERSION);
        return 0;
    }
    // A folder given on the command line is the one the user meant from here.
    if (!options->Folder.empty()) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(options->Folder, ec);
        if (!ec) options->Folder = absolute.lexically_normal().string();
    }
    // A phone folder named wrongly would otherwise be a new, empty phone.
    if (options->Run == Mode::Emulate && !options->Folder.empty() && !std::filesystem::is_directory(options->Folder)) {
        std::fprintf(stderr,
                     "korvane: no phone folder %s (make it, with the volumes in a/, b/, c/, or leave it out for "
                     "a sample phone)\n",
                     options->Folder.c_str());
        return 2;
    }
    if (!DisplayReachable()) {
        std::fprintf(stderr,
                     "korvane: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it in a desktop "
                     "session, or try korvane --demo under xvfb-run\n");
        return 1;
    }
    // A start from the menu: the user's data folder is the working folder.
    if (const auto stop = EnterStartFolder(options->Desktop)) return *stop;
    QApplication qapp(argc, argv);
    int exitCode = 0;
    const auto onlyInstance = TakeOnlyInstance(exitCode);
    if (!onlyInstance) return exitCode;
    if (!QDir(kDrivesFolderName).exists())
        std::fprintf(stderr, "korvane: the working folder has no '%s' folder; the mirror cannot be built here\n",
                     kDrivesFolderName);
    else if (options->Run != Mode::Demo)
        std::printf("korvane: the phone's folders appear in %s once it is connected\n",
                    QDir(kDrivesFolderName).absolutePath().toStdString().c_str());
    std::fflush(stdout);
    return Run(*options);
}
