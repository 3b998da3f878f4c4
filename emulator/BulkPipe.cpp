// The bulk pipes of a P2K05 phone: framing, the reply queue and faults.
#include "emulator/BulkPipe.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace korvane::emu {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxQueued = 255;
constexpr std::uint8_t kReplyMark = 0x80;
constexpr std::uint8_t kWriteDone = 0x06;
constexpr std::uint8_t kRefused = 0x01;

bool IsFsacWrite(std::uint16_t command, std::span<const std::uint8_t> data) {
    return command == kCommandFsac && data.size() >= 4 && be::Get16(data, 2) == kFsacWrite;
}

}  // namespace

BulkPipe::BulkPipe(ICommandTaker& phone, const FaultPlan& faults) : FPhone(phone), FFaults(faults) {}

void BulkPipe::Reset() {
    FCommands = 0;
    FQueue.clear();
}

int BulkPipe::Write(std::span<const std::uint8_t> out) {
    if (out.size() < kHeaderSize) return kTransferStall;
    const std::uint16_t command = be::Get16(out, 2);
    const std::uint16_t length = be::Get16(out, 10);
    if (!std::all_of(out.begin() + 4, out.begin() + 10, [](std::uint8_t b) { return b == 0; })) return kTransferStall;
    // The length field must match the bytes sent exactly: with 4 data bytes the transfer is 16
    // bytes long and the field must hold 4.
    if (length != out.size() - kHeaderSize) return kTransferStall;
    const auto data = out.subspan(kHeaderSize, length);

    // FCommands rises only once the framing has passed, so a malformed transfer takes no number
    // from the fault plan's count.
    const auto taken = TakeCommand(FPhone, FFaults, ++FCommands, command, data);
    // A command without a reply still counts as fully written; the host notices only when a later
    // Read finds the queue empty and times out.
    if (!taken) return static_cast<int>(out.size());
    const CommandAnswer& answer = taken->Answer;
    std::vector<std::uint8_t> body = answer.Data;
    // This header has no result byte, so a refusal has to travel as data, replacing whatever data
    // the answer held.
    if (answer.Result == kResultRejected) body = {kRefused};
    if (answer.Result == kResultNoData && body.empty() && IsFsacWrite(command, data)) body = {kWriteDone};
    std::vector<std::uint8_t> record(kHeaderSize, 0);
    record[0] = kReplyMark;
    be::Put16(record, 10,
              FFaults.ReplyLengthOverride ? *FFaults.ReplyLengthOverride : static_cast<std::uint16_t>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    if (FQueue.size() < kMaxQueued) FQueue.push_back({std::move(record), taken->UnplugAfterRead});
    return static_cast<int>(out.size());
}

int BulkPipe::Read(std::span<std::uint8_t> in) {
    if (FQueue.empty()) return kTransferTimeout;
    // The reply leaves the queue before the copy, so whatever the buffer cannot hold is lost, and
    // before Unplug, so clearing the queue cannot touch it.
    Reply reply = std::move(FQueue.front());
    FQueue.pop_front();
    const std::size_t n = std::min(reply.Record.size(), in.size());
    std::copy_n(reply.Record.begin(), n, in.begin());
    if (reply.UnplugAfterRead) FPhone.Unplug();
    return static_cast<int>(n);
}

}  // namespace korvane::emu
