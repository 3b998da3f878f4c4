#include <gtest/gtest.h>

#include "platform/Cp1251.h"

namespace korvane {

TEST(Cp1251, RoundTripsEveryCharacterOfTheCodePage) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, ConvertsCyrillicBothWays) {
    const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8";  // "Привет ё"
    EXPECT_EQ(Cp1251ToUtf8(ansi), "Привет ё");
    EXPECT_EQ(Utf8ToCp1251("Привет ё"), ansi);
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD"
                           "b"),
              "a?b");                      // a CJK character
    EXPECT_EQ(Utf8ToCp1251("\xFF"), "?");  // malformed
    EXPECT_FALSE(Utf8FitsCp1251("中"));
    EXPECT_TRUE(Utf8FitsCp1251("Телефон"));
}

// Names from the phone reach the terminal only with their control characters
// escaped: an escape sequence in a name must not retitle or clear the terminal.
TEST(Cp1251, TerminalTextEscapesControlCharactersAndTheBackslash) {
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"sun.jpg", "sun.jpg"},          {"\xD4\xEE\xF2\xEE", "Фото"},     {"\x1B]0;title\x07x", "\\033]0;title\\ax"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"}, {"back\\slash", "back\\\\slash"}, {std::string("nul\0x", 5), "nul\\000x"},
        {"del\x7F", "del\\177"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cp1251ToTerminal(c.In), c.Out) << c.Out;
}

TEST(Cp1251, CaseInsensitiveComparisonCoversCyrillic) {
    EXPECT_EQ(AnsiCompareTextIgnoreCase("\xF4\xE0\xE9\xEB.TXT", "\xD4\xC0\xC9\xCB.txt"), 0);  // файл / ФАЙЛ
    EXPECT_EQ(AnsiCompareTextIgnoreCase("\xB8", "\xA8"), 0);                                  // ё / Ё
    EXPECT_LT(AnsiCompareTextIgnoreCase("a", "ab"), 0);
    EXPECT_EQ(AnsiUpperCase("Motorola usb modem 2"), "MOTOROLA USB MODEM 2");
}

}  // namespace korvane
