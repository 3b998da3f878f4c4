// The control pipe: framing, the reply queue, the status poll and faults.
#include "emulator/ControlPipe.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace korvane::emu {

namespace {

constexpr std::uint8_t kTypeVendorOut = 0x41;
constexpr std::uint8_t kTypeVendorIn = 0xC1;
constexpr std::uint8_t kRequestPoll = 0x00;
constexpr std::uint8_t kRequestReadReply = 0x01;
constexpr std::uint8_t kRequestWriteCommand = 0x02;
constexpr std::size_t kHeaderSize = 8;
// More replies than this are never waiting on a phone the host reads after every command.
constexpr std::size_t kMaxQueued = 255;

int CopyOut(const std::vector<std::uint8_t>& answer, std::uint16_t wLength, std::span<std::uint8_t> in) {
    const std::size_t n = std::min({answer.size(), std::size_t{wLength}, in.size()});
    std::copy_n(answer.begin(), n, in.begin());
    return static_cast<int>(n);
}

}  // namespace

std::optional<TakenCommand> TakeCommand(ICommandTaker& phone, const FaultPlan& faults, int number,
                                        std::uint16_t command, std::span<const std::uint8_t> data) {
    // Numbers count from 1, because both pipes pass ++FCommands; an unset fault matches no
    // command.
    const bool stalled = faults.StallCommandNumber && *faults.StallCommandNumber == number;
    const bool failed = faults.FailCommandNumber && *faults.FailCommandNumber == number;
    const bool unplug = faults.UnplugAfterCommand && *faults.UnplugAfterCommand == number;

    phone.Received(command, data);
    // A hang is checked before a stall, so a stall or unplug planned for the same number has no
    // effect on a hung phone.
    if (phone.HangsAt(number)) return std::nullopt;
    if (stalled) {
        // No reply will be queued to carry the unplug flag to a read, so the phone has to leave
        // now.
        if (unplug) phone.Unplug();
        return std::nullopt;
    }
    // A failed command never reaches the phone.
    TakenCommand taken{failed ? CommandAnswer{kResultRejected, {}} : phone.Answer(command, data), failed, unplug};
    if (taken.Answer.LeavesBus) {
        phone.Unplug();
        return std::nullopt;
    }
    return taken;
}

ControlPipe::ControlPipe(ICommandTaker& phone, const FaultPlan& faults) : FPhone(phone), FFaults(faults) {}

void ControlPipe::Reset() {
    FCommands = 0;
    FQueue.clear();
}

void ControlPipe::DropReplies() {
    FQueue.clear();
}

int ControlPipe::Transfer(const SetupPacket& setup, std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    if (setup.bmRequestType == kTypeVendorOut && setup.bRequest == kRequestWriteCommand)
        return WriteCommand(setup, out);
    if (setup.bmRequestType == kTypeVendorIn && setup.bRequest == kRequestPoll) return Poll(setup, in);
    if (setup.bmRequestType == kTypeVendorIn && setup.bRequest == kRequestReadReply) return ReadReplies(setup, in);
    return kTransferStall;
}

// A command: [BE16 sequence, BE16 command, BE16 data length, 0, 0, data].
int ControlPipe::WriteCommand(const SetupPacket& setup, std::span<const std::uint8_t> out) {
    const auto sent = out.first(std::min<std::size_t>(out.size(), setup.wLength));
    if (sent.size() < kHeaderSize) return kTransferStall;
    const std::uint16_t sequence = be::Get16(sent, 0);
    const std::uint16_t command = be::Get16(sent, 2);
    const std::uint16_t length = be::Get16(sent, 4);
    // The length field may claim less than was sent: 20 bytes with a field of 4 give 4 data bytes
    // and leave 8 unread. Testing the header size first keeps this subtraction from wrapping below
    // zero.
    if (length > sent.size() - kHeaderSize) return kTransferStall;
    const auto data = sent.subspan(kHeaderSize, length);

    const auto taken = TakeCommand(FPhone, FFaults, ++FCommands, command, data);
    // The Failed flag becomes the reply's StatusZero, which ReadReplies turns into a zero status
    // byte. When the queue is full the reply is dropped, yet the write still succeeds.
    if (taken && FQueue.size() < kMaxQueued)
        FQueue.push_back({MakeRecord(sequence, taken->Answer), taken->Failed, taken->UnplugAfterRead});
    return static_cast<int>(sent.size());
}

// [status, n queued, BE16 size of each queued reply], or 00 00 when nothing is queued.
int ControlPipe::Poll(const SetupPacket& setup, std::span<std::uint8_t> in) const {
    std::vector<std::uint8_t> answer{0, 0};
    if (!FQueue.empty()) {
        // The count fits its one byte because WriteCommand stops queueing at 255 replies.
        answer = {1, static_cast<std::uint8_t>(FQueue.size())};
        for (const auto& reply : FQueue) be::Append16(answer, static_cast<std::uint16_t>(reply.Record.size()));
        // Offset 2 is the size of the oldest reply; the sizes after it stay true.
        if (FFaults.PendingSizeOverride) be::Put16(answer, 2, *FFaults.PendingSizeOverride);
    }
    return CopyOut(answer, setup.wLength, in);
}

// [replies in this transfer, still queued, BE16 bytes still queued, then per
// reply BE16 size and the reply]; wValue is the number of replies asked.
int ControlPipe::ReadReplies(const SetupPacket& setup, std::span<std::uint8_t> in) {
    if (FQueue.empty() || setup.wValue == 0) return kTransferStall;
    // Whole replies as far as wLength allows, and the first one in any case.
    std::vector<Reply> taken;
    // Starts with the four header bytes, then each reply adds its record and a two-byte size. With
    // wLength 40 and records of 16 bytes, two replies make 4 + 18 + 18 = 40 and fit; a third would
    // reach 58 and stays queued.
    std::size_t size = 4;
    while (!FQueue.empty() && taken.size() < setup.wValue) {
        const std::size_t next = 2 + FQueue.front().Record.size();
        if (!taken.empty() && size + next > setup.wLength) break;
        size += next;
        taken.push_back(std::move(FQueue.front()));
        FQueue.pop_front();
    }
    // Counts records alone, without the size fields they will get; a total above 0xFFFF is sent as
    // 0xFFFF.
    std::size_t queuedBytes = 0;
    for (const auto& reply : FQueue) queuedBytes += reply.Record.size();
    // The oldest reply alone decides the status byte: if it failed, the byte is zero however many
    // replies follow, while a failed one further back does not show here.
    std::vector<std::uint8_t> answer{
        taken.front().StatusZero ? std::uint8_t{0} : static_cast<std::uint8_t>(taken.size()),
        static_cast<std::uint8_t>(FQueue.size())};
    be::Append16(answer, static_cast<std::uint16_t>(std::min<std::size_t>(queuedBytes, 0xFFFF)));
    bool unplug = false;
    for (const auto& reply : taken) {
        be::Append16(answer, static_cast<std::uint16_t>(reply.Record.size()));
        answer.insert(answer.end(), reply.Record.begin(), reply.Record.end());
        unplug = unplug || reply.UnplugAfterRead;
    }
    // An oversized first reply is cut here and its tail is lost, since it has already left the
    // queue. The unplug waits until the bytes are copied, and one flagged reply in the batch is
    // enough.
    const int transferred = CopyOut(answer, setup.wLength, in);
    if (unplug) FPhone.Unplug();
    return transferred;
}

// [BE16 sequence | 0x8000, result, 0, BE16 data length, 0, 0, data].
std::vector<std::uint8_t> ControlPipe::MakeRecord(std::uint16_t sequence, const CommandAnswer& answer) const {
    std::vector<std::uint8_t> record;
    // The top bit marks a reply while the host's number stays readable: 0x0012 comes back as
    // 0x8012.
    be::Append16(record, static_cast<std::uint16_t>(sequence | 0x8000));
    record.push_back(answer.Result);
    record.push_back(0);
    // An override changes the stated length only; the data appended below keeps its real size.
    be::Append16(record, FFaults.ReplyLengthOverride ? *FFaults.ReplyLengthOverride
                                                     : static_cast<std::uint16_t>(answer.Data.size()));
    be::Append16(record, 0);
    record.insert(record.end(), answer.Data.begin(), answer.Data.end());
    return record;
}

}  // namespace korvane::emu
