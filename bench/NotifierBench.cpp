// The shell change notifier over the real inotify backend:
//   - activation on 1,000 mirror folders of 10 files each;
//   - latency from the close of a newly written file to its neCreate, with
//     the event loop asleep in poll() when the file is written, as it is
//     when the user copies a file in. A file is reported only once it has
//     stayed quiet for the settle time (the program's, 300 ms), so the
//     figure with a target is what the notifier adds beyond that wait.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "shell/ShellNotify.h"

namespace fs = std::filesystem;

namespace korvane::bench {
namespace {

constexpr int kFilesPerFolder = 10;

void WriteSmallFile(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<char> bytes(size, 'k');
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::close(fd);
}

// drives/a/album0000 .. with a few files each; returns the folders' host paths.
std::vector<std::string> MakeFolders(const std::string& root, int folders) {
    std::vector<std::string> hostPaths;
    for (int i = 0; i < folders; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "album%04d", i);
        const std::string host = root + "/drives/a/" + name;
        fs::create_directories(host);
        for (int f = 0; f < kFilesPerFolder; ++f) WriteSmallFile(host + "/photo" + std::to_string(f) + ".jpg", 64);
        hostPaths.push_back(host);
    }
    return hostPaths;
}

void Run(const Options& options) {
    const int folders = options.Quick ? 300 : 1000;
    const int files = options.Quick ? 20 : 60;
    ScratchFolder folder(ScratchBase(options));
    const std::vector<std::string> hosts = MakeFolders(folder.Root(), folders);
    std::vector<std::string> paths;
    for (const auto& host : hosts) paths.push_back(HostToSystemPath(host));

    QueuedMessageWindows windows;
    constexpr std::uint32_t kSettleMs = InotifyShellNotifications::kDefaultSettleMs;
    InotifyShellNotifications shell(windows, nullptr, kSettleMs);
    TShellNotify notify(windows, shell);
    notify.SetPathList(paths);

    std::vector<double> activation, ownActivation, cpu;
    for (int run = 0; run < options.Runs; ++run) {
        const double t0 = WallSeconds(), c0 = ThreadCpuSeconds(), q0 = RunQueueWaitSeconds();
        notify.SetActive(true);
        const double t1 = WallSeconds(), c1 = ThreadCpuSeconds(), q1 = RunQueueWaitSeconds();
        activation.push_back((t1 - t0) * 1000);
        ownActivation.push_back((t1 - t0 - (q1 - q0)) * 1000);
        cpu.push_back((c1 - c0) * 1000);
        notify.SetActive(false);
    }

    // Close times by path, written by the copier, read by the loop.
    std::mutex lock;
    std::map<std::string, double> closedAt;
    std::vector<double> latency, beyondSettle;
    int others = 0;
    notify.OnNotify = [&](TShellNotify&, TShellNotifyEvent event, const std::string& path1, const std::string&) {
        const double now = WallSeconds();
        if (event != neCreate) {
            ++others;
            return;
        }
        std::lock_guard guard(lock);
        const auto it = closedAt.find(path1);
        if (it == closedAt.end()) return;
        latency.push_back((now - it->second) * 1000);
        beyondSettle.push_back(latency.back() - kSettleMs);
    };
    notify.SetActive(true);

    std::atomic<bool> done{false};
    std::thread copier([&] {
        std::mt19937 random(11);
        for (int k = 0; k < files; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 30));
            const std::string host =
                hosts[static_cast<std::size_t>(k * 7919 % folders)] + "/new" + std::to_string(k) + ".jpg";
            const std::string system = HostToSystemPath(host);
            const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) continue;
            std::vector<char> bytes(64 * 1024, 'n');
            if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
            // Noted before the close, under the lock, so the loop cannot see the
            // event before the time it is measured from.
            std::lock_guard guard(lock);
            closedAt[system] = WallSeconds();
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + kSettleMs));
        done = true;
    });
    const EventSource sources[] = {shell.Source()};
    while (!done) {
        PollEventSources(sources, 50);
        windows.ProcessMessages();
    }
    copier.join();
    notify.SetActive(false);

    char text[160];
    std::snprintf(text, sizeof text,
                  "notifier (inotify): %d folders of %d files each; %d files written by another "
                  "thread while the loop sleeps in poll()",
                  folders, kFilesPerFolder, files);
    Note(text);
    const std::string activationFigure = "notifier: activation on " + std::to_string(folders) + " folders";
    Report(activationFigure, Goal::AtMost, 100, "ms", activation, 1);
    Report(activationFigure + " less run-queue wait", Goal::AtMost, 100, "ms", ownActivation, 1);
    Report(activationFigure + ", CPU", Goal::Info, 0, "ms", cpu, 1);
    ReportCheck("notifier: files reported as neCreate", std::to_string(files),
                std::to_string(latency.size()) + (others ? " (+" + std::to_string(others) + " other events)" : ""),
                static_cast<int>(latency.size()) == files);
    Report("notifier: close to neCreate beyond the settle time (" + std::to_string(kSettleMs) + " ms)", Goal::AtMost,
           50, "ms", beyondSettle, 2);
    Report("notifier: close to neCreate", Goal::Info, 0, "ms", latency, 2);
    if (!latency.empty())
        Report("notifier: close to neCreate, worst", Goal::Info, 0, "ms",
               {*std::max_element(latency.begin(), latency.end())}, 2);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    Run(ParseOptions(argc, argv, 7));
    return 0;
}
