// The one parser of AT reply lines: fields by kind, quotes, empty fields and
// lines that do not fit their pattern.
#include <gtest/gtest.h>

#include "phonedata/ReplyLine.h"

namespace korvane::phonedata {
namespace {

TEST(ReplyLine, FieldsAreReadByThePattern) {
    struct Case {
        const char* Line;
        const char* Prefix;
        const char* Pattern;
        std::vector<std::string> Fields;
    };
    const Case cases[] = {
        {"+CPBR: 1,\"+4912345\",145,\"0418043204300434\"",
         "+CPBR",
         "nsns",
         {"1", "+4912345", "145", "0418043204300434"}},
        // A comma inside a quoted name is text; a quoted field keeps its spaces.
        {"+CPBR: 2,\"1\",129,\"a, b \"", "+CPBR", "nsns", {"2", "1", "129", "a, b "}},
        // The alpha field of a message listing is left out.
        {"+CMGL: 3,1,,23", "+CMGL", "nnun", {"3", "1", "", "23"}},
        // A name some phones send unquoted.
        {"+CPBR: 4,\"5\",129,0041", "+CPBR", "nsns", {"4", "5", "129", "0041"}},
        // Ranges in brackets are one field; further fields kept as they stand.
        {"+CPBR: (1-500),32,24", "+CPBR", "unn", {"(1-500)", "32", "24"}},
        {"+MPBR: 1-500,32,24,10,0-21,48,(0-1)", "+MPBR", "unn*", {"1-500", "32", "24", "10", "0-21", "48", "(0-1)"}},
        {"+MDBR: 0,\"0041\",1,0,\"10:00\",\"02-25-2006\",30,\"00:00\",\"00-00-2000\",2",
         "+MDBR",
         "nsnnssnssn",
         {"0", "0041", "1", "0", "10:00", "02-25-2006", "30", "00:00", "00-00-2000", "2"}},
    };
    for (const auto& c : cases) {
        const ParsedReply parsed = ParseReplyLine(c.Line, c.Prefix, c.Pattern);
        ASSERT_TRUE(parsed.Value) << c.Line << ": " << parsed.Error;
        EXPECT_EQ(parsed.Value->Fields, c.Fields) << c.Line;
    }
}

TEST(ReplyLine, ALineThatDoesNotFitSaysWhy) {
    struct Case {
        const char* Line;
        const char* Pattern;
        const char* Error;
    };
    const Case cases[] = {
        {"+CPBR: 1,\"123,129,\"0041\"", "nsns", "text after a quoted field"},
        {"+CPBR: 1,\"123\",129", "nsns", "3 fields where 4"},
        {"+CPBR: x,\"123\",129,\"0041\"", "nsns", "field 1 is no number"},
        {"+CPBR: 1,\"123\"junk,129,\"0041\"", "nsns", "text after a quoted field"},
        {"+CPBR: 1,\"12", "nsns", "without its closing quote"},
        {"+CPBR: 1,\"1\",129,\"0041\",9", "nsns", "5 fields where 4"},
        {"+CPBS: (\"ME\")", "nsns", "not a +CPBR line"},
        {"", "n", "not a +CPBR line"},
    };
    for (const auto& c : cases) {
        const ParsedReply parsed = ParseReplyLine(c.Line, "+CPBR", c.Pattern);
        EXPECT_FALSE(parsed.Value) << c.Line;
        EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << c.Line << ": " << parsed.Error;
    }
}

TEST(ReplyLine, RangesAndQuotedLists) {
    EXPECT_EQ(ParseRange("(1-500)"), std::make_pair(1LL, 500LL));
    EXPECT_EQ(ParseRange("0-21"), std::make_pair(0LL, 21LL));
    EXPECT_EQ(ParseRange("5"), std::make_pair(5LL, 5LL));
    EXPECT_FALSE(ParseRange("(500-1)"));
    EXPECT_FALSE(ParseRange("(1-"));
    EXPECT_FALSE(ParseRange("a-b"));
    EXPECT_EQ(ParseQuotedList("+CPMS: (\"ME\",\"SM\",\"IM\"),(\"ME\",\"SM\"),(\"ME\")"),
              (std::vector<std::string>{"ME", "SM", "IM"}));
    EXPECT_EQ(ParseQuotedList("+CPBS: (\"ME\",\"SM\",\"MT\",\"ON\",\"DC\",\"MC\",\"RC\",\"AD\",\"QD\")").size(), 9u);
}

}  // namespace
}  // namespace korvane::phonedata
