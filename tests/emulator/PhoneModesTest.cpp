// The emulated phone's own commands and the ways phones of the family differ:
// restart, the request back to modem mode, the firmware version, and the
// number of the command interface.
#include <gtest/gtest.h>

#include <vector>

#include "RawHost.h"

namespace korvane::emu {
namespace {

using test::Bytes;
using test::RawHost;

// Records every mode the phone passes through.
struct Modes {
    explicit Modes(EmulatedPhone& phone) {
        phone.OnModeChanged = [this](PhoneMode mode) { Seen.push_back(mode); };
    }
    std::vector<PhoneMode> Seen;
};

TEST(PhoneModes, RestartLeavesTheBusWithoutAReplyAndComesBackAsItsModem) {
    EmulatedPhone phone(MakeMemoryStorage());
    phone.SetSwitchDelayMs(300);
    Modes modes(phone);
    RawHost host(phone);
    EXPECT_EQ(host.WriteCommand(kCommandRestart, {}), 8);
    EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
    EXPECT_EQ(phone.RepliesQueued(), 0u);
    phone.Advance(299);
    EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
    phone.Advance(1);
    EXPECT_EQ(phone.Mode(), PhoneMode::Modem);
    EXPECT_EQ(modes.Seen, (std::vector<PhoneMode>{PhoneMode::Unplugged, PhoneMode::Modem}));
}

TEST(PhoneModes, TheRequestBackToModemModeBringsTheModemBack) {
    EmulatedPhone phone(MakeMemoryStorage());
    phone.SetSwitchDelayMs(300);
    // Only the request as it is known: no value, no data.
    EXPECT_EQ(phone.ControlTransfer({0x40, 0x01, 1, 1, 0}, {}, {}), kTransferStall);
    const Bytes one{0};
    EXPECT_EQ(phone.ControlTransfer({0x40, 0x01, 0, 1, 1}, one, {}), kTransferStall);
    EXPECT_EQ(phone.Mode(), PhoneMode::P2K);

    EXPECT_EQ(phone.ControlTransfer({0x40, 0x01, 0, 1, 0}, {}, {}), 0);
    EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
    phone.Advance(300);
    EXPECT_EQ(phone.Mode(), PhoneMode::Modem);
}

TEST(PhoneModes, PullingTheCableEndsAReturnUnderWay) {
    EmulatedPhone phone(MakeMemoryStorage());
    phone.SetSwitchDelayMs(300);
    RawHost host(phone);
    host.WriteCommand(kCommandRestart, {});
    phone.Unplug();
    phone.Advance(1000);
    EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
}

TEST(PhoneModes, FirmwareVersionFollowsFiveHeaderBytesAndOtherTypesAreRefused) {
    EmulatedPhone phone(MakeMemoryStorage());
    RawHost host(phone);
    const auto version = host.Send(kCommandVersion, {0xFF, 0xFF});
    EXPECT_EQ(version.Result(), kResultData);
    Bytes expected(5, 0);
    const Bytes text = test::BytesOf(kEmulatedFirmware);
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(version.Data(), expected);
    EXPECT_EQ(host.Send(kCommandVersion, {0x00, 0x01}).Result(), kResultRejected);
    EXPECT_EQ(host.Send(kCommandRestart, {0x00}).Result(), kResultRejected);
}

// The phone's protocol lives on the interface it presents, and a P2K05
// phone takes none of it on the control pipe.
TEST(PhoneModes, ControlTransfersReachOnlyTheCommandInterfaceOfAControlPhone) {
    struct Case {
        PhoneVariant Variant;
        std::uint16_t Index;
        bool Answered;
    };
    const Case cases[] = {
        {{8, false}, 8, true},  {{5, false}, 5, true}, {{5, false}, 8, false},
        {{8, false}, 5, false}, {{8, true}, 8, false},
    };
    for (const Case& c : cases) {
        EmulatedPhone phone(MakeMemoryStorage());
        phone.SetVariant(c.Variant);
        Bytes in(8, 0xEE);
        const int n = phone.ControlTransfer({0xC1, 0x00, 0, c.Index, 8}, {}, in);
        EXPECT_EQ(n != kTransferStall, c.Answered) << int(c.Variant.InterfaceNumber) << " " << c.Index;
    }
}

// A P2K05 phone's bulk pipes: a framed command out, its framed reply in,
// header bytes 1-9 zero, a write done answered 06, a refusal 01.
TEST(PhoneModes, AP2K05PhoneAnswersOnItsBulkPipesOnly) {
    EmulatedPhone phone(MakeMemoryStorage());
    phone.SetVariant({8, true});
    auto send = [&phone](std::uint16_t command, const Bytes& data) {
        Bytes out{
            0x00, 0x05, static_cast<std::uint8_t>(command >> 8),     static_cast<std::uint8_t>(command),    0, 0, 0, 0,
            0,    0,    static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
        out.insert(out.end(), data.begin(), data.end());
        EXPECT_EQ(phone.BulkWrite(out), static_cast<int>(out.size()));
        Bytes in(4096, 0xEE);
        const int n = phone.BulkRead(in);
        in.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return in;
    };
    const Bytes volumes = send(kCommandFsac, {0, 0, 0, 0x0A});
    ASSERT_EQ(volumes.size(), 12u + 16u);
    EXPECT_EQ(Bytes(volumes.begin(), volumes.begin() + 12), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10}));

    const Bytes name = test::BytesOf("/a/x");
    Bytes open{0, 0, 0, 0, 0, 0, 0, 0};
    open.insert(open.end(), name.begin(), name.end());
    EXPECT_EQ(send(kCommandFsac, open), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(send(kCommandFsac, {0, 0, 0, 2, 0, 0, 0, 1, 0x41}), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x06}));
    EXPECT_EQ(send(0x0ABC, {}), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01})) << "an unknown command";
    EXPECT_EQ(send(0x0FFF, {}), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "the ping";

    Bytes in(64, 0);
    EXPECT_EQ(phone.BulkRead(in), kTransferTimeout) << "nothing waits";
    EXPECT_EQ(phone.BulkWrite(Bytes{0x00, 0x05, 0x00}), kTransferStall) << "no framed request";

    EmulatedPhone classic(MakeMemoryStorage());
    EXPECT_EQ(classic.BulkRead(in), kTransferStall);
}

}  // namespace
}  // namespace korvane::emu
