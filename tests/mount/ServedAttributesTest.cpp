// The attribute word a served folder shows for a file: written as the phone
// listed it, and read back only when it is one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mount/ServedAttributes.h"

namespace korvane::mount::test {
namespace {

TEST(ServedAttributes, TheWordGoesAsFourHexDigitsAndComesBack) {
    for (const std::uint16_t word : {0x0000, 0x0020, 0x0004, 0xABCD, 0xFFFF}) {
        const std::string text = AttributeWordText(word);
        EXPECT_EQ(text.size(), 4u) << text;
        EXPECT_EQ(ParseAttributeWord(text), word) << text;
    }
    EXPECT_EQ(AttributeWordText(0x20), "0020");
    EXPECT_EQ(ParseAttributeWord("20"), 0x20);
    EXPECT_EQ(ParseAttributeWord("abcd"), 0xABCD);
}

TEST(ServedAttributes, AnythingButOneToFourHexDigitsIsNoWord) {
    for (const char* text : {"", "12345", "-1", "+20", " 20", "20 ", "0x20", "zz", "2g"})
        EXPECT_EQ(ParseAttributeWord(text), std::nullopt) << "\"" << text << "\"";
}

}  // namespace
}  // namespace korvane::mount::test
