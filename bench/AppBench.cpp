// Korvane's main window against the emulated phone on the in-process bus,
// with the real Linux files, drive letters and inotify notifier:
//   - the mirror build of a phone with 10,000 files in 1,000 folders (2 GB),
//     the phone answering at once and the clock never pausing;
//   - the upload of a 10 MiB file with the real clock, the phone answering
//     at once, so the transport's 1 ms pause per command is the bound;
//   - the longest time the message loop waits during a 3,000-file listing
//     and during a command the phone never answers;
//   - the download of a 10 MiB file into a local file by the phone item, on
//     the same terms and against the same bound.
#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ListingStorage.h"
#include "emulator/EmulatedBus.h"
#include "files/ItemFiles.h"
#include "p2k/MotoP2KMode.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PosixFileSystem.h"
#include "tests/app/AppWorld.h"

namespace korvane::bench {
namespace {

constexpr double kMB = 1e6;

using World = testing::AppWorld;

// Korvane in the app tests' world, with the real inotify notifier at its
// usual settle time, in a scratch folder; the clock is the world's fake one
// unless one is given. Started, with the phone answering at once.
World::Setup WorldSetup(const Options& options, IClock* clock) {
    World::Setup setup;
    setup.Shell = World::ShellKind::Inotify;
    setup.SettleMs = InotifyShellNotifications::kDefaultSettleMs;
    setup.Base = ScratchBase(options);
    setup.Prefix = "korvane-bench";
    setup.Clock = clock;
    setup.KeepP2KDebug = false;
    return setup;
}

void StartInstant(World& world) {
    world.Bus.TransferCostMs = 0;
    world.Start();
}

// A placeholder starts with its own drive-letter path and ends with CR LF;
// the sparse filler between must not disturb either.
bool HoldsPlaceholder(const std::string& hostPath, const std::string& phoneName) {
    std::string drivePath = std::string(1, static_cast<char>('x' + (phoneName[1] - 'a'))) + ":" + phoneName.substr(2);
    std::replace(drivePath.begin(), drivePath.end(), '/', '\\');
    std::ifstream in(hostPath, std::ios::binary);
    std::string head(drivePath.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::string tail(2, '\0');
    in.seekg(-2, std::ios::end);
    in.read(tail.data(), 2);
    return in && head == drivePath && tail == "\r\n";
}

void MirrorBuild(const Options& options) {
    ListingShape shape;
    if (options.Quick) shape = {3000, 300, 600'000'000};
    World world(WorldSetup(options, nullptr));
    StartInstant(world);
    auto owned = std::make_unique<ListingStorage>(shape);
    ListingStorage& storage = *owned;
    emu::EmulatedPhone& phone = world.Bus.AddPhone(std::move(owned), emu::PhoneMode::Unplugged);

    const auto n = static_cast<double>(storage.FileCount());
    const double minRequests = std::ceil(n / 3);
    std::vector<double> wall, ownWall, cpu, requests, disk, teardown;
    bool complete = true;
    std::string firstProblem;
    for (int run = 0; run < options.Runs; ++run) {
        world.Copy->SetVisible(false);
        phone.Plug(emu::PhoneMode::P2K);
        // The arrival runs the whole build inside the device-change message.
        const double t0 = WallSeconds(), c0 = ProcessCpuSeconds(), q0 = RunQueueWaitSeconds();
        world.Windows.ProcessMessages();
        const double t1 = WallSeconds(), c1 = ProcessCpuSeconds(), q1 = RunQueueWaitSeconds();
        wall.push_back(t1 - t0);
        cpu.push_back(c1 - c0);
        ownWall.push_back(t1 - t0 - (q1 - q0));
        requests.push_back(phone.FsacRequests(emu::kFsacResults));
        disk.push_back(static_cast<double>(DiskBytes(world.Host("drives"))) / kMB);

        const std::size_t files = CountFiles(world.Host("drives"));
        const auto& sample = storage.Sample();
        const std::string samplePath = world.Host("drives" + sample.Name);
        const bool ok = world.Copy->Visible() && files == storage.FileCount() &&
                        FileSize(samplePath) == static_cast<std::int64_t>(sample.Size) + 2 &&
                        HoldsPlaceholder(samplePath, sample.Name) && world.Main->ShellNotify1->Active();
        if (!ok && complete) {
            complete = false;
            firstProblem = std::to_string(files) + " placeholders, " + samplePath + " of " +
                           std::to_string(FileSize(samplePath)) + " bytes";
        }

        phone.Unplug();
        const double t2 = WallSeconds();
        world.Windows.ProcessMessages();
        teardown.push_back(WallSeconds() - t2);
    }

    // The check of the notifier's folder list that the build makes for every
    // listed file, alone: the same calls in the same order on an empty list,
    // within one listing as in the build.
    const std::string cwd = world.Files.GetCurrentDirectoryA();
    std::vector<std::pair<std::string, char>> folders;
    for (const char* volume : {"/a/", "/b/", "/c/"}) {
        for (const auto& file : storage.Search(volume, "*")) {
            std::string rel = file.Name.substr(3, file.Name.rfind('/') - 3);
            std::replace(rel.begin(), rel.end(), '/', '\\');
            folders.push_back({cwd + "\\drives\\" + volume[1] + "\\" + rel, volume[1]});
        }
    }
    std::vector<double> checks;
    for (int run = 0; run < std::min(options.Runs, 3); ++run) {
        world.Main->ShellNotify1->PathList().clear();
        const double t0 = ThreadCpuSeconds();
        world.Main->Build().BeginWatchedFolders();
        for (const auto& [path, volume] : folders) world.Main->Build().AddWatchedFolder(path, volume);
        world.Main->Build().EndWatchedFolders();
        checks.push_back(ThreadCpuSeconds() - t0);
    }
    world.Main->ShellNotify1->PathList().clear();

    char shapeText[160];
    std::snprintf(shapeText, sizeof shapeText, "%zu files in %zu folders, %.2f GB", storage.FileCount(),
                  storage.Folders().size(), static_cast<double>(storage.TotalBytes()) / 1e9);
    Note(std::string("mirror build (in-process bus): ") + shapeText + ", TransferCostMs 0, fake clock");
    ReportCheck("mirror build: placeholders written", std::to_string(storage.FileCount()) + " of Size + 2 bytes",
                complete ? "all" : firstProblem, complete);
    const double target = options.Quick ? 0.6 : 2.0;
    Report("mirror build: host time", Goal::AtMost, target, "s", wall, 3);
    Report("mirror build: host time less run-queue wait", Goal::AtMost, target, "s", ownWall, 3);
    Report("mirror build: CPU time", Goal::Info, 0, "s", cpu, 3);
    // One request per volume may come back short of three entries.
    Report("mirror build: result requests", Goal::AtMost, minRequests + 3, "", requests, 0);
    Report("mirror build: disk used by the mirror", Goal::AtMost, options.Quick ? 30 : 100, "MB", disk, 1);
    Report("mirror build: CPU of the folder-list checks alone", Goal::Info, 0, "s", checks, 3);
    Report("mirror teardown: host time", Goal::Info, 0, "s", teardown, 3);
}

// The longest time the program went without letting its messages run while
// it mirrored a phone, in ms of the real clock: a turn is every call of
// ProcessMessages, the build's first and last moments included.
class TurnGaps {
public:
    explicit TurnGaps(World& world) : FWorld(world) {
        FWorld.Windows.OnTurn = [this] { Turn(); };
    }
    ~TurnGaps() { FWorld.Windows.OnTurn = nullptr; }
    void Start() {
        FLast = WallSeconds();
        FLongest = 0;
        FTurns = 0;
    }
    void Turn() {
        const double now = WallSeconds();
        FLongest = std::max(FLongest, now - FLast);
        FLast = now;
        ++FTurns;
    }
    double LongestMs() const { return FLongest * 1000; }
    int Turns() const { return FTurns; }

private:
    World& FWorld;
    double FLast = 0;
    double FLongest = 0;
    int FTurns = 0;
};

// The program stays alive while the phone lists: the message loop turns
// between listing batches (a 3,000-file listing, the phone answering at
// once) and between the status polls of a command the phone never answers
// (the search of /a, waited for until the poll deadline of 2 s).
void LoopDuringListing(const Options& options) {
    LinuxClock clock;
    World world(WorldSetup(options, &clock));
    StartInstant(world);
    auto owned = std::make_unique<ListingStorage>(ListingShape{3000, 300, 600'000'000});
    emu::EmulatedPhone& phone = world.Bus.AddPhone(std::move(owned), emu::PhoneMode::Unplugged);
    TurnGaps gaps(world);

    std::vector<double> listing, stalled, listingTurns;
    bool listed = true, stalledEnded = true;
    const int runs = std::min(options.Runs, 3);
    for (int run = 0; run < runs; ++run) {
        world.Copy->SetVisible(false);
        phone.Faults() = {};
        phone.Plug(emu::PhoneMode::P2K);
        const std::size_t boxes = world.App.Boxes.Boxes.size();
        gaps.Start();
        world.Windows.ProcessMessages();
        gaps.Turn();
        listing.push_back(gaps.LongestMs());
        listingTurns.push_back(gaps.Turns());
        listed = listed && world.App.Boxes.Boxes.size() == boxes + 1 && world.Main->ShellNotify1->Active();
        phone.Unplug();
        world.Windows.ProcessMessages();

        phone.Faults().StallCommandNumber = 2;
        phone.Plug(emu::PhoneMode::P2K);
        gaps.Start();
        world.Windows.ProcessMessages();
        gaps.Turn();
        stalled.push_back(gaps.LongestMs());
        stalledEnded = stalledEnded && !world.Main->Building();
        phone.Unplug();
        world.Windows.ProcessMessages();
    }

    Note(
        "message loop during a listing (in-process bus): 3000 files in 300 folders, TransferCostMs 0, real clock; "
        "and during a search the phone never answers (2 s poll deadline)");
    ReportCheck("message loop: the listings ended", "a folder list for each whole listing, no build left running",
                listed && stalledEnded ? "yes" : "no", listed && stalledEnded);
    Report("message loop: longest gap during a 3000-file listing", Goal::AtMost, 100, "ms", listing, 1);
    Report("message loop: turns during a 3000-file listing", Goal::Info, 0, "", listingTurns, 0);
    Report("message loop: longest gap during a stalled command", Goal::AtMost, 100, "ms", stalled, 1);
}

struct Pause {
    double SleptMs = 0;
    double CpuUs = 0;
};

// How long the 1 ms pause of the transport really takes on this machine,
// and what it costs the processor (the sleep and the wake-up).
Pause MeasurePause(IClock& clock) {
    constexpr int kPauses = 500;
    const double t0 = WallSeconds(), c0 = ThreadCpuSeconds();
    for (int i = 0; i < kPauses; ++i) clock.Sleep(1);
    return {(WallSeconds() - t0) * 1000 / kPauses, (ThreadCpuSeconds() - c0) * 1e6 / kPauses};
}

// The same with the thread's timer slack at the default 50 us: what the
// pause takes when nothing asks for less (the Linux clock does).
Pause MeasureDefaultSlackPause(IClock& clock) {
    const int before = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ::prctl(PR_SET_TIMERSLACK, 50'000UL, 0UL, 0UL, 0UL);
    const Pause pause = MeasurePause(clock);
    // Back to what the clock set: the upload that follows must run with it.
    if (before > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0UL, 0UL, 0UL);
    return pause;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

void Upload(const Options& options) {
    const std::size_t size = options.Quick ? (2u << 20) : (10u << 20);
    const double blocks = std::ceil(static_cast<double>(size) / 1024);
    LinuxClock clock;
    World world(WorldSetup(options, &clock));
    StartInstant(world);
    auto owned = std::make_unique<ListingStorage>(ListingShape{3, 1, 3000});
    ListingStorage& storage = *owned;
    emu::EmulatedPhone& phone = world.Bus.AddPhone(std::move(owned), emu::PhoneMode::Unplugged);
    phone.Plug(emu::PhoneMode::P2K);
    world.Windows.ProcessMessages();  // a small mirror, so x: leads to drives/a

    const std::vector<std::uint8_t> content = RandomBytes(size);

    std::vector<double> rate, ownRate, cpuPerBlock, queuePerBlock, seconds, pause, pauseCpu, loosePause;
    bool intact = true;
    for (int run = 0; run < options.Runs; ++run) {
        const Pause p = MeasurePause(clock);
        pause.push_back(p.SleptMs);
        pauseCpu.push_back(p.CpuUs);
        loosePause.push_back(MeasureDefaultSlackPause(clock).SleptMs);
        world.App.CopyWindow->Steps.clear();
        // Each run sends a file new to the phone: one the mirror knows there
        // would be a replace, which sends the file twice to keep the old one.
        const std::string name = "upload" + std::to_string(run) + ".bin";
        std::ofstream(world.Host("drives/a/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        const double t0 = WallSeconds(), c0 = ProcessCpuSeconds(), q0 = RunQueueWaitSeconds();
        // What the notifier raises for a file copied to x:\upload.bin.
        world.Main->ShellNotify1Notify(*world.Main->ShellNotify1, neCreate, "x:\\" + name, "");
        const double t1 = WallSeconds(), c1 = ProcessCpuSeconds(), q1 = RunQueueWaitSeconds();
        queuePerBlock.push_back((q1 - q0) / blocks * 1e6);
        ownRate.push_back(blocks / ((t1 - t0 - (q1 - q0)) * 1000));
        seconds.push_back(t1 - t0);
        rate.push_back(blocks / ((t1 - t0) * 1000));
        cpuPerBlock.push_back((c1 - c0) / blocks * 1e6);
        const auto stored = storage.Read("/a/" + name);
        intact = intact && stored && *stored == content &&
                 world.App.CopyWindow->Steps.size() == static_cast<std::size_t>(blocks);
    }

    const double medianPause = Median(pause);
    Note("upload (in-process bus): " + std::to_string(size >> 20) +
         " MiB in blocks of 1024, real clock, phone "
         "answering at once; one command per block, each with the transport's 1 ms pause");
    ReportCheck("upload: file on the phone", "identical, one progress call per block", intact ? "identical" : "differs",
                intact);
    Report("upload: time", Goal::Info, 0, "s", seconds, 2);
    Report("upload: blocks per ms", Goal::AtLeast, 0.9, "", rate, 3);
    Report("upload: blocks per ms less run-queue wait", Goal::AtLeast, 0.9, "", ownRate, 3);
    Report("upload: CPU per block", Goal::Info, 0, "us", cpuPerBlock, 1);
    Report("upload: run-queue wait per block", Goal::Info, 0, "us", queuePerBlock, 1);
    Report("upload: the 1 ms pause as slept", Goal::Info, 0, "ms", pause, 3);
    Report("upload: CPU of one pause (sleep and wake-up)", Goal::Info, 0, "us", pauseCpu, 1);
    Report("upload: the 1 ms pause with the default timer slack (50 us)", Goal::Info, 0, "ms", loosePause, 3);
    Note("upload: the pause alone bounds the rate at " + std::to_string(1 / medianPause).substr(0, 5) +
         " blocks per ms on this machine");
}

void Download(const Options& options) {
    const std::size_t size = options.Quick ? (2u << 20) : (10u << 20);
    const double blocks = std::ceil(static_cast<double>(size) / 1024);
    LinuxClock clock;
    ScratchFolder folder(ScratchBase(options));
    QueuedMessageWindows windows;
    emu::EmulatedBus bus(&windows, &clock);
    bus.TransferCostMs = 0;  // the phone answers at once
    PosixFileSystem files(nullptr);
    const std::vector<std::uint8_t> content = RandomBytes(size);
    auto storage = emu::MakeMemoryStorage();
    storage->Write("/a/download.bin", content);
    emu::EmulatedPhone& phone = bus.AddPhone(std::move(storage), emu::PhoneMode::Unplugged);
    TMotoP2KMode component(bus, windows, bus, clock, &files);
    phone.Plug(emu::PhoneMode::P2K);
    windows.ProcessMessages();
    const auto item = component.DeviceList().First();
    const bool ready = item && item->Open();
    const std::string host = folder.Root() + "/download.bin";
    const std::string target = HostToSystemPath(host);

    std::vector<double> rate, ownRate, cpuPerBlock, queuePerBlock, seconds;
    bool intact = ready;
    for (int run = 0; intact && run < options.Runs; ++run) {
        std::remove(host.c_str());
        int progressCalls = 0;
        const double t0 = WallSeconds(), c0 = ProcessCpuSeconds(), q0 = RunQueueWaitSeconds();
        // As a copy from the phone does it: look the file up, then take it down.
        files::ItemFiles door(item);
        const files::LookUpResult found = files::LookUp(door, "/a/download.bin");
        const std::optional<TP2KFile> file =
            found.File ? std::optional<TP2KFile>(TP2KFile{found.File->Size, found.File->Attributes, found.File->Path})
                       : std::nullopt;
        const bool ok = file && item->DownloadFile(*file, target, 1024, [&](std::int32_t, std::int32_t) {
            ++progressCalls;
            return true;
        });
        const double t1 = WallSeconds(), c1 = ProcessCpuSeconds(), q1 = RunQueueWaitSeconds();
        queuePerBlock.push_back((q1 - q0) / blocks * 1e6);
        ownRate.push_back(blocks / ((t1 - t0 - (q1 - q0)) * 1000));
        seconds.push_back(t1 - t0);
        rate.push_back(blocks / ((t1 - t0) * 1000));
        cpuPerBlock.push_back((c1 - c0) / blocks * 1e6);
        std::ifstream in(host, std::ios::binary);
        const std::vector<std::uint8_t> local((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        intact = intact && ok && local == content && progressCalls == static_cast<int>(blocks);
    }

    Note("download (in-process bus): " + std::to_string(size >> 20) +
         " MiB in blocks of 1024 into a local file, real clock, phone answering at once; one command per block, "
         "each with the transport's 1 ms pause");
    ReportCheck("download: local file", "identical, one progress call per block", intact ? "identical" : "differs",
                intact);
    Report("download: time", Goal::Info, 0, "s", seconds, 2);
    Report("download: blocks per ms", Goal::AtLeast, 0.9, "", rate, 3);
    Report("download: blocks per ms less run-queue wait", Goal::AtLeast, 0.9, "", ownRate, 3);
    Report("download: CPU per block", Goal::Info, 0, "us", cpuPerBlock, 1);
    Report("download: run-queue wait per block", Goal::Info, 0, "us", queuePerBlock, 1);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    const Options options = ParseOptions(argc, argv, 5);
    if (options.Only.empty() || options.Only == "mirror") MirrorBuild(options);
    if (options.Only.empty() || options.Only == "loop") LoopDuringListing(options);
    Options upload = options;
    upload.Runs = std::min(options.Runs, 3);
    if (options.Only.empty() || options.Only == "upload") Upload(upload);
    if (options.Only.empty() || options.Only == "download") Download(upload);
    return 0;
}
