/*
 * Parses benchmark options, reads clocks, scheduler and disk figures, and prints results as
 * tab-separated ROW and NOTE lines, each flushed at once. A benchmark collects samples, usually
 * differences between two clock readings, and hands the list to Report, which judges its median.
 * The two folder walks share file-level counters, so they must not overlap. The rest is a clock
 * and a desktop whose calls return at once; the copy window and the dialogs record into the
 * NullApplication that made them, which must outlive them.
 */
#include "BenchSupport.h"

#include <ftw.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvane::bench {

Options ParseOptions(int argc, char** argv, int defaultRuns) {
    Options options;
    options.Runs = defaultRuns;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and advances it, so the loop steps over the value. The next
        // argument is taken whatever it looks like: "--only --quick" sets Only to "--quick".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--runs")
            options.Runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--quick")
            options.Quick = true;
        else if (arg == "--scratch")
            options.Scratch = value();
        else if (arg == "--korvane")
            options.Program = value();
        else if (arg == "--seconds")
            options.Seconds = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--only")
            options.Only = value();
        else if (arg == "--devices")
            options.Devices = std::max(0, std::atoi(value().c_str()));
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--quick] [--scratch DIR] [--korvane PATH] [--seconds N] [--only PART] "
                         "[--devices N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// Takes the list by value because sorting reorders it; the caller's samples keep their order. An
// even count averages the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. The empty case
// must leave first, since the indexing below needs an element.
double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

namespace {

std::string Format(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

void Report(const std::string& figure, Goal goal, double target, const std::string& unit,
            const std::vector<double>& samples, int decimals) {
    const double median = Median(samples);
    // For an empty list both iterators are end(), so they may be dereferenced only behind the size
    // check below.
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const std::string suffix = unit.empty() ? "" : " " + unit;
    std::string targetText = "-";
    std::string verdict = "info";
    if (goal == Goal::AtMost) {
        targetText = "<= " + Format(target, decimals) + suffix;
        // The unrounded median is compared, so a row can print 0.200 against a target of 0.200 and
        // still be MISSED when the median is 0.2004.
        verdict = median <= target ? "met" : "MISSED";
    } else if (goal == Goal::AtLeast) {
        targetText = ">= " + Format(target, decimals) + suffix;
        verdict = median >= target ? "met" : "MISSED";
    }
    std::string measured = Format(median, decimals) + suffix;
    if (samples.size() > 1)
        measured += " (" + Format(*lo, decimals) + " .. " + Format(*hi, decimals) + ", " +
                    std::to_string(samples.size()) + " runs)";
    std::printf("ROW\t%s\t%s\t%s\t%s\n", figure.c_str(), targetText.c_str(), measured.c_str(), verdict.c_str());
    std::fflush(stdout);
}

void ReportCheck(const std::string& figure, const std::string& expected, const std::string& measured, bool ok) {
    std::printf("ROW\t%s\t%s\t%s\t%s\n", figure.c_str(), expected.c_str(), measured.c_str(), ok ? "met" : "MISSED");
    std::fflush(stdout);
}

void Note(const std::string& text) {
    std::printf("NOTE\t%s\n", text.c_str());
    std::fflush(stdout);
}

namespace {

double Seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// nftw hands its callback no user pointer, so the totals live here and each walk resets its own
// before it starts.
std::uint64_t gDiskBytes = 0;
std::size_t gFiles = 0;

int AddBlocks(const char*, const struct stat* st, int, FTW*) {
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes. Sparse files therefore count for what they occupy, not for their length.
    gDiskBytes += static_cast<std::uint64_t>(st->st_blocks) * 512u;
    return 0;
}

int AddFile(const char*, const struct stat* st, int type, FTW*) {
    // FTW_F also covers sockets, pipes and device nodes, hence the mode test. Under FTW_PHYS a
    // symbolic link arrives as FTW_SL and is not counted.
    if (type == FTW_F && S_ISREG(st->st_mode)) ++gFiles;
    return 0;
}

}  // namespace

double WallSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}
double ProcessCpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}
double ThreadCpuSeconds() {
    return Seconds(CLOCK_THREAD_CPUTIME_ID);
}

// The second field is the thread's accumulated wait in nanoseconds, so a caller needs the
// difference of two readings taken on the same thread. An unreadable file gives 0, which looks the
// same as no waiting.
double RunQueueWaitSeconds() {
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long running = 0, waiting = 0;
    const int n = std::fscanf(f, "%llu %llu", &running, &waiting);
    std::fclose(f);
    return n == 2 ? static_cast<double>(waiting) / 1e9 : 0;
}

std::uint64_t DiskBytes(const std::string& hostFolder) {
    gDiskBytes = 0;
    ::nftw(hostFolder.c_str(), AddBlocks, 64, FTW_PHYS);
    return gDiskBytes;
}

std::size_t CountFiles(const std::string& hostFolder) {
    gFiles = 0;
    ::nftw(hostFolder.c_str(), AddFile, 64, FTW_PHYS);
    return gFiles;
}

std::int64_t FileSize(const std::string& hostPath) {
    struct stat st {};
    // lstat does not follow links: a symbolic link reports its own length, not its target's.
    if (::lstat(hostPath.c_str(), &st) != 0) return -1;
    return st.st_size;
}

std::string ScratchBase(const Options& options) {
    if (!options.Scratch.empty()) return options.Scratch;
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("KORVANE_BENCH_DIR"); dir && *dir) return dir;
    return "/tmp";
}

std::uint32_t NoSleepClock::GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before multiplying, then cut to 32, so the count wraps after about 49.7
    // days. Unsigned subtraction of two ticks stays right across one wrap.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void NoSleepClock::Sleep(std::uint32_t milliseconds) {
    // Only the sum is kept; GetTickCount does not move forward by the skipped pause.
    FSleptMs += milliseconds;
}

// ---------------------------------------------------------------------------

namespace {

class NullMainWindow : public IMainWindow {
public:
    void SetOnButton1Click(std::function<void()>) override {}
    void Show() override {}
    void SetStatusText(const std::string&) override {}
};

// Visibility lives in the application rather than here, so a benchmark can read it without holding
// the window, and it outlasts the window.
class NullCopyWindow : public ICopyWindow {
public:
    explicit NullCopyWindow(NullApplication& app) : FApp(app) {}
    bool Visible() override { return FApp.CopyVisible; }
    void SetVisible(bool visible) override { FApp.CopyVisible = visible; }
    void SetProgressMax(int value) override { FMax = value; }
    void SetProgressPosition(int value) override { FPosition = value; }
    int ProgressMax() override { return FMax; }
    int ProgressPosition() override { return FPosition; }
    void SetLabel1Caption(const std::string& text) override {
        FLabel = text;
        // Progress is counted by changes of this caption, not by SetProgressPosition; setting the
        // same text again counts too.
        ++FApp.ProgressCalls;
    }
    std::string Label1Caption() override { return FLabel; }
    void SetLabel2Caption(const std::string&) override {}
    std::string Label2Caption() override { return "0%"; }

private:
    NullApplication& FApp;
    int FMax = 100;
    int FPosition = 0;
    std::string FLabel;
};

class NullTray : public ITrayIcon {
public:
    void Start(std::function<void(bool&)> onStartup) override {
        bool show = true;
        // The callback runs before Start returns, and what it writes to show is ignored.
        if (onStartup) onStartup(show);
    }
    bool ShowTrayBalloon(const std::string&, const std::string&, BalloonIcon, int) override { return true; }
};

// Drops the callback it is given, so no tick ever fires; periodic work has to be called directly
// by the benchmark.
class NullTimer : public ITimer {
public:
    void SetInterval(std::uint32_t) override {}
    void SetEnabled(bool) override {}
    void SetOnTimer(std::function<void()>) override {}
};

}  // namespace

// Messages and errors go into the same list in the order they come, with nothing to tell them
// apart.
class NullApplication::NullDialogs : public IDialogs {
public:
    explicit NullDialogs(NullApplication& app) : FApp(app) {}
    void ShowMessage(const std::string& text) override { FApp.Boxes.push_back(text); }
    void ShowError(const std::string& text) override { FApp.Boxes.push_back(text); }

private:
    NullApplication& FApp;
};

std::unique_ptr<IMainWindow> NullApplication::CreateMainWindow() {
    return std::make_unique<NullMainWindow>();
}
std::unique_ptr<ICopyWindow> NullApplication::CreateCopyWindow() {
    return std::make_unique<NullCopyWindow>(*this);
}
std::unique_ptr<ITrayIcon> NullApplication::CreateTrayIcon() {
    return std::make_unique<NullTray>();
}
std::unique_ptr<ITimer> NullApplication::CreateTimer() {
    return std::make_unique<NullTimer>();
}
IDialogs& NullApplication::Dialogs() {
    // Made on first use and kept, so every call returns the same object, valid as long as the
    // application.
    if (!FDialogs) FDialogs = std::make_unique<NullDialogs>(*this);
    return *FDialogs;
}

}  // namespace korvane::bench
