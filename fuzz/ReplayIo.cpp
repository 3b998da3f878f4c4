#include "ReplayIo.h"

#include <algorithm>

namespace korvane::fuzz {

void WriteIoRecord(SeedWriter& seed, const IoRecord& record) {
    seed.U8(record.Wait == WaitOutcome::Signalled ? 0 : record.Wait == WaitOutcome::TimedOut ? 1 : 2);
    seed.Bool(record.IoctlNonZero);
    seed.U16(record.CostMs);
    seed.Blob(record.Output);
}

IoControlResult ReplayIo::DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                          std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    ++FTransfers;
    // What the transport hands the driver is fixed whatever the phone answered before.
    Check(handle == 0x51, "transfer on a handle that was not opened");
    Check(code == kIoctlP2KControl, "transfer with another I/O control code");
    Check(timeoutMs == 5000, "transfer wait other than 5000 ms");
    Check(input.size() >= 9, "transfer input shorter than a setup packet");
    const bool write = input[0] == 0x41 && input[1] == 0x02;
    if (write) {
        const std::size_t n = static_cast<std::size_t>(input[12]) << 8 | input[13];
        Check(input.size() == 18 + n, "command write input is not 18 + N bytes");
        Check(static_cast<std::size_t>(input[6] | input[7] << 8) == n + 8, "command write wLength is not N + 8");
        Check(input[16 + n] == 0 && input[17 + n] == 0, "command write not closed by two zero bytes");
        Check(output.size() == 5, "command write output is not the 5-byte scratch");
    } else {
        Check(input.size() == 9 && input[0] == 0xC1 && (input[1] == 0x00 || input[1] == 0x01) && input[8] == 0,
              "read setup is not the 9 bytes of a poll or a reply read");
        Check(output.size() == 4101, "read output is not the 4101-byte reply buffer");
        if (input[1] == 0x01) Check(input[2] == 1 || input[2] == 2, "reply read for a pending count other than 1 or 2");
    }

    if (FIn.Empty()) {
        FClock.AdvanceMs(1000);
        return {false, WaitOutcome::Failed};
    }
    const std::uint8_t wait = FIn.U8() % 3;
    const bool nonZero = FIn.Bool();
    const std::uint16_t cost = FIn.U16();
    const auto bytes = FIn.Blob(output.size());
    std::copy(bytes.begin(), bytes.end(), output.begin());
    FClock.AdvanceMs(std::max<std::uint16_t>(cost, 1));
    return {nonZero, wait == 0 ? WaitOutcome::Signalled : wait == 1 ? WaitOutcome::TimedOut : WaitOutcome::Failed};
}

}  // namespace korvane::fuzz
