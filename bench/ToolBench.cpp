// korvane-p2k's tree of a phone with 10,000 files in 1,000 folders (2 GB) on
// the in-process bus, the phone answering at once and the clock never
// pausing: the listing's exchanges plus the tool's own work of building the
// tree and printing it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ListingStorage.h"
#include "emulator/EmulatedBus.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/MemoryFileSystem.h"
#include "programs/korvane-p2k/P2KTool.h"

namespace korvane::bench {
namespace {

std::size_t CountLines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

void Tree(const Options& options) {
    ListingShape shape;
    if (options.Quick) shape = {3000, 300, 600'000'000};
    fake::FakeClock clock;
    QueuedMessageWindows windows;
    emu::EmulatedBus bus(&windows, &clock);
    bus.TransferCostMs = 0;
    auto owned = std::make_unique<ListingStorage>(shape);
    ListingStorage& storage = *owned;
    emu::EmulatedPhone& phone = bus.AddPhone(std::move(owned), emu::PhoneMode::P2K);
    fake::NullFileSystem files("\\");

    const auto n = static_cast<double>(storage.FileCount());
    std::vector<double> wall, ownWall, cpu, requests;
    std::string output, errors;
    int status = -1;
    for (int run = 0; run < options.Runs; ++run) {
        const int before = phone.FsacRequests(emu::kFsacResults);
        tool::ToolServices services{bus,   windows, bus, bus, clock, files, {}, {},      {}, {},
                                    false, false,   {},  {},  {},    {},    {}, nullptr, {}};
        services.WaitForDeviceChanges = [&](std::uint32_t) { bus.Tick(); };
        std::ostringstream out, err;
        const double t0 = WallSeconds(), c0 = ProcessCpuSeconds(), q0 = RunQueueWaitSeconds();
        status = tool::RunTool({"tree"}, services, out, err);
        const double t1 = WallSeconds(), c1 = ProcessCpuSeconds(), q1 = RunQueueWaitSeconds();
        wall.push_back(t1 - t0);
        ownWall.push_back(t1 - t0 - (q1 - q0));
        cpu.push_back(c1 - c0);
        requests.push_back(phone.FsacRequests(emu::kFsacResults) - before);
        output = out.str();
        errors = err.str();
    }

    // Every file on a line of its own, every folder once, a line per volume,
    // and the blank line and the summary at the end.
    const std::size_t expectedLines = storage.FileCount() + storage.Folders().size() + 3 + 2;
    char summary[96];
    std::snprintf(summary, sizeof summary, "%zu files, %llu bytes", storage.FileCount(),
                  static_cast<unsigned long long>(storage.TotalBytes()));
    const bool complete = status == 0 && errors.empty() && output.find(summary) != std::string::npos;
    char shapeText[160];
    std::snprintf(shapeText, sizeof shapeText, "%zu files in %zu folders, %.2f GB", storage.FileCount(),
                  storage.Folders().size(), static_cast<double>(storage.TotalBytes()) / 1e9);
    Note(std::string("korvane-p2k tree (in-process bus): ") + shapeText + ", TransferCostMs 0, fake clock");
    ReportCheck("tree: every file listed with its size", summary,
                complete ? summary : "status " + std::to_string(status) + ", " + errors.substr(0, 80), complete);
    ReportCheck("tree: lines printed", "at least " + std::to_string(expectedLines), std::to_string(CountLines(output)),
                CountLines(output) >= expectedLines);
    const double target = options.Quick ? 0.1 : 0.25;
    Report("tree of 10,000 files: host time", Goal::AtMost, target, "s", wall, 3);
    Report("tree: host time less run-queue wait", Goal::AtMost, target, "s", ownWall, 3);
    Report("tree: CPU time", Goal::Info, 0, "s", cpu, 3);
    // The volumes' searches may each end in a batch short of three entries.
    Report("tree: result requests", Goal::AtMost, std::ceil(n / 3) + 3, "", requests, 0);
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
    using namespace korvane::bench;
    const Options options = ParseOptions(argc, argv, 5);
    Tree(options);
    return 0;
}
