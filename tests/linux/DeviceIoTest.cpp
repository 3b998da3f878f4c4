#include <gtest/gtest.h>
#include <libusb.h>

#include <optional>
#include <vector>

#include "TempFolder.h"
#include "platform/linux/LibusbDeviceIo.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the transfer was asked to do and answers as told.
struct RecordedTransfer {
    // The setup and sent bytes are those of the latest call, while Calls counts them all, so 0
    // shows that nothing went out.
    ControlSetup Setup;
    Bytes Sent;
    int Calls = 0;
    // A negative value is returned as the transfer's error; otherwise the number of bytes moved is
    // returned.
    int Result = 0;
    Bytes Reply;

    // The function returned holds a pointer to this object, so the object must outlive it and must
    // not be moved.
    ControlTransfer Fn() {
        return [this](const ControlSetup& s, std::uint8_t* data, std::uint16_t length, std::uint32_t) {
            ++Calls;
            Setup = s;
            // Bit 0x80 of the request type gives the direction: 0x41 sends data to the device,
            // 0xC1 reads from it.
            if ((s.RequestType & 0x80) == 0) {
                Sent.assign(data, data + length);
                return Result < 0 ? Result : static_cast<int>(length);
            }
            // A device may answer with less than was asked, but never past the buffer, so the
            // shorter length counts and is what a successful read returns.
            const std::size_t n = std::min<std::size_t>(Reply.size(), length);
            std::copy_n(Reply.begin(), n, data);
            return Result < 0 ? Result : static_cast<int>(n);
        };
    }
};

TEST(P2KControl, TheCommandWriteOfTheWorkedExampleGoesOutAsOneTransfer) {
    // The first 8 bytes are the setup packet, its words low byte first: 08 00 is index 8 and 0C 00
    // is length 12. Of the 14 bytes that follow, the first 12 are sent and the last two are not.
    const Bytes input = {0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x0C, 0x00, 0x00, 0x02, 0x00,
                         0x4A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00};
    Bytes scratch(5, 0xEE);
    RecordedTransfer t;
    const IoControlResult r = RunP2KControl(input, scratch, 5000, t.Fn());
    EXPECT_TRUE(r.IoctlReturnedNonZero);
    EXPECT_EQ(r.Wait, WaitOutcome::Signalled);
    EXPECT_EQ(t.Setup.RequestType, 0x41);
    EXPECT_EQ(t.Setup.Request, 0x02);
    EXPECT_EQ(t.Setup.Value, 0x0000);
    EXPECT_EQ(t.Setup.Index, 0x0008);
    EXPECT_EQ(t.Setup.Length, 12);
    EXPECT_EQ(t.Sent, (Bytes{0x00, 0x02, 0x00, 0x4A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(scratch, Bytes(5, 0xEE));  // the write's output is not touched
}

// Replies start at output[4], behind four zero bytes. The 17-byte reply read fills output[4] to
// output[20], so output[21] must still hold its filler.
TEST(P2KControl, RepliesArePresentedAfterFourDriverBytes) {
    struct Case {
        const char* what;
        Bytes setup;
        std::uint16_t length;  // asked of the device
        Bytes reply;
    };
    const Case cases[] = {
        {"status poll", {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00}, 8, {0x00, 0x01, 0x00, 0x0F}},
        {"reply read",
         {0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x15, 0x00, 0x00},
         0x15,
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x80, 0x02, 0x80, 0x00, 0x00, 0x03, 0x00, 0x00, 0x41, 0x00, 0x42}},
        {"empty queue", {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00}, 8, {0x00, 0x00}},
        // A length past the output is cut to what the output can hold.
        {"overlong read", {0xC1, 0x01, 0x02, 0x00, 0x08, 0x00, 0xFF, 0xFF, 0x00}, 4101 - 4, Bytes(5000, 0x5A)},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE so that the four zero bytes prove to be written and the bytes after the
        // reply prove to be untouched.
        Bytes output(4101, 0xEE);
        RecordedTransfer t;
        t.Reply = c.reply;
        const IoControlResult r = RunP2KControl(c.setup, output, 5000, t.Fn());
        EXPECT_TRUE(r.IoctlReturnedNonZero) << c.what;
        EXPECT_EQ(r.Wait, WaitOutcome::Signalled) << c.what;
        EXPECT_EQ(t.Setup.RequestType, c.setup[0]) << c.what;
        EXPECT_EQ(t.Setup.Request, c.setup[1]) << c.what;
        EXPECT_EQ(t.Setup.Value, c.setup[2] | (c.setup[3] << 8)) << c.what;
        EXPECT_EQ(t.Setup.Index, 8) << c.what;
        EXPECT_EQ(t.Setup.Length, c.length) << c.what;
        EXPECT_EQ(Bytes(output.begin(), output.begin() + 4), Bytes(4, 0)) << c.what;
        const std::size_t n = std::min<std::size_t>(c.reply.size(), c.length);
        EXPECT_EQ(Bytes(output.begin() + 4, output.begin() + 4 + static_cast<long>(n)),
                  Bytes(c.reply.begin(), c.reply.begin() + static_cast<long>(n)))
            << c.what;
        // The overlong read fills the buffer to its end, 4 + 4097 = 4101 bytes, so there is no
        // byte after it to look at.
        if (4 + n < output.size()) {
            EXPECT_EQ(output[4 + n], 0xEE) << c.what;
        }
    }
}

// A timeout has to stay apart from the other errors, and a read that returns 0 bytes is still a
// success. Each result is tried in both directions.
TEST(P2KControl, HowTheTransferEndedDecidesTheWait) {
    struct Case {
        int result;
        bool nonZero;
        WaitOutcome wait;
    };
    const Case cases[] = {
        {0, true, WaitOutcome::Signalled},
        {LIBUSB_ERROR_TIMEOUT, false, WaitOutcome::TimedOut},
        {LIBUSB_ERROR_NO_DEVICE, false, WaitOutcome::Failed},
        {LIBUSB_ERROR_PIPE, false, WaitOutcome::Failed},
        {LIBUSB_ERROR_ACCESS, false, WaitOutcome::Failed},
        {LIBUSB_ERROR_BUSY, false, WaitOutcome::Failed},
        {LIBUSB_ERROR_IO, false, WaitOutcome::Failed},
    };
    const Bytes poll = {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00};
    const Bytes write = {0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0, 2, 0, 0x4A, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        for (const Bytes* input : {&poll, &write}) {
            Bytes output(4101);
            RecordedTransfer t;
            t.Result = c.result;
            const IoControlResult r = RunP2KControl(*input, output, 5000, t.Fn());
            EXPECT_EQ(r.IoctlReturnedNonZero, c.nonZero) << c.result;
            EXPECT_EQ(r.Wait, c.wait) << c.result;
        }
    }
}

// These inputs must be refused before the transfer is called, since a setup packet cut short or
// data that is not there would mean reading past the input.
TEST(P2KControl, MalformedInputsReachNoDevice) {
    const Bytes cases[] = {
        {},
        {0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08},                    // short setup packet
        {0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x10, 0x00, 0x01, 0x02},  // 16 bytes announced, 2 given
    };
    for (const Bytes& input : cases) {
        Bytes output(4101);
        RecordedTransfer t;
        const IoControlResult r = RunP2KControl(input, output, 5000, t.Fn());
        EXPECT_EQ(r.Wait, WaitOutcome::Failed);
        EXPECT_EQ(t.Calls, 0);
    }
    // Three bytes cannot hold even the four that precede a reply, so a well-formed read is refused
    // as well.
    Bytes tiny(3);
    RecordedTransfer t;
    EXPECT_EQ(RunP2KControl(Bytes{0xC1, 0, 0, 0, 8, 0, 8, 0, 0}, tiny, 5000, t.Fn()).Wait, WaitOutcome::Failed);
    EXPECT_EQ(t.Calls, 0);
}

TEST(LibusbDeviceIo, NodesThatCannotBeOpenedGiveAnInvalidHandleAndAReason) {
    LibusbDeviceIo io;
    EXPECT_EQ(io.CreateFileA("/dev/bus/usb/999/999"), kInvalidHandle);
    EXPECT_NE(io.LastErrorText().find("/dev/bus/usb/999/999"), std::string::npos) << io.LastErrorText();
    EXPECT_NE(io.LastErrorText().find("gone"), std::string::npos) << io.LastErrorText();

    testing::TempFolder temp;
    // This node exists, so unlike the one above it is not gone, but it is no USB device and must
    // be refused all the same.
    testing::WriteFile(temp / "not-usb", "just a file");
    EXPECT_EQ(io.CreateFileA(temp / "not-usb"), kInvalidHandle);
    EXPECT_FALSE(io.LastErrorText().empty());

    Bytes output(4101);
    // No open succeeded, so 1 is a handle this object never gave out; using or closing it has to
    // fail.
    EXPECT_EQ(io.DeviceIoControl(1, kIoctlP2KControl, Bytes{0xC1, 0, 0, 0, 8, 0, 8, 0, 0}, output, 5000).Wait,
              WaitOutcome::Failed);
    EXPECT_FALSE(io.CloseHandle(1));
}

}  // namespace
}  // namespace korvane
