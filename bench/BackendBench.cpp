// The mirror build and the upload through the real Linux backend: udev
// enumeration and monitor, libusb on the phone's usbfs node, inotify, POSIX
// files, on a umockdev fake bus whose usbfs ioctls the emulated phone
// answers at once. The program's main window runs on top, as in the program.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ListingStorage.h"
#include "PhoneTestbed.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/Platform.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LibusbDeviceIo.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"

namespace fs = std::filesystem;

namespace korvane::bench {
namespace {

constexpr double kMB = 1e6;

// The real clock for the upload; for the mirror build a clock whose pauses
// do not wait, as the figure is defined.
class SwitchableClock : public IClock {
public:
    // Off during the mirror builds; Run turns it on before the upload, whose rate is measured with
    // real pauses.
    bool Pauses = false;
    std::uint32_t GetTickCount() override { return FReal.GetTickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        // Counted whether or not the pause really waits.
        ++FPauses;
        if (Pauses) FReal.Sleep(milliseconds);
    }
    std::uint64_t PauseCount() const { return FPauses; }

private:
    LinuxClock FReal;
    std::uint64_t FPauses = 0;
};

// The program's two forms on the Linux backend, with the emulated phone behind it. Members are
// constructed in declaration order, and the initialisers depend on it: Bed takes Testbed and
// Phone, Dos needs Folder's root, Files and Shell take the address of Dos, and Services gathers
// the backends. Moving a member above one it uses would hand over an object not yet constructed.
struct World {
    // The testbed exists before any udev or libusb context.
    World(const Options& options, std::unique_ptr<emu::IPhoneStorage> storage)
        : Phone(std::move(storage), emu::PhoneMode::Unplugged),
          Bed(Testbed, Phone),
          Folder(ScratchBase(options)),
          Monitor(Windows),
          Dos(Folder.Root() + "/dos"),
          Files(&Dos),
          Shell(Windows, &Dos),
          Services(Platform{Clock, Enumeration, Windows, Io, Serial, Dos, Shell, Files}) {
        Phone.SetSwitchDelayMs(0);
        Main = std::make_unique<TForm1>(App, Services);
        Copy = std::make_unique<TForm2>(App);
    }
    ~World() {
        // The forms go first, Copy before Main, while the App and Services they were built on
        // still exist.
        Copy.reset();
        Main.reset();
    }
    std::string Host(const std::string& relative) const { return Folder.Root() + "/" + relative; }

    // Alternates between running queued messages and polling the udev monitor until done() holds.
    // The condition is tested before the deadline, so work that finishes in the last turn still
    // counts as success. The limit is looked at only between turns: a long ProcessMessages call is
    // not cut short by it.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const double deadline = WallSeconds() + static_cast<double>(limit.count());
        const EventSource sources[] = {Monitor.Source()};
        for (;;) {
            Windows.ProcessMessages();
            if (done()) return true;
            if (WallSeconds() >= deadline) return false;
            PollEventSources(sources, 20);
        }
    }

    umock::Testbed Testbed;
    emu::EmulatedPhone Phone;
    umock::PhoneOnTestbed Bed;
    ScratchFolder Folder;
    QueuedMessageWindows Windows;
    SwitchableClock Clock;
    UdevEnumeration Enumeration;
    LibusbDeviceIo Io;
    TermiosSerialPort Serial;
    UdevMonitor Monitor;
    SymlinkDosDevices Dos;
    PosixFileSystem Files;
    InotifyShellNotifications Shell;
    Platform Services;
    NullApplication App;
    std::unique_ptr<TForm1> Main;
    std::unique_ptr<TForm2> Copy;
};

// Plugs the phone and runs the loop until the build has ended; seconds taken.
double PlugAndBuild(World& world) {
    // Cleared first, since the copy window becoming visible is the sign that a build has ended; a
    // flag left over from the previous run would end the wait at once.
    world.App.CopyVisible = false;
    const double t0 = WallSeconds();
    world.Phone.Plug(emu::PhoneMode::P2K);
    world.Bed.Sync();
    // Minus one marks a build that did not end within 300 seconds; it can't be mistaken for a
    // duration.
    if (!world.PumpUntil([&] { return world.App.CopyVisible; }, std::chrono::seconds(300))) return -1;
    return WallSeconds() - t0;
}

// Waits for the mirror's drives/a to disappear, for at most 60 seconds, so that the next build
// does not start on top of the old mirror.
void Unplug(World& world) {
    world.Phone.Unplug();
    world.Bed.Sync();
    world.PumpUntil([&] { return !fs::exists(world.Host("drives/a")); }, std::chrono::seconds(60));
}

void Run(const Options& options) {
    ListingShape shape;
    if (options.Quick) shape = {3000, 300, 600'000'000};
    auto owned = std::make_unique<ListingStorage>(shape);
    ListingStorage& storage = *owned;
    World world(options, std::move(owned));
    if (!world.Monitor.Valid()) {
        ReportCheck("backend: udev monitor", "valid", "udev cannot be reached", false);
        return;
    }

    const auto n = static_cast<double>(storage.FileCount());
    std::vector<double> wall, cpu, mainCpu, requests, disk, commands;
    bool complete = true;
    const int buildRuns = std::min(options.Runs, 3);
    for (int run = 0; run < buildRuns; ++run) {
        const double c0 = ProcessCpuSeconds(), m0 = ThreadCpuSeconds();
        const double seconds = PlugAndBuild(world);
        if (seconds < 0) {
            complete = false;
            break;
        }
        wall.push_back(seconds);
        cpu.push_back(ProcessCpuSeconds() - c0);
        mainCpu.push_back(ThreadCpuSeconds() - m0);
        requests.push_back(world.Phone.FsacRequests(emu::kFsacResults));
        commands.push_back(world.Phone.CommandsReceived());
        disk.push_back(static_cast<double>(DiskBytes(world.Host("drives"))) / kMB);
        complete = complete && CountFiles(world.Host("drives")) == storage.FileCount();
        if (run + 1 < buildRuns) Unplug(world);
    }

    char shapeText[200];
    std::snprintf(shapeText, sizeof shapeText,
                  "backend (libusb, udev, inotify under umockdev): %zu files in %zu folders, %.2f GB; pauses do not "
                  "wait during the build",
                  storage.FileCount(), storage.Folders().size(), static_cast<double>(storage.TotalBytes()) / 1e9);
    Note(shapeText);
    ReportCheck("backend mirror build: placeholders written", std::to_string(storage.FileCount()),
                complete ? "all" : "incomplete", complete);
    if (wall.empty()) return;
    Report("backend mirror build: host time", Goal::AtMost, options.Quick ? 0.6 : 2.0, "s", wall, 3);
    Report("backend mirror build: CPU time (with the umockdev worker)", Goal::Info, 0, "s", cpu, 3);
    Report("backend mirror build: CPU time, program thread only", Goal::Info, 0, "s", mainCpu, 3);
    Report("backend mirror build: result requests", Goal::AtMost, std::ceil(n / 3) + 3, "", requests, 0);
    Report("backend mirror build: disk used by the mirror", Goal::AtMost, options.Quick ? 30 : 100, "MB", disk, 1);
    Note("backend mirror build: " + std::to_string(static_cast<long>(Median(commands))) +
         " commands; with the transport's real 1 ms pause after each, the build cannot take less than " +
         std::to_string(Median(commands) / 1000).substr(0, 4) + " s");

    // The upload, into the mirror just built, with the real clock.
    const std::size_t size = options.Quick ? (2u << 20) : (10u << 20);
    const double blocks = std::ceil(static_cast<double>(size) / 1024);
    std::vector<std::uint8_t> content(size);
    std::mt19937 random(5);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    world.Clock.Pauses = true;
    std::vector<double> rate, cpuPerBlock, mainCpuPerBlock, seconds;
    bool intact = true;
    for (int run = 0; run < std::min(options.Runs, 3); ++run) {
        // Each run sends a file new to the phone: one the mirror knows there
        // would be a replace, which sends the file twice to keep the old one.
        const std::string name = "upload" + std::to_string(run) + ".bin";
        std::ofstream(world.Host("drives/a/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        world.App.ProgressCalls = 0;
        const double t0 = WallSeconds(), c0 = ProcessCpuSeconds(), m0 = ThreadCpuSeconds();
        world.Main->ShellNotify1Notify(*world.Main->ShellNotify1, neCreate, "x:\\" + name, "");
        const double t1 = WallSeconds(), c1 = ProcessCpuSeconds(), m1 = ThreadCpuSeconds();
        seconds.push_back(t1 - t0);
        rate.push_back(blocks / ((t1 - t0) * 1000));
        cpuPerBlock.push_back((c1 - c0) / blocks * 1e6);
        mainCpuPerBlock.push_back((m1 - m0) / blocks * 1e6);
        const auto stored = storage.Read("/a/" + name);
        intact = intact && stored && *stored == content && world.App.ProgressCalls == static_cast<int>(blocks);
    }
    Note("backend upload: " + std::to_string(size >> 20) + " MiB in blocks of 1024, real clock");
    ReportCheck("backend upload: file on the phone", "identical", intact ? "identical" : "differs", intact);
    Report("backend upload: time", Goal::Info, 0, "s", seconds, 2);
    Report("backend upload: blocks per ms", Goal::AtLeast, 0.9, "", rate, 3);
    Report("backend upload: CPU per block (with the umockdev worker)", Goal::Info, 0, "us", cpuPerBlock, 1);
    Report("backend upload: CPU per block, program thread only", Goal::Info, 0, "us", mainCpuPerBlock, 1);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    // Has to come before Run, which creates the testbed: umockdev redirects device access through
    // a preloaded library.
    korvane::umock::EnsureUmockdevPreload(argc, argv);
    korvane::bench::Run(korvane::bench::ParseOptions(argc, argv, 3));
    return 0;
}
