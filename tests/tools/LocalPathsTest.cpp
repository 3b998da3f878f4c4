// korvane-p2k's rules for local paths in the file services' form, and for
// phone names that are to become local names on Windows.
#include <gtest/gtest.h>

#include <string>

#include "programs/korvane-p2k/LocalPaths.h"

namespace korvane::tool {
namespace {

// What counts is the part before the first dot, without case or trailing spaces: "con .txt" and
// "con.txt.bak" are reserved, "console.txt" is not. COM and LPT need exactly one digit, so "com10"
// and "lpt" pass. A name ending in a dot or space, or an empty one, is refused as well.
TEST(LocalPaths, WindowsReservedNamesAreDeviceNamesWhateverTheirExtensionAndNamesWindowsCuts) {
    struct Case {
        const char* Name;
        bool Reserved;
    };
    const Case cases[] = {
        {"con", true},          {"CON", true},         {"Con.txt", true},     {"con .txt", true},    {"aux", true},
        {"nul", true},          {"prn.log", true},     {"CONIN$", true},      {"conout$.txt", true}, {"com1", true},
        {"COM9.log", true},     {"lpt3.txt", true},    {"notes.", true},      {"notes ", true},      {"", true},
        {"console.txt", false}, {"auxiliary", false},  {"com10", false},      {"lpt", false},        {"comA", false},
        {".profile", false},    {"con.txt.bak", true}, {"nul-device", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWindowsReservedName(c.Name), c.Reserved) << '"' << c.Name << '"';
}

TEST(LocalPaths, JoinParentAndTrailingSeparatorsKeepTheRoot) {
    EXPECT_EQ(LocalJoin("c:\\dir", "f"), "c:\\dir\\f");
    EXPECT_EQ(LocalJoin("c:\\", "f"), "c:\\f");
    // An empty folder adds no separator, which would turn a relative name into one at the root.
    EXPECT_EQ(LocalJoin("", "f"), "f");

    EXPECT_EQ(LocalParent("c:\\dir\\f"), "c:\\dir");
    // The root keeps its backslash, as "c:" alone means the current folder of that drive.
    EXPECT_EQ(LocalParent("c:\\f"), "c:\\");
    EXPECT_EQ(LocalParent("\\f"), "\\");
    EXPECT_EQ(LocalParent("f"), "");

    // All trailing separators go, not just one, but never the one that makes the path a root.
    EXPECT_EQ(WithoutTrailingBackslash("c:\\dir\\\\"), "c:\\dir");
    EXPECT_EQ(WithoutTrailingBackslash("c:\\"), "c:\\");
    EXPECT_EQ(WithoutTrailingBackslash("\\"), "\\");

    // This one strips both kinds of slash.
    EXPECT_EQ(WithoutTrailingSlash("backup//"), "backup");
    EXPECT_EQ(WithoutTrailingSlash("backup\\"), "backup");
    EXPECT_EQ(WithoutTrailingSlash("/"), "/");
}

}  // namespace
}  // namespace korvane::tool
