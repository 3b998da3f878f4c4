#pragma once
// The control pipe of the emulated phone's test-command interface: command
// writes, the status poll and reply reads with their framing, the queue of
// replies, and the faults that shape them. What a command means is left to
// the phone behind the pipe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "emulator/EmulatedPhone.h"

namespace korvane::emu {

// What the phone answers to one command: the reply's result byte and its data.
struct CommandAnswer {
    std::uint8_t Result = kResultNoData;
    std::vector<std::uint8_t> Data;
    // The phone leaves the bus at once, without a reply (a restart).
    bool LeavesBus = false;
};

// The phone behind the pipe.
class ICommandTaker {
public:
    virtual ~ICommandTaker() = default;
    // Every command the pipe took, also one that a fault keeps from the phone.
    virtual void Received(std::uint16_t command, std::span<const std::uint8_t> data) = 0;
    // What the phone does with a command that reaches it.
    virtual CommandAnswer Answer(std::uint16_t command, std::span<const std::uint8_t> data) = 0;
    // An injected unplug: the phone leaves the bus.
    virtual void Unplug() = 0;
    // Whether the phone answers nothing from command `number` on: it hangs
    // there by the fault plan, or hung before and was not reset since.
    virtual bool HangsAt(int number) = 0;
};

// One command as the phone takes it, whatever its framing: counted as
// command `number`, shaped by the fault plan, answered. Nothing when no
// reply is to be queued: a stalled command, a command to a phone that hangs,
// or one after which the phone left the bus.
struct TakenCommand {
    CommandAnswer Answer;
    bool Failed = false;           // failed by the fault plan: the phone never saw it
    bool UnplugAfterRead = false;  // the phone leaves the bus once the reply is read
};
std::optional<TakenCommand> TakeCommand(ICommandTaker& phone, const FaultPlan& faults, int number,
                                        std::uint16_t command, std::span<const std::uint8_t> data);

class ControlPipe {
public:
    ControlPipe(ICommandTaker& phone, const FaultPlan& faults);

    // One control transfer on the command interface of a phone in P2K mode;
    // as EmulatedPhone::ControlTransfer.
    int Transfer(const SetupPacket& setup, std::span<const std::uint8_t> out, std::span<std::uint8_t> in);

    // On entry into P2K mode: no command counted, nothing queued.
    void Reset();
    // A phone that leaves the bus loses the replies it had not given.
    void DropReplies();

    int CommandsReceived() const { return FCommands; }
    std::size_t RepliesQueued() const { return FQueue.size(); }

private:
    struct Reply {
        std::vector<std::uint8_t> Record;  // the reply header and its data
        bool StatusZero = false;           // a failure injected into the transfer's status byte
        bool UnplugAfterRead = false;
    };

    int WriteCommand(const SetupPacket& setup, std::span<const std::uint8_t> out);
    int Poll(const SetupPacket& setup, std::span<std::uint8_t> in) const;
    int ReadReplies(const SetupPacket& setup, std::span<std::uint8_t> in);
    std::vector<std::uint8_t> MakeRecord(std::uint16_t sequence, const CommandAnswer& answer) const;

    ICommandTaker& FPhone;
    const FaultPlan& FFaults;
    int FCommands = 0;
    std::deque<Reply> FQueue;
};

}  // namespace korvane::emu
