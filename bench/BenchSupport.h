#pragma once
// What every benchmark program shares: its options, the result rows that
// scripts/bench.sh gathers into one table, process and disk measurements, a
// scratch working folder with drives/ in it, and a desktop that shows nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Gui.h"
#include "tests/app/WorkingFolder.h"

namespace korvane::bench {

struct Options {
    int Runs = 5;         // repetitions per figure (each program has its own default)
    bool Quick = false;   // smaller loads and shorter windows, for a first look
    std::string Scratch;  // where working folders are made; default $KORVANE_BENCH_DIR or /tmp
    std::string Program;  // the korvane binary (idle benchmark)
    int Seconds = 60;     // length of one idle window
    std::string Only;     // run only this part of a program (e.g. "mirror", "upload")
    int Devices = 30;     // USB devices on the idle benchmark's bus
};
// --runs N, --quick, --scratch DIR, --korvane PATH, --seconds N, --only PART, --devices N.
Options ParseOptions(int argc, char** argv, int defaultRuns);

enum class Goal { AtMost, AtLeast, Info };

// One row of the results table, printed as
//   ROW <tab> figure <tab> target <tab> median (min .. max, n runs) <tab> verdict
// The verdict compares the median with the target; Info rows have none.
void Report(const std::string& figure, Goal goal, double target, const std::string& unit,
            const std::vector<double>& samples, int decimals = 1);
// A row whose check is not a number (a result that must be right).
void ReportCheck(const std::string& figure, const std::string& expected, const std::string& measured, bool ok);
// A line of explanation under the table.
void Note(const std::string& text);

double Median(std::vector<double> samples);

// Wall time on the monotonic clock, and CPU time of the process and of the
// calling thread, in seconds.
double WallSeconds();
double ProcessCpuSeconds();
double ThreadCpuSeconds();
// Time the calling thread spent ready to run but waiting for a CPU taken by
// other work (from /proc/thread-self/schedstat): the machine's noise.
double RunQueueWaitSeconds();

// Space the files under a folder take on disk: the sum of st_blocks * 512 of
// every entry, links not followed.
std::uint64_t DiskBytes(const std::string& hostFolder);
// Regular files under a folder.
std::size_t CountFiles(const std::string& hostFolder);
// Size of a host file, or -1.
std::int64_t FileSize(const std::string& hostPath);

// A fresh folder with drives/ in it, made the current directory while it
// lives, removed afterwards: the app tests' working folder, made below the
// scratch base.
class ScratchFolder : public testing::WorkingFolder {
public:
    explicit ScratchFolder(const std::string& base) : WorkingFolder(base, "korvane-bench") {}
};
std::string ScratchBase(const Options& options);

// Tick count from the monotonic clock, pauses that do not wait: the phone is
// instant, so the figure is the host's own work.
class NoSleepClock : public IClock {
public:
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint64_t SleptMs() const { return FSleptMs; }

private:
    std::uint64_t FSleptMs = 0;
};

// Windows, boxes and tray that show nothing; boxes close at once.
class NullApplication : public IApplication {
public:
    std::unique_ptr<IMainWindow> CreateMainWindow() override;
    std::unique_ptr<ICopyWindow> CreateCopyWindow() override;
    std::unique_ptr<ITrayIcon> CreateTrayIcon() override;
    std::unique_ptr<ITimer> CreateTimer() override;
    IDialogs& Dialogs() override;
    int Run() override { return 0; }
    void Quit(int) override {}
    bool Quitting() const override { return false; }

    // Progress calls of the copy window, and its visibility.
    int ProgressCalls = 0;
    bool CopyVisible = false;
    std::vector<std::string> Boxes;

private:
    class NullDialogs;
    std::unique_ptr<IDialogs> FDialogs;
};

}  // namespace korvane::bench
