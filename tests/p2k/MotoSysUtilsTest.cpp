/*
 * Pins the conversion between single-byte text and strings of four hex digits per character,
 * together with the padded hex and byte-swap helpers beside it. Literal tables fix encoding and
 * decoding separately, then a round trip ties the two together.
 */
#include <gtest/gtest.h>

#include <string>

#include "p2k/MotoSysUtils.h"

namespace korvane {
namespace {

struct HexCase {
    std::string Text;  // Windows-1251 bytes
    std::string Hex;
};

TEST(TextToHex, CodesEachCharacterAsFourDigits) {
    const HexCase cases[] = {
        {"/a/|*", "002F0061002FFFFE002A"},
        {"\xC0\xFF\xB8\xA8", "0410044F045100A8"},
        {"", ""},
        {"A~\x7F\x80\xBF", "0041007E007F008000BF"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToHex(c.Text), c.Hex) << c.Hex;
}

TEST(HexToText, DecodesGroupsOfFour) {
    // Only whole groups count, so "004" gives nothing and "00410" gives one letter. A group with a
    // character that is no hex digit, a leading space or sign included, becomes a zero byte.
    const HexCase cases[] = {
        {"A", "0041"},
        {"\xC0", "0410"},
        {"\xFF", "044f"},
        {"\xB8", "0451"},
        {"\x01", "0401"},  // capital Yo has no rule of its own
        {"\xFE", "FFFE"},  // nor has the vertical bar's code
        {"", "004"},
        {"A", "00410"},
        {std::string(1, '\0'), "zz41"},
        {std::string("A\0B", 3), "004100000042"},
        {std::string(1, '\0'), " 041"},
        {std::string(1, '\0'), "+041"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToText(c.Hex), c.Text) << c.Hex;
}

TEST(HexToText, ReversesTextToHexExceptTheVerticalBar) {
    std::string every;
    // The bar is left out because it encodes as FFFE, which decodes to the byte FE.
    for (int b = 0; b < 256; ++b)
        if (b != 0x7C) every += static_cast<char>(b);
    EXPECT_EQ(HexToText(TextToHex(every)), every);
    EXPECT_EQ(HexToText(TextToHex("a|b")),
              "a\xFE"
              "b");
}

TEST(ToHex, PadsToTheDigitCountAndKeepsLongerValues) {
    EXPECT_EQ(ToHex(0x451, 4), "0451");
    EXPECT_EQ(ToHex(0xAB, 4), "00AB");
    EXPECT_EQ(ToHex(0xABCDE, 4), "ABCDE");
    EXPECT_EQ(ToHex(0, 4), "0000");
    EXPECT_EQ(ToHex(0, 0), "0");
}

TEST(Swap16, ExchangesTheTwoBytes) {
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap16(0x00FF), 0xFF00);
}

}  // namespace
}  // namespace korvane
