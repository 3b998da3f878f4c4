#pragma once
// The P2K driver's I/O control answered from the fuzz input: every transfer
// takes one record (how the wait ended, the I/O control's own result, the
// time it took, the bytes left in the output). The record is the same whether
// the transfer is a command write, a status poll or a reply read, so the
// fuzzer can answer a poll with a reply's bytes and the other way round.
// Every transfer costs at least a millisecond of the fake clock and a
// transfer past the end of the input a whole second, so the transport's poll
// deadline always ends an exchange.
#include <cstdint>
#include <span>
#include <string>

#include "FuzzInput.h"
#include "platform/DeviceIo.h"
#include "platform/fake/FakeClock.h"

namespace korvane::fuzz {

// One record: [wait: 0 signalled, 1 timed out, 2 failed (mod 3)] [I/O control
// non-zero: bit 0] [cost in ms: BE16] [output: BE16 length, bytes].
struct IoRecord {
    WaitOutcome Wait = WaitOutcome::Signalled;
    bool IoctlNonZero = true;
    std::uint16_t CostMs = 1;
    std::vector<std::uint8_t> Output;
};
void WriteIoRecord(SeedWriter& seed, const IoRecord& record);

class ReplayIo : public IDeviceIo {
public:
    ReplayIo(FuzzInput& input, fake::FakeClock& clock) : FIn(input), FClock(clock) {}

    Handle CreateFileA(const std::string&) override { return 0x51; }
    bool CloseHandle(Handle) override { return true; }
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;

    int Transfers() const { return FTransfers; }

private:
    FuzzInput& FIn;
    fake::FakeClock& FClock;
    int FTransfers = 0;
};

}  // namespace korvane::fuzz
