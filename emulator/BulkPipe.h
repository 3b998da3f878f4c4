#pragma once
// The bulk pipes of a P2K05 phone's command interface: one bulk OUT transfer
// carries a framed command, one bulk IN transfer its framed reply; there is
// no status poll. What a command means is left to the phone behind the pipe.
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "emulator/ControlPipe.h"

namespace korvane::emu {

class BulkPipe {
public:
    BulkPipe(ICommandTaker& phone, const FaultPlan& faults);

    // A bulk OUT transfer: [BE16 packet id, BE16 command, six zero bytes,
    // BE16 data length, data]. A transfer that is no such request stalls.
    int Write(std::span<const std::uint8_t> out);
    // A bulk IN transfer: the next reply, [0x80, nine bytes, BE16 data
    // length, data], cut to the buffer; a time-out when none waits. Header
    // bytes 1-9 are zero: what a phone puts there is not known, so a host
    // must not read anything from them. A refusal is the one data byte 01;
    // a successful FSAC write answers the one byte 06, as some phones may.
    int Read(std::span<std::uint8_t> in);

    void Reset();
    void DropReplies() { FQueue.clear(); }
    int CommandsReceived() const { return FCommands; }
    std::size_t RepliesQueued() const { return FQueue.size(); }

private:
    struct Reply {
        std::vector<std::uint8_t> Record;
        bool UnplugAfterRead = false;
    };

    ICommandTaker& FPhone;
    const FaultPlan& FFaults;
    int FCommands = 0;
    std::deque<Reply> FQueue;
};

}  // namespace korvane::emu
