// Korvane at rest: the real program (Qt offscreen, the Linux backend) with
// its 100 ms mode-switch poll, on a umockdev fake bus of 30 USB devices none
// of which is a phone. Measured from outside through /proc/<pid>/stat and
// /proc/<pid>/status: CPU share of one core and resident memory.
// Twice: under the umockdev preload library, which turns every sysfs access
// into several calls of its own, and with the testbed's sysfs tree mounted
// over /sys in a private mount namespace, where the program reads the same
// 30 devices with plain calls, as on a real machine.
// Besides, the cost of one poll tick (the udev enumeration of the AT modem
// list) measured in process, both ways; and the program's windows at rest
// with the copy window shown, as it stays after every build.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "PhoneTestbed.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"
#include "platform/qt/QtApplication.h"
#include "usb/MotoATMode.h"

#ifndef KORVANE_PROGRAM
#define KORVANE_PROGRAM "korvane"
#endif

namespace fs = std::filesystem;

namespace korvane::bench {
namespace {

constexpr const char* kNativePoll = "--native-poll";
constexpr const char* kCopyWindow = "--copy-window";
constexpr const char* kMounted = "sysfs mounted";
constexpr const char* kPreload = "umockdev preload";
constexpr int kNoPrivateSys = 125;

// An ordinary desk's worth of USB devices: hubs, input, storage, audio, a
// camera, a printer, serial adapters. Interface strings as such devices give.
void AddDevices(umock::Testbed& testbed, int devices) {
    struct Kind {
        std::uint16_t Vendor, Product;
        const char* Name;
        std::uint8_t Class, SubClass, Protocol;
        const char* Driver;
    };
    const Kind kinds[] = {
        {0x1D6B, 0x0002, "EHCI Host Controller", 0x09, 0x00, 0x00, "hub"},
        {0x046D, 0xC077, "USB Optical Mouse", 0x03, 0x01, 0x02, "usbhid"},
        {0x413C, 0x2113, "Dell KB216 Wired Keyboard", 0x03, 0x01, 0x01, "usbhid"},
        {0x0781, 0x5583, "Ultra Fit", 0x08, 0x06, 0x50, "usb-storage"},
        {0x046D, 0x0825, "Webcam C270", 0x0E, 0x01, 0x00, "uvcvideo"},
        {0x0D8C, 0x0014, "USB Audio Device", 0x01, 0x01, 0x00, "snd-usb-audio"},
        {0x03F0, 0x0C17, "LaserJet 1010", 0x07, 0x01, 0x02, "usblp"},
        {0x0403, 0x6001, "FT232R USB UART", 0xFF, 0xFF, 0xFF, "ftdi_sio"},
        {0x067B, 0x2303, "USB-Serial Controller", 0xFF, 0x00, 0x00, "pl2303"},
        {0x8087, 0x0A2B, "Bluetooth", 0xE0, 0x01, 0x01, "btusb"},
    };
    for (int i = 0; i < devices; ++i) {
        const Kind& k = kinds[i % std::size(kinds)];
        umock::UsbDeviceSpec spec;
        spec.Vendor = k.Vendor;
        spec.Product = static_cast<std::uint16_t>(k.Product + i / std::size(kinds));
        spec.Manufacturer = "Vendor " + std::to_string(i);
        spec.ProductText = k.Name;
        spec.Port = i + 1;
        spec.Interfaces = {{0, k.Class, k.SubClass, k.Protocol, "", k.Driver, ""}};
        testbed.Add(spec);
    }
}

struct ProcSample {
    double CpuSeconds = 0;  // utime + stime
    double RssMB = 0;       // VmRSS
    bool Alive = false;
};

ProcSample Sample(pid_t pid) {
    ProcSample sample;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return sample;
    // Fields after the command name in parentheses, which may hold blanks.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    rest >> state;
    if (state == "Z" || state == "X") return sample;
    std::string field;
    for (int i = 4; i <= 13; ++i) rest >> field;
    unsigned long long utime = 0, stime = 0;
    rest >> utime >> stime;
    sample.CpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) sample.RssMB = std::atof(line.c_str() + 6) / 1024.0;
    sample.Alive = true;
    return sample;
}

// Without root a user namespace of its own gives the child the right to mount.
bool PrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        return static_cast<bool>(out.flush());
    };
    put("/proc/self/setgroups", "deny");
    return put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// In a child: the testbed's sysfs becomes /sys for it alone, and nothing of
// umockdev is left in its environment for the program it executes.
void MountSysAndLeaveUmockdev(const std::string& sysDir) {
    if (!PrivateMountNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(sysDir.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        std::perror("a private /sys (root or user namespaces needed)");
        ::_exit(kNoPrivateSys);
    }
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("UMOCKDEV_DIR");
}

// sysDir empty: the program runs under the umockdev preload it inherits.
pid_t StartKorvane(const std::string& program, const std::string& folder, const std::string& sysDir) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: the program in a working folder of its own, without a display.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    std::FILE* log = std::fopen("korvane.log", "w");
    if (log) {
        ::dup2(fileno(log), 1);
        ::dup2(fileno(log), 2);
    }
    if (!sysDir.empty()) MountSysAndLeaveUmockdev(sysDir);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

void IdleProgram(const Options& options, const std::string& folder, const std::string& sysDir, const std::string& way) {
    const std::string program = options.Program.empty() ? KORVANE_PROGRAM : options.Program;
    fs::create_directories(folder + "/run");
    const pid_t pid = StartKorvane(program, folder, sysDir);
    // Start-up (Qt, fonts, the first enumeration) is not idling.
    std::this_thread::sleep_for(std::chrono::seconds(options.Quick ? 2 : 5));

    std::vector<double> share, rss;
    bool alive = true;
    for (int window = 0; window < options.Runs && alive; ++window) {
        const ProcSample before = Sample(pid);
        const double t0 = WallSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(options.Seconds));
        const ProcSample after = Sample(pid);
        const double elapsed = WallSeconds() - t0;
        alive = before.Alive && after.Alive;
        if (!alive) break;
        share.push_back((after.CpuSeconds - before.CpuSeconds) / elapsed * 100);
        rss.push_back(after.RssMB);
    }
    Stop(pid);

    Note("idle (" + way + "): the korvane program, Qt offscreen, " + std::to_string(options.Devices) +
         " USB devices none of which is a phone; " + std::to_string(options.Runs) + " windows of " +
         std::to_string(options.Seconds) + " s after start-up");
    if (!alive || share.empty()) {
        std::ifstream log(folder + "/korvane.log");
        std::stringstream text;
        text << log.rdbuf();
        ReportCheck("idle (" + way + "): program running", "alive", "exited: " + text.str().substr(0, 200), false);
        return;
    }
    Report("idle (" + way + "): CPU share of one core", Goal::AtMost, 0.2, "%", share, 3);
    Report("idle (" + way + "): resident memory", Goal::AtMost, 60, "MB", rss, 1);
}

// The poll tick's work without the program around it: Refresh of the AT
// modem list, on the same fake bus.
void PollTick(const Options& options, const std::string& way) {
    UdevEnumeration enumeration;
    QueuedMessageWindows windows;
    TermiosSerialPort serial;
    TMotoATMode at(enumeration, windows, serial);
    const int ticks = options.Quick ? 50 : 200;
    std::vector<double> cpuPerTick, wallPerTick;
    for (int run = 0; run < 5; ++run) {
        const double t0 = WallSeconds(), c0 = ThreadCpuSeconds();
        for (int i = 0; i < ticks; ++i) at.DeviceList().Refresh();
        cpuPerTick.push_back((ThreadCpuSeconds() - c0) / ticks * 1000);
        wallPerTick.push_back((WallSeconds() - t0) / ticks * 1000);
    }
    Report("idle (" + way + "): one poll tick in process, CPU", Goal::Info, 0, "ms", cpuPerTick, 3);
    Report("idle (" + way + "): one poll tick in process, wall", Goal::Info, 0, "ms", wallPerTick, 3);
    Note("idle (" + way + "): ten ticks a second at the measured CPU per tick make " +
         std::to_string(Median(cpuPerTick) * 10 / 1000 * 100).substr(0, 5) + " % of a core for the poll alone");

    // As the program wires it: the monitor's generation lets the enumeration
    // serve its snapshot while the bus stands still.
    BusGeneration generation;
    UdevMonitor monitor(windows, &generation);
    UdevEnumeration cachedEnumeration(&generation);
    TMotoATMode cachedAt(cachedEnumeration, windows, serial);
    if (!monitor.Valid()) {
        Note("idle (" + way + "): no udev monitor, the tick with a kept snapshot is not measured");
        return;
    }
    std::vector<double> cachedCpuPerTick;
    for (int run = 0; run < 5; ++run) {
        const double c0 = ThreadCpuSeconds();
        for (int i = 0; i < ticks; ++i) cachedAt.DeviceList().Refresh();
        cachedCpuPerTick.push_back((ThreadCpuSeconds() - c0) / ticks * 1e6);
    }
    Report("idle (" + way + "): one poll tick in process, snapshot kept, CPU", Goal::Info, 0, "us", cachedCpuPerTick,
           1);
}

// The poll tick again in a fresh process of this program that sees the
// testbed's sysfs as /sys, without the preload.
void NativePollTick(const std::string& sysDir, int argc, char** argv) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        MountSysAndLeaveUmockdev(sysDir);
        std::vector<char*> args{argv[0], const_cast<char*>(kNativePoll)};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv("/proc/self/exe", args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivateSys)
        Note(std::string("idle (") + kMounted + "): skipped, no private mount namespace (root or user namespaces)");
}

// The child of CopyWindowVisible: Korvane's Qt windows as a build leaves
// them (Form1 and the copy window shown, the tray icon) with the 100 ms poll
// timer ticking, on the offscreen platform, and nothing else.
int CopyWindowChild(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    qt::QtApplication app;
    auto main = app.CreateMainWindow();
    main->Show();
    auto tray = app.CreateTrayIcon();
    tray->Start([](bool&) {});
    auto copy = app.CreateCopyWindow();
    copy->SetVisible(true);
    auto poll = app.CreateTimer();
    poll->SetOnTimer([] {});
    poll->SetInterval(100);
    poll->SetEnabled(true);
    return app.Run();
}

// The copy window's cost at rest: what the windows cost with it shown, after
// the moment it plays when it appears.
void CopyWindowVisible(const Options& options, const std::string& folder) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("UMOCKDEV_DIR");
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::execl("/proc/self/exe", "bench_idle", kCopyWindow, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(options.Quick ? 3 : 5));
    std::vector<double> share;
    for (int window = 0; window < options.Runs; ++window) {
        const ProcSample before = Sample(pid);
        const double t0 = WallSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(options.Seconds));
        const ProcSample after = Sample(pid);
        if (!before.Alive || !after.Alive) break;
        share.push_back((after.CpuSeconds - before.CpuSeconds) / (WallSeconds() - t0) * 100);
    }
    Stop(pid);
    Note(
        "idle, copy window visible: Korvane's Qt windows (Form1, tray icon, the copy window shown) and the 100 ms "
        "poll timer, Qt offscreen, no device backend; " +
        std::to_string(options.Runs) + " windows of " + std::to_string(options.Seconds) + " s after start-up");
    if (share.empty()) {
        ReportCheck("idle, copy window visible: program running", "alive", "exited", false);
        return;
    }
    Report("idle, copy window visible: CPU share of one core", Goal::AtMost, 0.3, "%", share, 3);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == korvane::bench::kCopyWindow)
        return korvane::bench::CopyWindowChild(argc, argv);
    using namespace korvane;
    if (argc > 1 && std::string(argv[1]) == bench::kNativePoll) {
        // The child of NativePollTick: /sys is the testbed's already.
        argv[1] = argv[0];
        bench::PollTick(bench::ParseOptions(argc - 1, argv + 1, 1), bench::kMounted);
        return 0;
    }
    umock::EnsureUmockdevPreload(argc, argv);
    bench::Options options = bench::ParseOptions(argc, argv, 3);
    if (options.Quick) options.Seconds = std::min(options.Seconds, 15);
    // The testbed comes first: the udev and libusb of this process and of
    // the program started from it see only the fake bus.
    umock::Testbed testbed;
    bench::AddDevices(testbed, options.Devices);
    gchar* sysDir = umockdev_testbed_get_sys_dir(testbed.Get());
    const std::string sys = sysDir;
    g_free(sysDir);
    const bool all = options.Only.empty();
    if (all || options.Only == "poll") {
        bench::PollTick(options, bench::kPreload);
        bench::NativePollTick(sys, argc, argv);
    }
    if (all || options.Only == "copywindow") {
        bench::Options copy = options;
        copy.Seconds = std::max(5, options.Seconds / 3);
        bench::ScratchFolder folder(bench::ScratchBase(options));
        bench::CopyWindowVisible(copy, folder.Root());
    }
    if (all || options.Only == "program") {
        {
            bench::ScratchFolder folder(bench::ScratchBase(options));
            bench::IdleProgram(options, folder.Root(), sys, bench::kMounted);
        }
        // Under the preload the figure is the harness's more than the
        // program's: shorter windows show it well enough.
        bench::Options preload = options;
        preload.Seconds = std::max(5, options.Seconds / 3);
        bench::ScratchFolder folder(bench::ScratchBase(options));
        bench::IdleProgram(preload, folder.Root(), {}, bench::kPreload);
    }
    return 0;
}
