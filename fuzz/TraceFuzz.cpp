// A trace as a user may send one: any text. It is parsed, and a parsed trace
// is played back against a host that asks what the trace's first transfers
// asked, so the replay's answers are driven by whatever the trace holds.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "emulator/TraceReplay.h"
#include "platform/ByteOrder.h"

using namespace korvane;
using namespace korvane::fuzz;

namespace {

// A device that opens everything and answers nothing: the replay answers.
class NoDevice : public IDeviceIo {
public:
    Handle CreateFileA(const std::string&) override { return Handle{1}; }
    bool CloseHandle(Handle) override { return true; }
    IoControlResult DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                    std::uint32_t) override {
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto trace = emu::ParseTrace(text, error);
    if (!trace) {
        Check(!error.empty(), "a trace refused without a reason");
        return 0;
    }
    NoDevice devices;
    emu::ReplayDeviceIo replay(devices, *trace);
    std::vector<std::uint8_t> output(4101);
    std::vector<std::uint8_t> pipe(4096);
    for (const auto& event : trace->Events) {
        if (event.Name == "control" && !event.Fields.empty()) {
            const auto setup = emu::ParseTracedBytes(event.Fields[0]);
            std::vector<std::uint8_t> input = setup ? setup->Shown : std::vector<std::uint8_t>{};
            input.resize(std::max<std::size_t>(input.size(), kUsbSetupSize));
            if (const auto sent = emu::ParseTracedBytes(event.Fields[2])) {
                input.insert(input.end(), sent->Shown.begin(), sent->Shown.end());
                input.resize(input.size() + std::min<std::size_t>(sent->HiddenLength, 4096));
            }
            const IoControlResult result = replay.DeviceIoControl(Handle{1}, kIoctlP2KControl, input, output, 5000);
            Check(result.Wait != WaitOutcome::Signalled || result.Transferred <= (1u << 24),
                  "an answer past any length");
        } else if (event.Name == "bulk" && event.Fields.size() == 4) {
            if (event.Fields[1] == "in")
                replay.ReadPipe(Handle{1}, 0x82, pipe, 5000);
            else
                replay.WritePipe(Handle{1}, 0x02, pipe, 5000);
        } else if (event.Name == "interface") {
            replay.QueryInterfaceSettings(Handle{1});
        } else if (event.Name == "reset") {
            replay.ResetDevice(Handle{1});
        }
    }
    Check(!replay.Mismatch().empty() || replay.Remaining() == 0, "a replay that neither ended nor failed");
    return 0;
}
