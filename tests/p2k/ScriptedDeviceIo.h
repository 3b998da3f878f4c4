#pragma once
// A fake of the P2K driver's I/O control for the transport and FSAC tests.
// Two ways to answer a transfer:
//  - scripted steps, taken in order while any are queued: the exact bytes the
//    driver leaves in the output and how its wait ended;
//  - otherwise a small phone: every command written takes the next queued
//    reply, the poll announces it, the reply read delivers it in the driver's
//    layout (4 bytes of the driver, then the raw USB data).
// Every call is recorded, and every transfer advances the fake clock, so a
// poll loop always reaches its deadline.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/fake/FakeClock.h"

namespace korvane::test {

using Bytes = std::vector<std::uint8_t>;

struct IoCall {
    Handle Device = 0;
    std::uint32_t Code = 0;
    Bytes Input;
    std::size_t OutputSize = 0;
    std::uint32_t TimeoutMs = 0;

    bool IsWrite() const { return Input.size() >= 2 && Input[0] == 0x41 && Input[1] == 0x02; }
    bool IsPoll() const { return Input.size() >= 2 && Input[0] == 0xC1 && Input[1] == 0x00; }
    bool IsRead() const { return Input.size() >= 2 && Input[0] == 0xC1 && Input[1] == 0x01; }
};

struct IoStep {
    Bytes Output;  // written to the output from offset 0, cut to its size
    IoControlResult Result{true, WaitOutcome::Signalled};
    std::uint64_t CostMicros = 100;
};

// One reply of the small phone.
struct PhoneReply {
    Bytes Data;
    std::uint8_t Status = 1;
    std::optional<std::uint16_t> AnnouncedLength;  // L in the header, when it lies
    bool Stall = false;                            // the phone takes the command and never answers it
};

// The driver's output of a status poll: 4 driver bytes, then status, count, BE16 size.
inline Bytes PollOutput(std::uint8_t ACount, std::uint16_t ASize, std::uint8_t AStatus = 0) {
    return {0, 0, 0, 0, AStatus, ACount, static_cast<std::uint8_t>(ASize >> 8), static_cast<std::uint8_t>(ASize)};
}

// The driver's output of a reply read: 4 driver bytes, then replies in this
// transfer (the status the transport tests), still queued (2 bytes), BE16 size
// of the reply, BE16 sequence echo, result, 0, BE16 L, 0, 0, the data.
inline Bytes ReplyOutput(std::uint8_t AStatus, std::uint16_t ALength, const Bytes& AData,
                         std::uint16_t ASequence = 0x0002) {
    const auto size = static_cast<std::uint16_t>(8 + ALength);
    Bytes out(18 + AData.size(), 0);
    out[4] = AStatus;
    out[8] = static_cast<std::uint8_t>(size >> 8);
    out[9] = static_cast<std::uint8_t>(size);
    out[10] = static_cast<std::uint8_t>((ASequence >> 8) | 0x80);  // sequence echo
    out[11] = static_cast<std::uint8_t>(ASequence);
    out[12] = AData.empty() ? 0x60 : 0x80;  // result: ok without / with data
    out[14] = static_cast<std::uint8_t>(ALength >> 8);
    out[15] = static_cast<std::uint8_t>(ALength);
    for (std::size_t i = 0; i < AData.size(); ++i) out[18 + i] = AData[i];
    return out;
}

class ScriptedDeviceIo : public IDeviceIo {
public:
    explicit ScriptedDeviceIo(fake::FakeClock& AClock) : FClock(AClock) {}

    // CreateFileA answers this handle (kInvalidHandle to fail); CloseHandle this result.
    Handle NextHandle = 0x44;
    bool CloseResult = true;
    std::vector<std::string> Opened;
    std::vector<Handle> Closed;

    std::deque<IoStep> Steps;
    std::deque<PhoneReply> Replies;
    std::vector<IoCall> Calls;
    // The request data (bytes after the 8-byte P2K header) of every command written.
    std::vector<Bytes> Commands;

    Handle CreateFileA(const std::string& devicePath) override {
        Opened.push_back(devicePath);
        return NextHandle;
    }
    bool CloseHandle(Handle handle) override {
        Closed.push_back(handle);
        return CloseResult;
    }

    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override {
        IoCall call{handle, code, Bytes(input.begin(), input.end()), output.size(), timeoutMs};
        if (call.IsWrite() && call.Input.size() >= 16) {
            const std::size_t n = (call.Input[12] << 8) | call.Input[13];
            const std::size_t end = std::min(call.Input.size(), 16 + n);
            Commands.emplace_back(call.Input.begin() + 16, call.Input.begin() + static_cast<std::ptrdiff_t>(end));
        }
        const IoStep step = NextStep(call);
        Calls.push_back(std::move(call));
        std::copy_n(step.Output.begin(), std::min(step.Output.size(), output.size()), output.begin());
        FClock.AdvanceMicros(step.CostMicros);
        return step.Result;
    }

    std::vector<IoCall> CallsOf(bool (IoCall::*kind)() const) const {
        std::vector<IoCall> out;
        for (const auto& c : Calls)
            if ((c.*kind)()) out.push_back(c);
        return out;
    }

private:
    IoStep NextStep(const IoCall& call) {
        if (!Steps.empty()) {
            IoStep step = Steps.front();
            Steps.pop_front();
            return step;
        }
        IoStep step;
        if (call.IsWrite()) {
            // A command with no reply queued stalls: the phone never announces one.
            if (call.Input.size() >= 10) FSequence = static_cast<std::uint16_t>((call.Input[8] << 8) | call.Input[9]);
            if (!Replies.empty()) {
                FPending = Replies.front();
                Replies.pop_front();
                if (FPending->Stall) FPending.reset();
            } else {
                FPending.reset();
            }
        } else if (call.IsPoll()) {
            step.Output = FPending ? PollOutput(1, static_cast<std::uint16_t>(8 + FPending->Data.size()))
                                   : Bytes{0, 0, 0, 0, 0, 0};
        } else if (call.IsRead() && FPending) {
            const auto length = FPending->AnnouncedLength.value_or(static_cast<std::uint16_t>(FPending->Data.size()));
            step.Output = ReplyOutput(FPending->Status, length, FPending->Data, FSequence);
            FPending.reset();
        }
        return step;
    }

    fake::FakeClock& FClock;
    std::optional<PhoneReply> FPending;
    std::uint16_t FSequence = 0;
};

}  // namespace korvane::test
