#include <gtest/gtest.h>

#include "phonedata/codec/Pdu.h"

namespace korvane::phonedata {
namespace {

LocalDateTime At(int y, int mo, int d, int h, int mi, int s) {
    return {y, mo, d, h, mi, s};
}

// PDUs written out by hand from the encoding rules, with their decoding.
TEST(DecodePdu, WorkedExamples) {
    const struct {
        const char* Name;
        std::string Hex;
        int TpduLength;
        MessageDirection Direction;
        std::string ServiceCentre;
        std::string Address;
        int AddressType;
        MessageCoding Coding;
        std::optional<ZonedDateTime> Time;
        std::string Text;
    } cases[] = {
        {"deliver, 7-bit, zone +2h, subscriber number",
         "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37", 28, MessageDirection::Received,
         "+27381000015", "27838890001", 0xC8, MessageCoding::Gsm7, ZonedDateTime{At(1999, 3, 29, 15, 16, 59), 120},
         "hellohello"},
        {"submit without service centre, relative validity", "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 23,
         MessageDirection::Sent, "", "+46708251358", 0x91, MessageCoding::Gsm7, std::nullopt, "hellohello"},
        {"deliver, UCS2 Cyrillic, zone -3h",
         "07919730071111F1040B919721436587F90008211040214300290C041F04400438043204350442", 31,
         MessageDirection::Received, "+79037011111", "+79123456789", 0x91, MessageCoding::Ucs2,
         ZonedDateTime{At(2012, 1, 4, 12, 34, 0), -180}, "Привет"},
        {"deliver from a national number", "00040B819821436587F900006030521100004002E834", 21,
         MessageDirection::Received, "", "89123456789", 0x81, MessageCoding::Gsm7,
         ZonedDateTime{At(2006, 3, 25, 11, 0, 0), 60}, "hi"},
        {"deliver from an alphanumeric sender, extension table", "000407D049B7F90D00006030521100004008E14D79C3136F7C",
         24, MessageDirection::Received, "", "Info", 0xD0, MessageCoding::Gsm7,
         ZonedDateTime{At(2006, 3, 25, 11, 0, 0), 60}, "a€[b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DecodedPdu pdu = DecodePdu(c.Hex, c.TpduLength);
        EXPECT_TRUE(pdu.Notes.empty()) << pdu.Notes.front();
        EXPECT_EQ(pdu.Direction, c.Direction);
        EXPECT_EQ(pdu.ServiceCentre, c.ServiceCentre);
        EXPECT_EQ(pdu.Address, c.Address);
        EXPECT_EQ(pdu.AddressType, c.AddressType);
        EXPECT_EQ(pdu.Coding, c.Coding);
        EXPECT_EQ(pdu.Time, c.Time);
        EXPECT_EQ(pdu.Text, c.Text);
        EXPECT_FALSE(pdu.Concat);
    }
}

TEST(DecodePdu, SubmitValidityPeriodFormats) {
    const DecodedPdu relative = DecodePdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
    EXPECT_EQ(relative.Validity, ValidityFormat::Relative);
    EXPECT_EQ(relative.ValidityMinutes, 4 * 24 * 60);  // 0xAA: 170 - 166 days

    // VPF 11: seven octets of time stamp before the user data.
    const DecodedPdu absolute = DecodePdu("0019070B916407281553F800006030521100004002E834");
    EXPECT_TRUE(absolute.Notes.empty());
    EXPECT_EQ(absolute.MessageReference, 7);
    EXPECT_EQ(absolute.Validity, ValidityFormat::Absolute);
    EXPECT_EQ(absolute.ValidUntil, (ZonedDateTime{At(2006, 3, 25, 11, 0, 0), 60}));
    EXPECT_EQ(absolute.Text, "hi");

    // VPF 00: none, the user data follows the coding at once.
    EXPECT_EQ(DecodePdu("0001000B916407281553F8000002E834").Text, "hi");
}

TEST(DecodePdu, ConcatenationHeadersWithFillBits) {
    // IEI 0x00: 8-bit reference; a six-octet header takes seven septets, one fill bit.
    const DecodedPdu eight = DecodePdu("00440B919721436587F90000603052110000400D050003A70201906536FB0D02");
    EXPECT_TRUE(eight.Notes.empty());
    EXPECT_EQ(eight.Concat, (Concatenation{0xA7, 2, 1, false}));
    EXPECT_EQ(eight.Text, "Hello ");

    // IEI 0x08: 16-bit reference; a seven-octet header ends on a septet boundary.
    const DecodedPdu sixteen = DecodePdu("00440B919721436587F90000603052110000400D06080412340202F7B79C4D06");
    EXPECT_TRUE(sixteen.Notes.empty());
    EXPECT_EQ(sixteen.Concat, (Concatenation{0x1234, 2, 2, true}));
    EXPECT_EQ(sixteen.Text, "world");

    // UCS2 with a header: the text starts right after it.
    const DecodedPdu ucs2 = DecodePdu("00440B919721436587F90008603052110000400A050003010201041F0438");
    EXPECT_EQ(ucs2.Concat, (Concatenation{1, 2, 1, false}));
    EXPECT_EQ(ucs2.Text, "Пи");
}

TEST(DecodePdu, EightBitDataIsKeptAsHex) {
    const DecodedPdu data = DecodePdu("00040B919721436587F9000460305211000040030102FF");
    EXPECT_EQ(data.Coding, MessageCoding::Data8);
    EXPECT_EQ(data.Text, "0102FF");
    EXPECT_EQ(data.Notes.size(), 1u);  // said, so the hex is not taken for the text
}

TEST(DecodePdu, BadInputGivesNotesNeverACrash) {
    const std::string good = "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37";
    const struct {
        const char* Name;
        std::string Hex;
        std::optional<int> TpduLength;
        std::string Text;
    } cases[] = {
        {"the user data length lies", "07917283010010F5040BC87238880900F10000993092516195801AE8329BFD4697D9EC37",
         std::nullopt, "hellohello"},
        {"truncated in the time stamp", good.substr(0, 40), std::nullopt, ""},
        {"truncated in the user data", good.substr(0, good.size() - 4), std::nullopt, "hellohel"},
        {"a digit that is not hex", good.substr(0, 30) + "ZZ" + good.substr(32), std::nullopt, ""},
        {"an odd number of digits", good + "0", std::nullopt, "hellohello"},
        {"the listing's length lies", good, 27, "hellohello"},
        {"empty", "", std::nullopt, ""},
        {"service centre longer than the PDU", "0F91", std::nullopt, ""},
        {"header longer than the user data", "00440B919721436587F9000860305211000040020A00", std::nullopt, ""},
        {"a header element cut short", "00440B919721436587F9000860305211000040040300030100", std::nullopt, ""},
        {"part 3 of 2", "00440B919721436587F90008603052110000400A050003010203041F0438", std::nullopt, "Пи"},
        {"odd UCS2 octets", "00040B919721436587F900086030521100004003041F04", std::nullopt, "П\uFFFD"},
        {"a time stamp that is no date", "00040B919721436587F90000609952110000400AE8329BFD4697D9EC37", std::nullopt,
         "hellohello"},
        {"a status report", "0006", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DecodedPdu pdu = DecodePdu(c.Hex, c.TpduLength);
        EXPECT_FALSE(pdu.Notes.empty());
        EXPECT_EQ(pdu.Text, c.Text);
    }
    EXPECT_FALSE(DecodePdu("00440B919721436587F90008603052110000400A050003010203041F0438").Concat);
}

TEST(Gsm7, DefaultAndExtensionTables) {
    const struct {
        std::vector<std::uint8_t> Septets;
        std::string Text;
    } cases[] = {
        {{0x00, 0x01, 0x02, 0x10, 0x1F, 0x24, 0x40, 0x5F, 0x60, 0x7F}, "@£$ΔÉ¤¡§¿à"},
        {{0x1B, 0x14, 0x1B, 0x28, 0x1B, 0x29, 0x1B, 0x2F, 0x1B, 0x3C, 0x1B, 0x3D, 0x1B, 0x3E, 0x1B, 0x40, 0x1B, 0x65},
         "^{}\\[~]|€"},
        {{0x1B, 0x0A}, "\f"},
        {{0x1B, 0x41}, "A"},   // not in the extension table: the default table's character
        {{0x41, 0x1B}, "A "},  // an escape at the end
        {{0x0A, 0x0D}, "\n\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeGsm7(c.Septets), c.Text);
}

TEST(MessageFromPdu, CarriesStateSlotAndOnePart) {
    const Message m =
        MessageFromPdu("IM", 4, 0, 31, "00440B919721436587F90000603052110000400D050003A70201906536FB0D02");
    EXPECT_EQ(m.Memory, "IM");
    EXPECT_EQ(m.Index, 4);
    EXPECT_EQ(m.State, MessageState::ReceivedUnread);
    ASSERT_TRUE(m.Parts);
    EXPECT_EQ(m.Parts->Arrived, std::vector<int>{1});
    EXPECT_EQ(m.Parts->Missing, std::vector<int>{2});
    EXPECT_TRUE(m.Notes.empty());
    EXPECT_FALSE(MessageFromPdu("IM", 5, 7, std::nullopt, "0006").Notes.empty());
}

// A received long message in parts from one sender, 8-bit reference 0xA7.
const std::string kPart1 = "00440B919721436587F90000603052110000400D050003A70201906536FB0D02";  // "Hello "
const std::string kPart2 = "00440B919721436587F90000603052110000400C050003A70202EE6F399B0C";    // "world"
// The same reference and total from another sender.
const std::string kOtherPart2 = "00440B919721436587F80000603052110000400C050003A70202EE6F399B0C";

TEST(JoinMessages, PartsInAnyOrderBecomeOneMessage) {
    const std::vector<Message> joined = JoinMessages({
        MessageFromPdu("IM", 9, 1, std::nullopt, kPart2),
        MessageFromPdu("IM", 3, 1, std::nullopt, "0011000B916407281553F80000AA0AE8329BFD4697D9EC37"),
        MessageFromPdu("IM", 8, 0, std::nullopt, kPart1),
    });
    ASSERT_EQ(joined.size(), 2u);
    const Message& whole = joined[0];  // where its first part appeared
    EXPECT_EQ(whole.Text, "Hello world");
    EXPECT_EQ(whole.Index, 8);
    EXPECT_EQ(whole.State, MessageState::ReceivedUnread);  // one part not yet read
    ASSERT_TRUE(whole.Parts);
    EXPECT_EQ(whole.Parts->Arrived, (std::vector<int>{1, 2}));
    EXPECT_EQ(whole.Parts->Indexes, (std::vector<int>{8, 9}));
    EXPECT_TRUE(whole.Parts->Missing.empty());
    EXPECT_TRUE(whole.Notes.empty());
    EXPECT_EQ(joined[1].Text, "hellohello");
}

TEST(JoinMessages, AMissingPartIsMarkedInTheTextAndSaid) {
    const std::vector<Message> joined = JoinMessages({MessageFromPdu("IM", 9, 1, std::nullopt, kPart2)});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].Text, "[part 1 of 2 missing]world");
    EXPECT_EQ(joined[0].Parts->Missing, std::vector<int>{1});
    ASSERT_EQ(joined[0].Notes.size(), 1u);
    EXPECT_EQ(joined[0].Notes[0], "part 1 of 2 missing");
}

TEST(JoinMessages, OtherSendersAndRepeatedReferencesStayApart) {
    const std::vector<Message> joined = JoinMessages({
        MessageFromPdu("IM", 1, 1, std::nullopt, kPart1),
        MessageFromPdu("IM", 2, 1, std::nullopt, kOtherPart2),
        MessageFromPdu("IM", 3, 1, std::nullopt, kPart2),
        MessageFromPdu("IM", 4, 1, std::nullopt, kPart1),  // the reference came round again
        MessageFromPdu("IM", 5, 1, std::nullopt, kPart2),
    });
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[0].Parts->Indexes, (std::vector<int>{1, 3}));
    EXPECT_EQ(joined[1].Address, "+79123456788");
    EXPECT_EQ(joined[1].Parts->Missing, std::vector<int>{1});
    EXPECT_EQ(joined[2].Parts->Indexes, (std::vector<int>{4, 5}));
    EXPECT_EQ(joined[2].Text, "Hello world");
}

}  // namespace
}  // namespace korvane::phonedata
