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

// Host names keep in the system's form what Windows-1251 lacks, so every one
// leads back to its own file; what the code page has stays as it was.
TEST(Cp1251, HostNamesGoThroughTheCodePageWithoutLoss) {
    const struct {
        std::string Host;
        std::string System;
        std::string Foreign;  // the first character the phone could not store
    } cases[] = {
        {"Фото.jpg", "\xD4\xEE\xF2\xEE.jpg", ""},
        {"emo\xF0\x9F\x98\x80.txt", "emo\x98u1F600;.txt", "\xF0\x9F\x98\x80"},
        {"cafe\xCC\x81", "cafe\x98u301;", "\xCC\x81"},
        {"back\\slash", "back\x98u5C;slash", "\\"},
        {"\xE6\x97\xA5", "\x98u65E5;", "\xE6\x97\xA5"},
        // Bytes that are no UTF-8: a cut character, an overlong form, a lone 0x98.
        {"cut\xE6\x97", "cut\x98xE6\x98x97", "\xE6"},
        {"\xC0\x80", "\x98xC0\x98x80", "\xC0"},
        {"\x98u41;", "\x98x98u41;", "\x98"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostNameToCp1251(c.Host), c.System) << c.System;
        EXPECT_EQ(Cp1251ToHostName(c.System), c.Host) << c.System;
        EXPECT_EQ(FirstForeignCharacter(c.System), c.Foreign) << c.System;
    }
    // A 0x98 that is no escape reads as it always did.
    EXPECT_EQ(Cp1251ToHostName("a\x98z"), "a\xEF\xBF\xBDz");
}

// A name from the phone may hold escapes the host side never writes; one
// that would read as a separator, a dot, a NUL or a character the code page
// has stays a 0x98 of its own, so no level becomes "..", "/" or a cut name.
TEST(Cp1251, OnlyTheEscapesThisSideWritesAreRead) {
    const struct {
        std::string System;
        std::string Host;
    } cases[] = {
        {"\x98x2E", "\xEF\xBF\xBDx2E"},
        {"\x98x2E\x98x2E", "\xEF\xBF\xBDx2E\xEF\xBF\xBDx2E"},
        {"a\x98x2Fb", "a\xEF\xBF\xBDx2Fb"},
        {"a\x98u2F;b", "a\xEF\xBF\xBDu2F;b"},
        {"\x98x00", "\xEF\xBF\xBDx00"},
        {"\x98u0;", "\xEF\xBF\xBDu0;"},
        {"\x98u41F;", "\xEF\xBF\xBDu41F;"},  // П has a byte of its own
        {"\x98uD800;", "\xEF\xBF\xBDuD800;"},
    };
    for (const auto& c : cases) {
        const std::string host = Cp1251ToHostName(c.System);
        EXPECT_EQ(host, c.Host) << c.System;
        EXPECT_EQ(host.find_first_of(std::string("/\0", 2)), std::string::npos) << c.System;
        EXPECT_EQ(FirstForeignCharacter(c.System), "") << c.System;
    }
}

TEST(Cp1251, CaseInsensitiveComparisonCoversCyrillic) {
    EXPECT_EQ(AnsiCompareTextIgnoreCase("\xF4\xE0\xE9\xEB.TXT", "\xD4\xC0\xC9\xCB.txt"), 0);  // файл / ФАЙЛ
    EXPECT_EQ(AnsiCompareTextIgnoreCase("\xB8", "\xA8"), 0);                                  // ё / Ё
    EXPECT_LT(AnsiCompareTextIgnoreCase("a", "ab"), 0);
    EXPECT_EQ(AnsiUpperCase("Motorola usb modem 2"), "MOTOROLA USB MODEM 2");
}

}  // namespace korvane
