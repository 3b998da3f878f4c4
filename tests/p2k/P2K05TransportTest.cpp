// The P2K05 framing byte for byte, through the seam the real backend fills
// (IDeviceIo's pipes): a table of requests and replies, and the faults.
#include <gtest/gtest.h>

#include <deque>

#include "p2k/MotoP2KMode.h"
#include "platform/fake/FakeClock.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A device whose command interface has a bulk pair: what went out on the
// OUT pipe, and what each read of the IN pipe answers.
class PipeIo : public IDeviceIo {
public:
    // One scripted answer of the IN pipe. The default result is a completed transfer, so a test
    // that wants a good reply gives only the data.
    struct Read {
        Bytes Data;
        IoControlResult Result{true, WaitOutcome::Signalled};
    };
    std::vector<std::pair<std::uint8_t, Bytes>> Written;
    std::deque<Read> Reads;
    // Answers every write until a test changes it. The bytes are recorded in Written even when
    // this result is a failure.
    IoControlResult WriteResult{true, WaitOutcome::Signalled};
    int ControlTransfers = 0;

    Handle CreateFileA(const std::string&) override { return 0x44; }
    bool CloseHandle(Handle) override { return true; }
    IoControlResult DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                    std::uint32_t) override {
        ++ControlTransfers;
        return {};
    }
    // The last two values are the OUT and IN pipe numbers: writes are recorded under 0x01, and
    // ReadPipe expects 0x82.
    CommandInterface QueryInterfaceSettings(Handle) override { return {8, 0x01, 0x82}; }
    IoControlResult WritePipe(Handle, std::uint8_t pipe, std::span<const std::uint8_t> data, std::uint32_t) override {
        Written.emplace_back(pipe, Bytes(data.begin(), data.end()));
        IoControlResult r = WriteResult;
        // Only a signalled write reports its bytes as transferred; a failed one keeps the count
        // WriteResult holds.
        if (r.Wait == WaitOutcome::Signalled) r.Transferred = data.size();
        return r;
    }
    IoControlResult ReadPipe(Handle, std::uint8_t pipe, std::span<std::uint8_t> data, std::uint32_t) override {
        EXPECT_EQ(pipe, 0x82);
        // Each read must offer room for a whole 4096-byte transfer, however short the expected
        // reply is.
        EXPECT_EQ(data.size(), 4096u);
        // An empty queue acts as a silent phone, so a read too many shows up as a timeout instead
        // of blocking the test.
        if (Reads.empty()) return {false, WaitOutcome::TimedOut};
        Read next = Reads.front();
        Reads.pop_front();
        const std::size_t n = std::min(next.Data.size(), data.size());
        std::copy_n(next.Data.begin(), n, data.begin());
        // The count comes from the bytes really copied, so a scripted Result need not set it.
        next.Result.Transferred = n;
        return next.Result;
    }
};

// A reply with the given first byte and data, bytes 1-9 as given (a host
// must not read them).
Bytes Reply(std::uint8_t AFirst, const Bytes& AData, std::uint8_t AFiller = 0) {
    // Room made first: inserting into the full 12-byte vector draws a false
    // -Warray-bounds from GCC 12 at -O2.
    Bytes out;
    out.reserve(12 + AData.size());
    out.assign(12, AFiller);
    out[0] = AFirst;
    // The data length is big-endian in bytes 10 and 11: ten data bytes give 00 0A.
    out[10] = static_cast<std::uint8_t>(AData.size() >> 8);
    out[11] = static_cast<std::uint8_t>(AData.size());
    out.insert(out.end(), AData.begin(), AData.end());
    return out;
}

class P2K05Transport : public ::testing::Test {
protected:
    P2K05Transport() {
        TUSBDevice device;
        device.DevicePath = "p2k05";
        item = std::make_unique<TMotoP2KModemItem>(device, io, clock);
        item->Open();
    }
    // The clock and the I/O fake are declared before the item that was built on them. Members are
    // destroyed in reverse order, so both still exist while the item is released.
    fake::FakeClock clock;
    PipeIo io;
    std::unique_ptr<TMotoP2KModemItem> item;
};

TEST_F(P2K05Transport, TheVolumeRequestAndItsReplyByteForByte) {
    ASSERT_TRUE(item->Interface().HasPipes());
    // Each character takes two bytes, high byte first, and FF FE separates the names, which
    // GetDrives turns into a line break.
    const Bytes names = {0x00, 0x2F, 0x00, 0x61, 0xFF, 0xFE, 0x00, 0x2F, 0x00, 0x65};  // "/a", "/e"
    io.Reads.push_back({Reply(0x80, names, 0x5A)});
    EXPECT_EQ(item->GetDrives(), "/a\r\n/e");
    ASSERT_EQ(io.Written.size(), 1u);
    EXPECT_EQ(io.Written[0].first, 0x01);
    // Bytes 0-1 hold the packet id, 2 for the first command of a new item, and bytes 2-3 the
    // command 004A. Six zero bytes follow, then the length 0004 and the four data bytes, 16 in
    // all.
    const Bytes request = {0x00, 0x02, 0x00, 0x4A, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(io.Written[0].second, request);
    EXPECT_EQ(io.ControlTransfers, 0) << "no status poll, no control transfer";
}

TEST(P2K05Framing, RequestsCarryATwelveBitPacketId) {
    const Bytes data = {0xAB};
    // Only the low 12 bits of the id survive: 0x1234 goes out as 02 34, while 0x0FFF below passes
    // whole. A request without data is the bare 12-byte header.
    EXPECT_EQ(P2K05Request(0x1234, 0x0039, data), (Bytes{0x02, 0x34, 0x00, 0x39, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0xAB}));
    EXPECT_EQ(P2K05Request(0x0FFF, 0x0022, {}), (Bytes{0x0F, 0xFF, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// What a reply in one bulk IN transfer gives: its data, or nothing.
TEST(P2K05Framing, RepliesAreTakenByTheirFirstByteAndLengthAlone) {
    struct Case {
        const char* Why;
        Bytes Transfer;
        // No value means the transfer is rejected; an empty vector means a valid reply that
        // carries no data.
        std::optional<Bytes> Data;
    };
    // The header still announces three bytes after the last one is removed, so only two of them
    // arrive.
    Bytes announcedTooMuch = Reply(0x80, {1, 2, 3});
    announcedTooMuch.pop_back();
    const Case cases[] = {
        {"data", Reply(0x80, {0x41, 0x42}), Bytes{0x41, 0x42}},
        {"first byte 82", Reply(0x82, {0x41}), Bytes{0x41}},
        {"no data", Reply(0x80, {}), Bytes{}},
        {"bytes 1-9 are not read", Reply(0x80, {0x01}, 0xFF), Bytes{0x01}},
        {"more bytes than announced: the rest is not data",
         [] {
             Bytes b = Reply(0x80, {7});
             b.push_back(9);
             return b;
         }(),
         Bytes{7}},
        {"unknown first byte", Reply(0x81, {0x41}), std::nullopt},
        {"classic reply", Reply(0x00, {0x41}), std::nullopt},
        {"announces more than arrived", announcedTooMuch, std::nullopt},
        {"shorter than its header", Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseP2K05Reply(c.Transfer);
        // The assertion must stop the test on a mismatch, because the comparison below
        // dereferences the expected data.
        ASSERT_EQ(parsed.has_value(), c.Data.has_value()) << c.Why;
        if (parsed) {
            EXPECT_EQ(parsed->Data, *c.Data) << c.Why;
        }
    }
}

// A write answered with no data, or the one byte 06 some phones may give,
// succeeds; the one byte 01 is a refusal, as on every phone of the family.
TEST_F(P2K05Transport, WriteRepliesSixAndNothingSucceedOneRefuses) {
    const std::uint8_t block[4] = {1, 2, 3, 4};
    const std::pair<Bytes, bool> cases[] = {{{}, true}, {{0x06}, true}, {{0x01}, false}};
    for (const auto& [data, ok] : cases) {
        // Each write uses up the one reply queued for it, so the cases do not disturb each other.
        io.Reads.push_back({Reply(0x80, data)});
        EXPECT_EQ(item->FileWrite(4, block), ok);
        if (!ok) {
            EXPECT_EQ(item->LastStatus(), TP2KStatus::Refused);
        }
    }
}

TEST_F(P2K05Transport, FaultsOfThePipesEndTheExchange) {
    struct Case {
        const char* Why;
        IoControlResult WriteResult;
        // Without a value no read is queued, and ReadPipe would time out if it were called.
        std::optional<PipeIo::Read> Read;
        TP2KStatus Status;
    };
    const Case cases[] = {
        {"no reply comes", {true, WaitOutcome::Signalled}, std::nullopt, TP2KStatus::Transport},
        {"the phone left at the write",
         {false, WaitOutcome::Failed, DeviceError::Gone},
         std::nullopt,
         TP2KStatus::Gone},
        {"the phone left at the read",
         {true, WaitOutcome::Signalled},
         PipeIo::Read{{}, {false, WaitOutcome::Failed, DeviceError::Gone}},
         TP2KStatus::Gone},
        {"a broken reply", {true, WaitOutcome::Signalled}, PipeIo::Read{Reply(0x7F, {1})}, TP2KStatus::Transport},
    };
    for (const Case& c : cases) {
        // One open item serves all the cases, so an earlier Gone must not stick: the last case
        // follows two of them and still has to report Transport.
        io.WriteResult = c.WriteResult;
        // A reply left unread by one case would otherwise answer the next.
        io.Reads.clear();
        if (c.Read) io.Reads.push_back(*c.Read);
        Bytes reply(16, 0xEE);
        // A marker value that must survive, since a failed exchange may not touch the caller's
        // length.
        std::uint16_t length = 0xBEEF;
        EXPECT_FALSE(item->SendCommand(kP2KCommandFsac, Bytes{0, 0, 0, 0x0A}, reply, length)) << c.Why;
        EXPECT_EQ(item->LastStatus(), c.Status) << c.Why;
        EXPECT_EQ(length, 0xBEEF) << c.Why;
    }
}

TEST_F(P2K05Transport, ARequestPastWhatOneTransferCarriesIsNeverSent) {
    Bytes reply(16, 0);
    std::uint16_t length = 0;
    // With the 12-byte header, 4084 data bytes make 4096, and that is already refused. BadRequest
    // and the empty Written show that the item turned it down before reaching the pipe, unlike the
    // faults above, which come from the transfer itself.
    EXPECT_FALSE(item->SendCommand(kP2KCommandFsac, Bytes(4084, 0), reply, length));
    EXPECT_EQ(item->LastStatus(), TP2KStatus::BadRequest);
    EXPECT_TRUE(io.Written.empty());
}

}  // namespace
}  // namespace korvane
