#include <gtest/gtest.h>

#include "phonedata/codec/Text.h"

namespace korvane::phonedata {
namespace {

TEST(Ucs2Hex, EncodesUpperCaseFourDigitsAUnitAndPairsBeyondTheBasicPlane) {
    const struct {
        std::string Text;
        std::string Hex;
    } cases[] = {
        {"Иван", "041804320430043D"},
        {"Ab 1", "0041006200200031"},
        {"€", "20AC"},
        {"\xF0\x9F\x98\x80", "D83DDE00"},  // U+1F600, a surrogate pair
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeUcs2Hex(c.Text), c.Hex) << c.Text;
        const DecodedText back = DecodeUcs2Hex(c.Hex);
        EXPECT_EQ(back.Text, c.Text) << c.Hex;
        EXPECT_TRUE(back.ok()) << back.Note;
    }
    EXPECT_EQ(DecodeUcs2Hex("041804320430043d").Text, "Иван");  // lower-case digits read too
}

TEST(Ucs2Hex, OddInputIsReadAsFarAsItGoesAndSaid) {
    const struct {
        std::string Hex;
        std::string Text;
    } cases[] = {
        {"0418043", "И\uFFFD"},        // digits that make no whole unit
        {"D83D0041", "\uFFFDA"},       // a lone high surrogate
        {"4976616E00", "Ivan"},        // 8-bit hex ending in 00, a length UCS2 cannot have
        {"49766100", "Iva"},           // 8-bit hex ending in 00, a length UCS2 can have
        {"Ivan", "Ivan"},              // unquoted plain name: not hex at all
        {"Iv\x1B[2J", "Iv\uFFFD[2J"},  // ... and never a raw escape sequence
        {"0041001B0042", "A\uFFFDB"},  // a control character inside good UCS2
    };
    for (const auto& c : cases) {
        const DecodedText d = DecodeUcs2Hex(c.Hex);
        EXPECT_EQ(d.Text, c.Text) << c.Hex;
        EXPECT_FALSE(d.ok()) << c.Hex;
    }
    // A UCS2 text of Latin letters that ends in a unit with a 00 low byte is
    // not taken for the quirk.
    EXPECT_EQ(DecodeUcs2Hex("00410100").Text, "A\u0100");
    EXPECT_TRUE(DecodeUcs2Hex("00410100").ok());
}

TEST(PhoneLength, CountsUtf16UnitsAndCutsWithoutSplittingAPair) {
    EXPECT_EQ(PhoneLength("Иван"), 4u);
    EXPECT_EQ(PhoneLength("a\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(CutToPhoneLength("Иван Петров", 4), "Иван");
    EXPECT_EQ(CutToPhoneLength("ab\xF0\x9F\x98\x80", 3), "ab");  // the pair does not fit in one unit
    EXPECT_EQ(CutToPhoneLength("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
    EXPECT_EQ(CutToPhoneLength("ab", 10), "ab");
}

TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
    bool valid = true;
    EXPECT_EQ(Utf8ToUtf16("a\xC3", &valid), u"a\uFFFD");
    EXPECT_FALSE(valid);
    valid = true;
    Utf8ToUtf16("\xED\xA0\x80", &valid);  // an encoded surrogate
    EXPECT_FALSE(valid);
    valid = true;
    Utf8ToUtf16("\xC0\xAF", &valid);  // an overlong '/'
    EXPECT_FALSE(valid);
    EXPECT_EQ(CleanText("ok\tline\n\x07\xFF"), "ok\tline\n\uFFFD\uFFFD");
}

TEST(Hex, BytesBothWaysAndRefusesOddInput) {
    const std::vector<std::uint8_t> bytes{0x00, 0x9F, 0xFF};
    EXPECT_EQ(BytesToHex(bytes), "009FFF");
    EXPECT_EQ(HexToBytes("009fFF"), bytes);
    EXPECT_FALSE(HexToBytes("009"));
    EXPECT_FALSE(HexToBytes("0G"));
}

}  // namespace
}  // namespace korvane::phonedata
