// The command exchange, byte for byte through the driver's I/O control.
#include <gtest/gtest.h>

#include "ScriptedDeviceIo.h"
#include "p2k/MotoP2KMode.h"

namespace korvane {
namespace {

using test::Bytes;
using test::IoCall;
using test::IoStep;
using test::PollOutput;
using test::ReplyOutput;

const Bytes kPollInput = {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00};
const Bytes kVolumeRequest = {0x00, 0x00, 0x00, 0x0A};
constexpr std::uint16_t kUntouched = 0xBEEF;

IoStep Step(Bytes AOutput, WaitOutcome AWait = WaitOutcome::Signalled, bool AIoctl = true,
            std::uint64_t ACostMicros = 100) {
    return IoStep{std::move(AOutput), IoControlResult{AIoctl, AWait}, ACostMicros};
}

class P2KTransport : public ::testing::Test {
protected:
    P2KTransport() {
        TUSBDevice device;
        device.DevInst = 7;
        device.DevicePath = "\\\\?\\usb#vid_22b8&pid_4902#p2k";
        item = std::make_unique<TMotoP2KModemItem>(device, io, clock);
        item->Open();
    }

    // The write step, a poll that announces one reply, and the reply read.
    void ScriptExchange(std::uint8_t AStatus, std::uint16_t ALength, const Bytes& AData) {
        io.Steps.push_back(Step({}));
        io.Steps.push_back(Step(PollOutput(1, static_cast<std::uint16_t>(8 + ALength))));
        io.Steps.push_back(Step(ReplyNow(AStatus, ALength, AData)));
    }

    // A reply read that answers the next command (it echoes its sequence number).
    Bytes ReplyNow(std::uint8_t AStatus, std::uint16_t ALength, const Bytes& AData) {
        return ReplyOutput(AStatus, ALength, AData, static_cast<std::uint16_t>(item->Sequence() + 1));
    }

    bool Send(const Bytes& ARequest, std::span<std::uint8_t> AReply, std::uint16_t& ALength) {
        return item->SendCommand(kP2KCommandFsac, ARequest, AReply, ALength);
    }

    fake::FakeClock clock;
    test::ScriptedDeviceIo io{clock};
    std::unique_ptr<TMotoP2KModemItem> item;
};

TEST_F(P2KTransport, FirstVolumeRequestOfANewItem) {
    io.Steps = {Step({}), Step(PollOutput(0, 0)), Step(PollOutput(1, 0x000F)),
                Step(ReplyNow(1, 3, {0x41, 0x00, 0x42}))};
    Bytes reply(256, 0xEE);
    std::uint16_t length = kUntouched;

    ASSERT_TRUE(Send(kVolumeRequest, reply, length));

    EXPECT_EQ(item->Sequence(), 2u);
    ASSERT_EQ(io.Calls.size(), 4u);
    for (const IoCall& c : io.Calls) {
        EXPECT_EQ(c.Device, 0x44u);
        EXPECT_EQ(c.Code, 0x80002014u);
        EXPECT_EQ(c.TimeoutMs, 5000u);
    }
    EXPECT_EQ(io.Calls[0].Input, (Bytes{0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x0C, 0x00, 0x00, 0x02, 0x00,
                                        0x4A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(io.Calls[0].OutputSize, 5u);
    EXPECT_EQ(io.Calls[1].Input, kPollInput);
    EXPECT_EQ(io.Calls[2].Input, kPollInput);
    EXPECT_EQ(io.Calls[1].OutputSize, 4101u);
    EXPECT_EQ(io.Calls[3].Input, (Bytes{0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x15, 0x00, 0x00}));
    EXPECT_EQ(io.Calls[3].OutputSize, 4101u);
    // One pause of 1 ms between the accepted poll and the reply read.
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::uint32_t>{1}));

    EXPECT_EQ(length, 3);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x41, 0x00, 0x42, 0xEE}));
}

TEST_F(P2KTransport, CommandWithoutDataIsEighteenBytes) {
    ScriptExchange(1, 0, {});
    Bytes reply(4);
    std::uint16_t length = kUntouched;
    ASSERT_TRUE(Send({}, reply, length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(io.Calls[0].Input, (Bytes{0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x02, 0x00, 0x4A, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(P2KTransport, SequenceNumberIsTheLow16BitsAndWraps) {
    std::vector<std::uint16_t> sent;
    Bytes reply(4);
    for (int i = 1; i <= 65536; ++i) {
        io.Replies.push_back({});
        std::uint16_t length = 0;
        ASSERT_TRUE(Send({}, reply, length));
        const Bytes& w = io.Calls.at(0).Input;
        sent.push_back(static_cast<std::uint16_t>((w[8] << 8) | w[9]));
        io.Calls.clear();
    }
    EXPECT_EQ(sent[0], 0x0002);
    EXPECT_EQ(sent[65534], 0x0000);
    EXPECT_EQ(sent[65535], 0x0001);
}

TEST_F(P2KTransport, PendingCountAndSizeMakeTheReplyReadSetup) {
    struct Case {
        std::uint8_t Count;
        std::uint16_t Size;
        Bytes ReadSetup;
    };
    const Case cases[] = {
        {1, 0x000F, {0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x15, 0x00, 0x00}},
        {2, 0x0010, {0xC1, 0x01, 0x02, 0x00, 0x08, 0x00, 0x18, 0x00, 0x00}},
        {2, 0xFFFF, {0xC1, 0x01, 0x02, 0x00, 0x08, 0x00, 0x07, 0x00, 0x00}},  // wLength wraps
    };
    for (const Case& c : cases) {
        io.Calls.clear();
        io.Steps = {Step({}), Step(PollOutput(c.Count, c.Size)), Step(ReplyNow(1, 0, {}))};
        Bytes reply(4);
        std::uint16_t length = kUntouched;
        EXPECT_TRUE(Send(kVolumeRequest, reply, length));
        ASSERT_EQ(io.Calls.size(), 3u);
        EXPECT_EQ(io.Calls[2].Input, c.ReadSetup) << int(c.Count) << " " << c.Size;
    }
}

TEST_F(P2KTransport, PollNotAcceptedGoesOnUntilTheDeadline) {
    for (std::uint8_t pending : {0, 3, 0xFF}) {
        io.Calls.clear();
        clock.SetTickCount(10000);
        io.Steps = {Step({})};
        // Every poll answers the same unaccepted count.
        for (int i = 0; i < 25000; ++i) io.Steps.push_back(Step(PollOutput(pending, 8)));
        Bytes reply(4, 0xEE);
        std::uint16_t length = kUntouched;

        EXPECT_FALSE(Send(kVolumeRequest, reply, length));
        // Polls went on while at most 2000 ms had passed, with no pause between them.
        EXPECT_EQ(clock.GetTickCount(), 12001u) << int(pending);
        EXPECT_TRUE(io.CallsOf(&IoCall::IsRead).empty());
        EXPECT_GT(io.CallsOf(&IoCall::IsPoll).size(), 1u);
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_EQ(length, kUntouched);
        EXPECT_EQ(reply, Bytes(4, 0xEE));
        io.Steps.clear();
    }
}

TEST_F(P2KTransport, PollThatBlocksPastTheDeadlineIsTheLast) {
    io.Steps = {Step({}), Step(PollOutput(0, 0), WaitOutcome::TimedOut, false, 5000 * 1000), Step(PollOutput(1, 8))};
    Bytes reply(4);
    std::uint16_t length = kUntouched;
    EXPECT_FALSE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(io.CallsOf(&IoCall::IsPoll).size(), 1u);
}

TEST_F(P2KTransport, PollDeadlineHoldsAcrossTheTickCountWrap) {
    clock.SetTickCount(0xFFFFFFFF - 50);
    io.Steps = {Step({})};
    // 100 ms of unaccepted polls take the tick count through zero.
    for (int i = 0; i < 10; ++i) io.Steps.push_back(Step(PollOutput(0, 0), WaitOutcome::Signalled, true, 10 * 1000));
    io.Steps.push_back(Step(PollOutput(1, 8)));
    io.Steps.push_back(Step(ReplyNow(1, 0, {})));
    Bytes reply(4);
    std::uint16_t length = kUntouched;
    EXPECT_TRUE(Send(kVolumeRequest, reply, length));
    EXPECT_LT(clock.GetTickCount(), 100u);
}

TEST_F(P2KTransport, StatusZeroFailsButDeliversTheReply) {
    ScriptExchange(0, 0, {});
    Bytes reply(4, 0xEE);
    std::uint16_t length = kUntouched;
    EXPECT_FALSE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reply, Bytes(4, 0xEE));

    ScriptExchange(0, 2, {0x12, 0x34});
    EXPECT_FALSE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(reply, (Bytes{0x12, 0x34, 0xEE, 0xEE}));
}

// How each transfer's wait decides: a write fails only when the wait failed;
// a read that timed out counts only when the I/O control returned non-zero.
TEST_F(P2KTransport, TransferSuccessRules) {
    struct Case {
        bool OnWrite;
        WaitOutcome Wait;
        bool IoctlNonZero;
        bool Done;
    };
    const Case cases[] = {
        {true, WaitOutcome::Signalled, false, true}, {true, WaitOutcome::TimedOut, false, true},
        {true, WaitOutcome::Failed, true, false},    {false, WaitOutcome::Signalled, false, true},
        {false, WaitOutcome::TimedOut, true, true},  {false, WaitOutcome::TimedOut, false, false},
        {false, WaitOutcome::Failed, true, false},
    };
    for (const Case& c : cases) {
        io.Calls.clear();
        io.Steps.clear();
        const Bytes data = {0x5A};
        if (c.OnWrite) {
            io.Steps = {Step({}, c.Wait, c.IoctlNonZero), Step(PollOutput(1, 9)), Step(ReplyNow(1, 1, data))};
        } else {
            io.Steps = {Step({}), Step(PollOutput(1, 9)), Step(ReplyNow(1, 1, data), c.Wait, c.IoctlNonZero)};
        }
        Bytes reply(1, 0xEE);
        std::uint16_t length = kUntouched;
        const bool ok = Send(kVolumeRequest, reply, length);
        const auto label = ::testing::Message() << (c.OnWrite ? "write " : "read ") << int(c.Wait) << c.IoctlNonZero;
        EXPECT_EQ(ok, c.Done) << label;
        if (c.OnWrite && !c.Done) {
            EXPECT_EQ(io.Calls.size(), 1u) << label;  // no poll after a failed write
        }
        EXPECT_EQ(length, c.Done ? 1 : kUntouched) << label;
        EXPECT_EQ(reply[0], c.Done ? 0x5A : 0xEE) << label;
    }
}

// A reply that echoes another command's sequence number was left by an
// earlier owner of the phone: it is read and dropped, never taken as this
// command's answer, and the phone is polled again.
TEST_F(P2KTransport, AReplyToAnotherCommandIsDroppedAndTheOwnAwaited) {
    io.Steps = {Step({}), Step(PollOutput(1, 9)), Step(ReplyOutput(1, 1, {0x11}, 0x1234)), Step(PollOutput(1, 9)),
                Step(ReplyNow(1, 1, {0x5A}))};
    Bytes reply(1, 0xEE);
    std::uint16_t length = kUntouched;
    EXPECT_TRUE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(reply[0], 0x5A);
    EXPECT_EQ(io.Calls.size(), 5u);
    EXPECT_EQ(io.Calls[3].Input, (Bytes{0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00}))
        << "a status poll, not a second read";

    // Only stale replies until the deadline: the command fails, nothing is delivered.
    io.Calls.clear();
    io.Steps.clear();
    io.Steps.push_back(Step({}));
    for (int i = 0; i < 40; ++i) {
        io.Steps.push_back(Step(PollOutput(1, 9), WaitOutcome::Signalled, true, 100000));
        io.Steps.push_back(Step(ReplyOutput(1, 1, {0x11}, 0x1234), WaitOutcome::Signalled, true, 100000));
    }
    length = kUntouched;
    EXPECT_FALSE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(length, kUntouched);
    EXPECT_EQ(item->LastStatus(), TP2KStatus::Transport);
}

TEST_F(P2KTransport, FailedPollsAreNotAccepted) {
    // A failed wait leaves the phone's answer unread, whatever the buffer holds.
    io.Steps = {Step({}), Step(PollOutput(1, 8), WaitOutcome::Failed), Step(PollOutput(1, 8)),
                Step(ReplyNow(1, 0, {}))};
    Bytes reply(4);
    std::uint16_t length = kUntouched;
    EXPECT_TRUE(Send(kVolumeRequest, reply, length));
    EXPECT_EQ(io.CallsOf(&IoCall::IsPoll).size(), 2u);
}

// The copy is cut to the caller's buffer and to what the transport's own
// buffer can deliver; nothing is written or read past either.
TEST_F(P2KTransport, LongRepliesAreCut) {
    struct Case {
        std::uint16_t Announced;
        std::size_t DataSent;
        std::size_t CallerBuffer;
        std::uint16_t Delivered;
    };
    const Case cases[] = {
        {4000, 4000, 10, 10},
        {0xFFFF, 4083, 8192, 4083},
        {4084, 4083, 8192, 4083},
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Bytes data(c.DataSent);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ScriptExchange(1, c.Announced, data);
        Bytes storage(c.CallerBuffer + 2, 0xEE);
        std::uint16_t length = kUntouched;
        EXPECT_TRUE(Send(kVolumeRequest, std::span<std::uint8_t>(storage).first(c.CallerBuffer), length));
        EXPECT_EQ(length, c.Delivered) << c.Announced;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.Delivered, storage.begin()));
        EXPECT_EQ(storage[c.CallerBuffer], 0xEE);
        EXPECT_EQ(storage[c.CallerBuffer + 1], 0xEE);
    }
}

TEST_F(P2KTransport, RequestLongerThanTheBufferIsNeverSent) {
    Bytes reply(4);
    std::uint16_t length = kUntouched;
    EXPECT_FALSE(Send(Bytes(4089), reply, length));
    EXPECT_TRUE(io.Calls.empty());
    EXPECT_EQ(length, kUntouched);

    ScriptExchange(1, 0, {});
    EXPECT_TRUE(Send(Bytes(4088, 0x33), reply, length));
    EXPECT_EQ(io.Calls[0].Input.size(), 4088u + 18u);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Commands that clear, format or flash destroy what the user keeps on the
// phone: whatever asks for them, none leaves the item, while their harmless
// neighbours do.
TEST_F(P2KTransport, CommandsThatDestroyDataNeverLeaveTheItem) {
    struct Case {
        std::uint16_t Command;
        Bytes Request;
        bool Forbidden;
    };
    const Case cases[] = {
        {0x0012, {}, true},                                                         // master clear
        {0x000D, {}, true},                                                         // flash mode
        {kP2KCommandFsac, {0x00, 0x00, 0x00, 0x06}, true},                          // clear files by class
        {kP2KCommandFsac, {0x00, 0x01, 0x00, 0x10, 0x00, 0x2F, 0x00, 0x61}, true},  // format a volume
        {kP2KCommandFsac, {0x00, 0x00, 0x00, 0x05, 0x2F}, false},                   // delete one file
        {kP2KCommandFsac, {0x00, 0x00}, false},                                     // too short to name an op
        {kP2KCommandRestart, {}, false},
        {kP2KCommandVersion, {0xFF, 0xFF}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsForbiddenCommand(c.Command, c.Request), c.Forbidden) << std::hex << c.Command;
        if (!c.Forbidden) continue;
        io.Calls.clear();
        Bytes reply(16, 0xEE);
        std::uint16_t length = kUntouched;
        EXPECT_FALSE(item->SendCommand(c.Command, c.Request, reply, length));
        EXPECT_TRUE(io.Calls.empty()) << std::hex << c.Command;
        EXPECT_EQ(item->LastStatus(), TP2KStatus::BadRequest);
        EXPECT_EQ(length, kUntouched);
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The version text sits after header bytes whose count differs between
// phones: the longest printable run is taken.
TEST(FirmwareVersion, TheLongestPrintableRunAfterTheHeader) {
    const std::pair<Bytes, std::string> cases[] = {
        {{0, 0, 0, 0, 0, 'R', '3', '7', '3', 0}, "R373"},
        {{0x01, 0x41, 0x00, 'V', '1', '.', '0', ' ', 0}, "V1.0"},  // a printable header byte stays out
        {{'R', '1', 0}, "R1"},
        {{0, 0, 0}, ""},
        {{}, ""},
    };
    for (const auto& [reply, text] : cases) EXPECT_EQ(FirmwareVersionText(reply), text);
}

}  // namespace
}  // namespace korvane
