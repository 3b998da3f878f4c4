// The mounted phone through the kernel's FUSE: the mount's code (the same
// binding and logic as korvane-mount) served on a thread of this process
// over the instant in-process emulated phone with the real clock (the
// transport's 1 ms pause after every command), and ordinary programs (cat,
// cp, ls, du) run against it.
//
// Figures: cat of a 10 MiB file and cp of a 10 MiB file into the mount in
// blocks per ms against the bound of one 1 KiB block per 1 ms pause; ls -R
// and du -s of 10,000 files in 1,000 folders beyond the listing commands;
// the resident memory with those 10,000 entries kept; cat of a 10 MiB file
// through the desktop program's served files (FuseServedFiles on a loop that
// turns as the program's does) and the longest time that loop went without
// a turn meanwhile; a 10 MiB upload through the mirror beside a 10 MiB read
// through the served files against the two alone.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ListingStorage.h"
#include "emulator/EmulatedBus.h"
#include "files/PhoneSession.h"
#include "files/Transfers.h"
#include "mount/PhoneFileSystem.h"
#include "mount/linux/FileSpoolStore.h"
#include "mount/linux/FuseBinding.h"
#include "mount/linux/FuseServedFiles.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/MemoryStreams.h"
#include "platform/linux/LinuxClock.h"

extern char** environ;

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;
using files::PhoneSession;
using mount::PhoneEntry;

// Times the phone's listings, so a figure can leave them out.
class TimedListing : public mount::IPhoneFiles {
public:
    explicit TimedListing(mount::IPhoneFiles& inner) : FInner(inner) {}
    double ListSeconds = 0;
    int Listings = 0;

    bool Ready() override { return FInner.Ready(); }
    std::uint32_t Connection() const override { return FInner.Connection(); }
    std::string LastProblem() const override { return FInner.LastProblem(); }
    TP2KStatus LastStatus() const override { return FInner.LastStatus(); }
    std::optional<std::vector<std::string>> Volumes() override { return FInner.Volumes(); }
    bool Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) override {
        const double start = WallSeconds();
        const bool ok = FInner.Search(pattern, each);
        ListSeconds += WallSeconds() - start;
        ++Listings;
        return ok;
    }
    bool OpenRead(const std::string& p, std::uint16_t a) override { return FInner.OpenRead(p, a); }
    bool OpenWrite(const std::string& p) override { return FInner.OpenWrite(p); }
    bool Seek(std::uint32_t o) override { return FInner.Seek(o); }
    std::int32_t Read(std::span<std::uint8_t> b) override { return FInner.Read(b); }
    bool Write(std::span<const std::uint8_t> b) override { return FInner.Write(b); }
    bool Close() override { return FInner.Close(); }
    bool WriteFile(const std::string& p, IInputStream& s, const TP2KProgressCallback& c,
                   TP2KTransferReport& r) override {
        return FInner.WriteFile(p, s, c, r);
    }
    bool ReadFile(const PhoneEntry& f, IOutputStream& t, const TP2KProgressCallback& c,
                  TP2KTransferReport& r) override {
        return FInner.ReadFile(f, t, c, r);
    }
    bool Delete(const std::string& p) override { return FInner.Delete(p); }
    bool MakeFolder(const std::string& p) override { return FInner.MakeFolder(p); }
    bool RemoveFolder(const std::string& p) override { return FInner.RemoveFolder(p); }
    std::optional<std::uint32_t> FreeSpace(const std::string& v) override { return FInner.FreeSpace(v); }

private:
    mount::IPhoneFiles& FInner;
};

// The large listing with a free space to tell, as a phone has.
class ListingWithSpace : public ListingStorage {
public:
    using ListingStorage::ListingStorage;
    std::optional<std::uint32_t> FreeSpace(const std::string&) override { return 64u << 20; }
};

// One emulated phone mounted at <scratch>/mnt, served on its own thread.
class MountedPhone {
public:
    MountedPhone(std::unique_ptr<emu::IPhoneStorage> storage, const std::string& scratch)
        : FMountPoint(scratch + "/mnt"), FPhone(&FBus.AddPhone(std::move(storage))), FSpools(scratch) {
        fs::create_directories(FMountPoint);
        std::string error;
        FMount = mount::FuseMount::Start(FFiles, FMountPoint, false, error);
        if (!FMount) {
            std::fprintf(stderr, "bench_mount: %s\n", error.c_str());
            return;
        }
        FServer = std::thread([this] {
            // The pauses are slept on this thread: its timer slack as the
            // program's one thread has it.
            LinuxClock slack;
            FMount->Serve(-1, {});
        });
    }
    ~MountedPhone() {
        if (FServer.joinable()) {
            Run({"fusermount3", "-u", FMountPoint});
            FServer.join();
        }
        FMount.reset();
    }
    bool Ok() const { return FMount != nullptr; }
    const std::string& MountPoint() const { return FMountPoint; }
    emu::EmulatedPhone& Phone() { return *FPhone; }
    TimedListing& Listing() { return FTimed; }

    // Runs a program (no shell), its output discarded; its exit status.
    static int Run(std::vector<std::string> args, const std::string& output = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

private:
    std::string FMountPoint;
    QueuedMessageWindows FWindows;
    emu::EmulatedBus FBus{&FWindows, nullptr};
    // On the bus before the P2K component is made, as a phone present at start.
    emu::EmulatedPhone* FPhone;
    LinuxClock FClock;
    TMotoP2KMode FComponent{FBus, FWindows, FBus, FClock};
    PhoneSession FPhoneFiles{FComponent, [this] { FWindows.ProcessMessages(); }};
    TimedListing FTimed{FPhoneFiles};
    mount::FileSpoolStore FSpools;
    mount::PhoneFileSystem FFiles{FTimed, FClock, FSpools};
    std::unique_ptr<mount::FuseMount> FMount;
    std::thread FServer;
};

double ResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The bytes a run sends: MiB of them, other in every run.
std::vector<std::uint8_t> RunContent(std::size_t mib, int run) {
    std::vector<std::uint8_t> content(mib << 20);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 + run);
    return content;
}

void Transfers(const Options& options) {
    const std::size_t mib = options.Quick ? 2 : 10;
    const double blocks = static_cast<double>(mib * 1024);
    std::vector<double> catRate, cpRate;
    for (int run = 0; run < options.Runs; ++run) {
        ScratchFolder scratch(ScratchBase(options));
        const std::vector<std::uint8_t> content = RunContent(mib, run);
        auto storage = emu::MakeMemoryStorage();
        storage->Write("/a/big.bin", content);
        const std::string local = scratch.Root() + "/in.bin";
        std::ofstream(local, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        MountedPhone phone(std::move(storage), scratch.Root());
        if (!phone.Ok()) return;
        // The volume's listing first, so the figure is the transfer alone.
        MountedPhone::Run({"ls", phone.MountPoint() + "/a"});

        double start = WallSeconds();
        const int catStatus = MountedPhone::Run({"cat", phone.MountPoint() + "/a/big.bin"});
        const double catMs = (WallSeconds() - start) * 1000;
        start = WallSeconds();
        const int cpStatus = MountedPhone::Run({"cp", local, phone.MountPoint() + "/a/in.bin"});
        const double cpMs = (WallSeconds() - start) * 1000;
        const auto written = phone.Phone().Storage().Read("/a/in.bin");
        if (catStatus != 0 || cpStatus != 0 || !written || *written != content) {
            std::fprintf(stderr, "bench_mount: a transfer failed (cat %d, cp %d)\n", catStatus, cpStatus);
            return;
        }
        catRate.push_back(blocks / catMs);
        cpRate.push_back(blocks / cpMs);
    }
    Report("mount: cat of " + std::to_string(mib) + " MiB, blocks per ms (real clock, instant phone)", Goal::AtLeast,
           0.85, "", catRate, 3);
    Report("mount: cp of " + std::to_string(mib) + " MiB into the mount, blocks per ms", Goal::AtLeast, 0.85, "",
           cpRate, 3);
}

// The phone's files as the desktop program serves them: FuseServedFiles on a
// loop of one thread that polls the session's descriptor and runs the work
// put off to it after each turn, as the program's event loop does. Work from
// another thread (the mirror's upload) is handed in through a pipe the loop
// watches, as the program's other events arrive. The longest time the loop
// spends between two turns while measuring is what the program's windows
// would wait.
class ServedLoop {
public:
    ServedLoop(std::unique_ptr<emu::IPhoneStorage> storage, const std::string& runtimeFolder) {
        // The served place follows the runtime folder, as in the program.
        ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        FPlace = mount::FuseServedFiles::DefaultPlace();
        if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
        FThread = std::thread([this, phone = std::move(storage)]() mutable { Loop(std::move(phone)); });
        while (!FReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServedLoop() {
        FStop = true;
        Wake();
        if (FThread.joinable()) FThread.join();
        for (int fd : FWake)
            if (fd >= 0) ::close(fd);
    }
    ServedLoop(const ServedLoop&) = delete;
    ServedLoop& operator=(const ServedLoop&) = delete;

    bool Ok() const { return FThread.joinable() && !FFailed; }
    const std::string& Place() const { return FPlace; }
    std::atomic<bool> Measuring{false};
    double LongestMs() const { return FLongestMs; }

    // Runs work on the loop's thread at its next turn; the future tells when it ran.
    std::future<void> Post(std::function<void()> work) {
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
        std::future<void> done = task->get_future();
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FPosted.push_back([task] { (*task)(); });
        }
        Wake();
        return done;
    }

    // The mirror's upload of a file (on the loop's thread, from posted work),
    // as MirrorUploads::SendToPhone makes it: the served requests wait while
    // it holds the phone's lease, and the phone's waits let the loop turn.
    bool MirrorUpload(const std::string& phonePath, const std::vector<std::uint8_t>& content) {
        fake::MemoryStream source(content);
        const auto use = FPhone->Lease().Take(this, files::PhoneLease::Purpose::Change);
        if (!use) return false;
        const files::TransferResult result = files::PutFile(*FPhone, source, phonePath, {});
        return result.Ok() && FBus->Phone(0).Storage().Read(phonePath) == content;
    }

private:
    void Wake() {
        const char byte = 1;
        if (FWake[1] >= 0) {
            [[maybe_unused]] const ssize_t put = ::write(FWake[1], &byte, 1);
        }
    }

    void Loop(std::unique_ptr<emu::IPhoneStorage> storage) {
        QueuedMessageWindows windows;
        emu::EmulatedBus bus{&windows, nullptr};
        bus.AddPhone(std::move(storage));
        LinuxClock clock;
        TMotoP2KMode component{bus, windows, bus, clock};
        PhoneSession phone{component, [&windows] { windows.ProcessMessages(); }};
        std::vector<std::function<void()>> later;
        int watched = -1;
        std::function<void()> onReadable;
        mount::HostLoop hooks;
        hooks.Watch = [&](int fd, std::function<void()> handler) {
            watched = fd;
            onReadable = std::move(handler);
        };
        hooks.Unwatch = [&](int) { watched = -1; };
        hooks.Later = [&](std::function<void()> work) { later.push_back(std::move(work)); };
        mount::FuseServedFiles served(
            clock, hooks, [](const std::string& text) { std::fprintf(stderr, "bench_mount: %s\n", text.c_str()); });
        if (!phone.Ready() ||
            !served.Start(std::shared_ptr<files::IPhoneFiles>(std::shared_ptr<void>(), &phone), "", "")) {
            FFailed = true;
            FReady = true;
            return;
        }
        FBus = &bus;
        FPhone = &phone;
        FServed = &served;
        FReady = true;
        // A turn of the loop: what the session's descriptor and the wake
        // pipe brought, then the work put off to it, once, as a zero timer runs.
        double lastTurn = WallSeconds();
        const auto turn = [&](int timeoutMs) {
            pollfd fds[2] = {{watched, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(fds, 2, later.empty() ? timeoutMs : 0) < 0) return;
            const double now = WallSeconds();
            if (Measuring) FLongestMs = std::max<double>(FLongestMs, (now - lastTurn) * 1000);
            lastTurn = now;
            if (fds[0].revents & POLLIN) onReadable();
            auto work = std::move(later);
            later.clear();
            if (fds[1].revents & POLLIN) {
                char drained[64];
                while (::read(FWake[0], drained, sizeof drained) > 0) {
                }
                const std::lock_guard<std::mutex> lock(FMutex);
                for (auto& posted : FPosted) work.push_back(std::move(posted));
                FPosted.clear();
            }
            for (auto& each : work) each();
        };
        // As in the program, the phone's waits let the loop turn, at most
        // every 50 ms.
        phone.Phone()->OnWait = [&] {
            if ((WallSeconds() - lastTurn) * 1000 >= 50) turn(0);
        };
        while (!FStop) turn(20);
        served.Stop();
        FServed = nullptr;
        FPhone = nullptr;
        FBus = nullptr;
    }

    std::string FPlace;
    int FWake[2] = {-1, -1};
    std::thread FThread;
    std::atomic<bool> FReady{false}, FStop{false}, FFailed{false};
    std::atomic<double> FLongestMs{0};
    std::mutex FMutex;
    std::vector<std::function<void()>> FPosted;
    // The loop's own, while it runs.
    emu::EmulatedBus* FBus = nullptr;
    files::IPhoneFiles* FPhone = nullptr;
    mount::FuseServedFiles* FServed = nullptr;
};

// Whether the file that cat wrote is the content.
bool SameBytes(const std::string& path, const std::vector<std::uint8_t>& content) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == content;
}

void ServedRead(const Options& options) {
    const std::size_t mib = options.Quick ? 2 : 10;
    const double blocks = static_cast<double>(mib * 1024);
    std::vector<double> rate, gap;
    for (int run = 0; run < options.Runs; ++run) {
        ScratchFolder scratch(ScratchBase(options));
        const std::vector<std::uint8_t> content = RunContent(mib, run);
        auto storage = emu::MakeMemoryStorage();
        storage->Write("/a/big.bin", content);
        ServedLoop loop(std::move(storage), scratch.Root());
        if (!loop.Ok()) return;
        const std::string copy = scratch.Root() + "/out.bin";
        // The volume's listing first, so the figures are the read's alone.
        MountedPhone::Run({"ls", loop.Place() + "/a"});
        loop.Measuring = true;
        const double start = WallSeconds();
        const int status = MountedPhone::Run({"cat", loop.Place() + "/a/big.bin"}, copy);
        const double ms = (WallSeconds() - start) * 1000;
        loop.Measuring = false;
        if (status != 0 || !SameBytes(copy, content)) {
            std::fprintf(stderr, "bench_mount: the served read failed (cat %d)\n", status);
            return;
        }
        rate.push_back(blocks / ms);
        gap.push_back(loop.LongestMs());
    }
    Report("served: cat of " + std::to_string(mib) + " MiB through the program's served files, blocks per ms",
           Goal::AtLeast, 0.85, "", rate, 3);
    Report("served: the longest time the loop goes without a turn during that read", Goal::AtMost, 100.0, "ms", gap, 1);
}

// A file uploaded through the mirror while another is read through the
// served files: the phone holds one open file, so the two take turns in the
// program's one queue. Each alone, then both at once; both byte-exact, and
// together within 1.1 times the sum of each alone (turns cost no more than
// the two transfers).
void ServedBesideUpload(const Options& options) {
    const std::size_t mib = options.Quick ? 2 : 10;
    std::vector<double> ratio, uploadAlone, readAlone, together;
    for (int run = 0; run < options.Runs; ++run) {
        ScratchFolder scratch(ScratchBase(options));
        const std::vector<std::uint8_t> readBytes = RunContent(mib, run);
        const std::vector<std::uint8_t> upBytes = RunContent(mib, run + 1);
        auto storage = emu::MakeMemoryStorage();
        storage->Write("/a/big.bin", readBytes);
        ServedLoop loop(std::move(storage), scratch.Root());
        if (!loop.Ok()) return;
        const std::string copy = scratch.Root() + "/out.bin";
        MountedPhone::Run({"ls", loop.Place() + "/a"});
        const auto upload = [&loop, &upBytes](const std::string& name) {
            bool arrived = false;
            loop.Post([&] { arrived = loop.MirrorUpload(name, upBytes); }).wait();
            return arrived;
        };

        double start = WallSeconds();
        bool ok = upload("/a/alone.bin");
        const double upMs = (WallSeconds() - start) * 1000;
        start = WallSeconds();
        ok = MountedPhone::Run({"cat", loop.Place() + "/a/big.bin"}, copy) == 0 && SameBytes(copy, readBytes) && ok;
        const double readMs = (WallSeconds() - start) * 1000;

        std::filesystem::remove(copy);
        start = WallSeconds();
        bool readOk = false;
        std::thread reader([&] { readOk = MountedPhone::Run({"cat", loop.Place() + "/a/big.bin"}, copy) == 0; });
        ok = upload("/a/beside.bin") && ok;
        reader.join();
        ok = ok && readOk;
        const double bothMs = (WallSeconds() - start) * 1000;
        if (!ok || !SameBytes(copy, readBytes)) {
            std::fprintf(stderr, "bench_mount: the upload beside the served read failed or brought other bytes\n");
            return;
        }
        uploadAlone.push_back(upMs);
        readAlone.push_back(readMs);
        together.push_back(bothMs);
        ratio.push_back(bothMs / (upMs + readMs));
    }
    Report("served: a " + std::to_string(mib) + " MiB upload through the mirror beside a " + std::to_string(mib) +
               " MiB read through the served files, together / the sum of each alone",
           Goal::AtMost, 1.1, "", ratio, 3);
    Report("served: that upload alone", Goal::Info, 0, "ms", uploadAlone, 0);
    Report("served: that read alone", Goal::Info, 0, "ms", readAlone, 0);
    Report("served: both at once, until both are whole", Goal::Info, 0, "ms", together, 0);
}

void Listing(const Options& options) {
    ListingShape shape;
    if (options.Quick) {
        shape.Files = 2000;
        shape.Folders = 200;
    }
    std::vector<double> lsBeyond, duBeyond, lsWall, rss, processRss, duCpu;
    for (int run = 0; run < options.Runs; ++run) {
        ScratchFolder scratch(ScratchBase(options));
        auto storage = std::make_unique<ListingWithSpace>(shape);
        // The emulated phone's own listing is not the mount's memory.
        const double baseline = ResidentMB();
        MountedPhone phone(std::move(storage), scratch.Root());
        if (!phone.Ok()) return;
        const std::string out = scratch.Root() + "/ls.out";
        double listed = phone.Listing().ListSeconds;
        double start = WallSeconds();
        const int lsStatus = MountedPhone::Run({"ls", "-R", phone.MountPoint()}, out);
        double wall = WallSeconds() - start;
        lsWall.push_back(wall);
        lsBeyond.push_back(wall - (phone.Listing().ListSeconds - listed));

        listed = phone.Listing().ListSeconds;
        start = WallSeconds();
        const double cpuStart = ProcessCpuSeconds();
        const int duStatus = MountedPhone::Run({"du", "-s", phone.MountPoint()});
        wall = WallSeconds() - start;
        duBeyond.push_back(wall - (phone.Listing().ListSeconds - listed));
        duCpu.push_back(ProcessCpuSeconds() - cpuStart);
        rss.push_back(ResidentMB() - baseline);
        processRss.push_back(ResidentMB());

        std::size_t lines = 0;
        std::ifstream lsOut(out);
        std::string line;
        while (std::getline(lsOut, line)) ++lines;
        if (lsStatus != 0 || duStatus != 0 || lines < static_cast<std::size_t>(shape.Files)) {
            std::fprintf(stderr, "bench_mount: ls -R (%d, %zu lines) or du -s (%d) failed\n", lsStatus, lines,
                         duStatus);
            return;
        }
    }
    const std::string n = std::to_string(shape.Files) + " files in " + std::to_string(shape.Folders) + " folders";
    Report("mount: ls -R of " + n + ", beyond the listing commands", Goal::AtMost, 1.0, "s", lsBeyond, 3);
    Report("mount: ls -R, wall time with the listing", Goal::Info, 0, "s", lsWall, 2);
    Report("mount: du -s of the same, beyond the listing commands", Goal::AtMost, 1.0, "s", duBeyond, 3);
    Report("mount: du -s, CPU time of the mount", Goal::Info, 0, "s", duCpu, 3);
    Report("mount: resident memory of the mount with the entries kept", Goal::AtMost, 30.0, "MB", rss, 1);
    Report("mount: resident memory of the whole process (emulated phone included)", Goal::Info, 0, "MB", processRss, 1);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    Options options = ParseOptions(argc, argv, 3);
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        std::fprintf(stderr, "bench_mount: /dev/fuse is missing; nothing measured\n");
        return 0;
    }
    // The listing first: the memory figures see no heap the transfers left.
    if (options.Only.empty() || options.Only == "listing") Listing(options);
    if (options.Only.empty() || options.Only == "transfer") Transfers(options);
    if (options.Only.empty() || options.Only == "served") ServedRead(options);
    if (options.Only.empty() || options.Only == "served") ServedBesideUpload(options);
    return 0;
}
