// The P2K command exchange: vendor control transfers on the phone's
// test-command interface (the number the device presents, 8 on most phones),
// carried by the driver's I/O control.
#include <algorithm>
#include <cstring>
#include <optional>

#include "p2k/MotoP2KItem.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::size_t kHeaderEnd = 16;  // setup packet + P2K command header
constexpr std::size_t kWriteScratchSize = 5;
constexpr std::size_t kReadSetupLength = 9;

// Output offsets: the driver puts 4 bytes of its own before the data read.
constexpr std::size_t kPollPendingCount = 5;
constexpr std::size_t kPollPendingSize = 6;
constexpr std::size_t kReplyStatus = 4;
// Where the first reply of a transfer starts (its BE16 size), and the bytes
// of a reply before its data: size, sequence echo, result, 0, BE16 length, 0, 0.
constexpr std::size_t kReplyFirst = 8;
constexpr std::size_t kReplyHeaderSize = 10;
constexpr std::size_t kDriverPrefix = 4;
constexpr int kDrainRounds = 16;

}  // namespace

bool IsForbiddenCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest) {
    if (ACommand == kP2KCommandMasterClear || ACommand == kP2KCommandFlashMode) return true;
    if (ACommand != kP2KCommandFsac || ARequest.size() < 4) return false;
    const std::uint16_t opcode = be::Get16(ARequest, 2);
    return opcode == kFsacOpClearByClass || opcode == kFsacOpFormat;
}

// A USB setup packet on the phone's command interface.
void TMotoP2KModemItem::PutSetup(std::span<std::uint8_t> AOut, std::uint8_t ARequestType, std::uint8_t ARequest,
                                 std::uint16_t AValue, std::uint16_t ALength) const {
    PutUsbSetup(AOut, {ARequestType, ARequest, AValue, FInterface.Number, ALength});
}

bool TMotoP2KModemItem::ControlWrite(Handle AHandle, std::span<const std::uint8_t> AInput) {
    std::uint8_t scratch[kWriteScratchSize] = {};
    const IoControlResult r = FIo.DeviceIoControl(AHandle, kIoctlP2KControl, AInput, scratch, kP2KTransferTimeoutMs);
    if (r.Error == DeviceError::Gone) FLastStatus = TP2KStatus::Gone;
    // The handle is synchronous, so the call returns once the data has gone;
    // only a wait that itself failed counts against a write.
    return r.Wait != WaitOutcome::Failed;
}

bool TMotoP2KModemItem::ControlRead(Handle AHandle, std::span<const std::uint8_t> ASetup,
                                    std::span<std::uint8_t> AReply) {
    const IoControlResult r = FIo.DeviceIoControl(AHandle, kIoctlP2KControl, ASetup, AReply, kP2KTransferTimeoutMs);
    if (r.Error == DeviceError::Gone) FLastStatus = TP2KStatus::Gone;
    switch (r.Wait) {
        case WaitOutcome::Signalled:
            return true;
        case WaitOutcome::Failed:
            return false;
        case WaitOutcome::TimedOut:
            // Data read counts only when the I/O control itself reported it done.
            return r.IoctlReturnedNonZero;
    }
    return false;
}

// Polls until the phone reports one or two replies waiting, or the deadline
// has passed. The elapsed time is measured as a difference so that the
// deadline holds across the 32-bit wrap of the tick count.
bool TMotoP2KModemItem::PollStatus(std::span<const std::uint8_t> ASetup, std::span<std::uint8_t> AReply) {
    const std::uint32_t start = FClock.GetTickCount();
    for (;;) {
        if (ControlRead(FHandle, ASetup, AReply)) {
            const std::uint8_t pending = AReply[kPollPendingCount];
            if (pending == 1 || pending == 2) {
                FClock.Sleep(1);
                return true;
            }
        }
        // A phone that left the bus will not answer however long it is asked.
        if (FLastStatus == TP2KStatus::Gone) return false;
        if (static_cast<std::uint32_t>(FClock.GetTickCount() - start) > kP2KPollDeadlineMs) {
            FUnanswered = true;
            return false;
        }
        if (OnWait) OnWait();
    }
}

bool TMotoP2KModemItem::SendCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest,
                                    std::span<std::uint8_t> AReply, std::uint16_t& AReplyLength) {
    const bool ok = Exchange(ACommand, ARequest, AReply, AReplyLength);
    // A request that was never sent tells nothing of the phone.
    if (FLastStatus != TP2KStatus::BadRequest) FSilentExchanges = FUnanswered ? FSilentExchanges + 1 : 0;
    return ok;
}

bool TMotoP2KModemItem::Ping() {
    // A probe, not an operation: the failure it looks into keeps its status.
    const TP2KStatus status = FLastStatus;
    const std::optional<std::uint8_t> reason = FLastReason;
    const std::uint8_t resultByte = FLastResultByte;
    std::vector<std::uint8_t> reply(kP2KMaxReplyData, 0);
    std::uint16_t length = 0;
    SendCommand(kP2KCommandPing, {}, reply, length);
    // Any reply, even a refusal of the command, is an answer.
    const bool answered = !FUnanswered && FLastStatus != TP2KStatus::Gone;
    if (FLastStatus != TP2KStatus::Gone) {
        FLastStatus = status;
        FLastReason = reason;
        FLastResultByte = resultByte;
    }
    return answered;
}

bool TMotoP2KModemItem::Exchange(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest,
                                 std::span<std::uint8_t> AReply, std::uint16_t& AReplyLength) {
    ++FSequence;
    // Every exchange starts from a clean status; a failure below says why.
    FLastStatus = TP2KStatus::Ok;
    FLastReason.reset();
    FLastResultByte = 0;
    FUnanswered = false;
    // A longer request would not fit the request buffer, and a command that
    // clears, formats or flashes would destroy the user's data: neither is sent.
    if (ARequest.size() > kP2KMaxRequestData || IsForbiddenCommand(ACommand, ARequest)) {
        FLastStatus = TP2KStatus::BadRequest;
        return false;
    }
    const auto n = static_cast<std::uint16_t>(ARequest.size());
    if (FInterface.HasPipes()) return SendBulkCommand(ACommand, ARequest, AReply, AReplyLength);

    std::vector<std::uint8_t> request(kP2KRequestBufferSize);
    PutSetup(request, 0x41, 0x02, 0x0000, static_cast<std::uint16_t>(n + 8));
    be::Put16(request, 8, static_cast<std::uint16_t>(FSequence));
    be::Put16(request, 10, ACommand);
    be::Put16(request, 12, n);
    be::Put16(request, 14, 0x0000);
    std::fill(request.begin() + kHeaderEnd, request.begin() + kHeaderEnd + n + 8, std::uint8_t{0});
    std::copy(ARequest.begin(), ARequest.end(), request.begin() + kHeaderEnd);
    // The request is closed with two zero bytes.
    if (!ControlWrite(FHandle, std::span<const std::uint8_t>(request).first(kHeaderEnd + n + 2))) return Broken();

    std::vector<std::uint8_t> setup(kP2KSetupBufferSize, 0);
    PutSetup(setup, 0xC1, 0x00, 0x0000, 0x0008);
    std::vector<std::uint8_t> reply(kP2KReplyBufferSize, 0);
    const auto setupInput = std::span<const std::uint8_t>(setup).first(kReadSetupLength);
    if (!PollStatus(setupInput, reply)) return Broken();

    // A reply is taken only when it answers this command: one an earlier
    // owner of the phone left queued (a killed run, an abandoned command) is
    // read and dropped, and the phone is asked again, within the deadline.
    const std::uint32_t started = FClock.GetTickCount();
    for (;;) {
        const std::uint8_t pending = reply[kPollPendingCount];
        const std::uint16_t pendingSize = be::Get16(reply, kPollPendingSize);
        PutSetup(setup, 0xC1, 0x01, pending, static_cast<std::uint16_t>(2 * pending + pendingSize + 4));
        setup[8] = 0x00;
        if (!ControlRead(FHandle, setupInput, reply)) return Broken();
        if (reply[kReplyStatus] == 0) {
            // No reply in the transfer: what the header announces is delivered, as a failure.
            Deliver(reply, kReplyFirst, AReply, AReplyLength);
            return Broken();
        }
        if (const auto at = FindReply(reply, static_cast<std::uint16_t>(FSequence))) {
            Deliver(reply, *at, AReply, AReplyLength);
            return true;
        }
        if (static_cast<std::uint32_t>(FClock.GetTickCount() - started) > kP2KPollDeadlineMs) {
            FUnanswered = true;
            return Broken();
        }
        std::fill(reply.begin(), reply.end(), std::uint8_t{0});
        PutSetup(setup, 0xC1, 0x00, 0x0000, 0x0008);
        setup[8] = 0x00;
        if (!PollStatus(setupInput, reply)) return Broken();
    }
}

// P2K05 framing: one bulk OUT transfer carries the request, one bulk IN
// transfer its reply; there is no status poll.
bool TMotoP2KModemItem::SendBulkCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest,
                                        std::span<std::uint8_t> AReply, std::uint16_t& AReplyLength) {
    if (ARequest.size() > kP2K05MaxData) {
        FLastStatus = TP2KStatus::BadRequest;
        return false;
    }
    const std::vector<std::uint8_t> request = P2K05Request(static_cast<std::uint16_t>(FSequence), ACommand, ARequest);
    const IoControlResult written = FIo.WritePipe(FHandle, FInterface.PipeOut, request, kP2KTransferTimeoutMs);
    if (written.Error == DeviceError::Gone) FLastStatus = TP2KStatus::Gone;
    FUnanswered = written.Wait == WaitOutcome::TimedOut;
    if (written.Wait != WaitOutcome::Signalled || written.Transferred != request.size()) return Broken();

    std::vector<std::uint8_t> reply(kP2K05ReplyBufferSize, 0);
    const IoControlResult read = FIo.ReadPipe(FHandle, FInterface.PipeIn, reply, kP2KTransferTimeoutMs);
    if (read.Error == DeviceError::Gone) FLastStatus = TP2KStatus::Gone;
    FUnanswered = read.Wait == WaitOutcome::TimedOut;
    if (read.Wait != WaitOutcome::Signalled) return Broken();
    const std::optional<P2K05Reply> parsed =
        ParseP2K05Reply(std::span<const std::uint8_t>(reply).first(std::min(read.Transferred, reply.size())));
    if (!parsed) return Broken();
    const std::size_t length = std::min({parsed->Data.size(), AReply.size(), kP2KMaxReplyData});
    std::copy_n(parsed->Data.begin(), length, AReply.begin());
    AReplyLength = static_cast<std::uint16_t>(length);
    FLastResultByte = parsed->Result;
    return true;
}

std::vector<std::uint8_t> P2K05Request(std::uint16_t APacketId, std::uint16_t ACommand,
                                       std::span<const std::uint8_t> AData) {
    std::vector<std::uint8_t> request(kP2K05HeaderSize + AData.size(), 0);
    be::Put16(request, 0, static_cast<std::uint16_t>(APacketId & 0x0FFF));
    be::Put16(request, 2, ACommand);
    be::Put16(request, 10, static_cast<std::uint16_t>(AData.size()));
    std::copy(AData.begin(), AData.end(), request.begin() + kP2K05HeaderSize);
    return request;
}

std::optional<P2K05Reply> ParseP2K05Reply(std::span<const std::uint8_t> AReply) {
    if (AReply.size() < kP2K05HeaderSize) return std::nullopt;
    if (AReply[0] != 0x80 && AReply[0] != 0x82) return std::nullopt;
    const std::size_t length = be::Get16(AReply, 10);
    // A reply shorter than it announces is broken; nothing past it is read.
    if (length > AReply.size() - kP2K05HeaderSize) return std::nullopt;
    P2K05Reply reply;
    reply.Data.assign(AReply.begin() + kP2K05HeaderSize,
                      AReply.begin() + static_cast<std::ptrdiff_t>(kP2K05HeaderSize + length));
    // Header bytes 1-9 are not known to carry a result byte, so none is read
    // from them: the reply counts as an answer with data, and a refusal shows
    // in the data alone (the single byte 01, as FSAC refuses on every phone).
    // A one-byte 06 some phones may give for a write is no 01, so it is success.
    reply.Result = kP2K05ResultOfEveryReply;
    return reply;
}

std::optional<std::size_t> TMotoP2KModemItem::FindReply(std::span<const std::uint8_t> AReply,
                                                        std::uint16_t ASequence) const {
    const std::size_t count = AReply[kReplyStatus];
    std::size_t at = kReplyFirst;
    for (std::size_t i = 0; i < count && at + kReplyHeaderSize <= AReply.size(); ++i) {
        // The echo carries the sequence number with its top bit set.
        if (((be::Get16(AReply, at + 2) ^ ASequence) & 0x7FFF) == 0) return at;
        at += 2 + be::Get16(AReply, at);
    }
    return std::nullopt;
}

void TMotoP2KModemItem::Deliver(std::span<const std::uint8_t> AReply, std::size_t AAt, std::span<std::uint8_t> AOut,
                                std::uint16_t& ALength) {
    // The reply is never read past the transport's buffer nor written past
    // the caller's: a longer reply is cut to what both can hold.
    const std::size_t data = AAt + kReplyHeaderSize;
    const std::size_t announced = be::Get16(AReply, AAt + 6);
    const std::size_t length =
        std::min({announced, AReply.size() - std::min(data, AReply.size()), kP2KMaxReplyData, AOut.size()});
    std::copy_n(AReply.begin() + static_cast<std::ptrdiff_t>(data), length, AOut.begin());
    ALength = static_cast<std::uint16_t>(length);
    FLastResultByte = AReply[AAt + 4];
}

int TMotoP2KModemItem::DrainReplies() {
    // A P2K05 phone has no status poll that would tell of replies waiting.
    if (!IsOpen() || FInterface.HasPipes()) return 0;
    std::vector<std::uint8_t> setup(kP2KSetupBufferSize, 0);
    const auto setupInput = std::span<const std::uint8_t>(setup).first(kReadSetupLength);
    std::vector<std::uint8_t> reply(kP2KReplyBufferSize, 0);
    int dropped = 0;
    // A bounded number of rounds: a phone that keeps announcing replies is
    // left to the first command's own deadline.
    for (int round = 0; round < kDrainRounds; ++round) {
        PutSetup(setup, 0xC1, 0x00, 0x0000, 0x0008);
        setup[8] = 0x00;
        std::fill(reply.begin(), reply.end(), std::uint8_t{0});
        if (!ControlRead(FHandle, setupInput, reply)) break;
        const std::uint8_t pending = reply[kPollPendingCount];
        if (pending == 0) break;
        PutSetup(setup, 0xC1, 0x01, pending, static_cast<std::uint16_t>(kP2KReplyBufferSize - kDriverPrefix));
        setup[8] = 0x00;
        if (!ControlRead(FHandle, setupInput, reply)) break;
        dropped += reply[kReplyStatus];
    }
    if (dropped > 0) DoDebug("Drain Replies", dtInfo);
    return dropped;
}

bool TMotoP2KModemItem::Broken() {
    // A phone that left the bus said so at the transfer; anything else is
    // an exchange that did not complete.
    if (FLastStatus == TP2KStatus::Ok) FLastStatus = TP2KStatus::Transport;
    return false;
}

}  // namespace korvane
