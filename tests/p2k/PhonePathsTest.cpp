// The phone path check every tool runs before a path reaches the phone.
#include <gtest/gtest.h>

#include <string>

#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane {
namespace {

TEST(PhonePaths, CheckAcceptsPlainPathsAndNamesEachProblem) {
    using P = PhonePathProblem;
    struct Case {
        std::string Utf8;
        bool AllowVolume;
        P Problem;
        std::string Path;  // UTF-8 of the result when accepted
    };
    const Case cases[] = {
        {"/a/mobile/sun.jpg", false, P::None, "/a/mobile/sun.jpg"},
        {"/c/Музыка/Песня.mp3", false, P::None, "/c/Музыка/Песня.mp3"},
        {"/b/folder/", false, P::None, "/b/folder"},
        {"/a", true, P::None, "/a"},
        {"/a/", true, P::None, "/a"},
        {"/a", false, P::VolumeOnly, ""},
        {"/b/", false, P::VolumeOnly, ""},
        {"", true, P::Empty, ""},
        {"/e/x", false, P::None, "/e/x"},  // a 3G model's volume: the phone's list decides
        {"/1/x", false, P::NoVolume, ""},
        {"/A/x", false, P::NoVolume, ""},
        {"a/x", false, P::NoVolume, ""},
        {"/ab/x", false, P::NoVolume, ""},
        {"/", true, P::NoVolume, ""},
        {"/a//x", false, P::EmptyLevel, ""},
        {"/a/x//", false, P::EmptyLevel, ""},
        {"/a/../etc", false, P::DotLevel, ""},
        {"/a/x/..", false, P::DotLevel, ""},
        {"/a/./x", false, P::DotLevel, ""},
        {"/a/...", false, P::TrailingBlankOrDot, ""},
        {"/a/notes.", false, P::TrailingBlankOrDot, ""},
        {"/a/dir /x", false, P::TrailingBlankOrDot, ""},
        {"/a/.profile", false, P::None, "/a/.profile"},
        {"/a/x\\y", false, P::BadCharacter, ""},
        {"/a/x|*", false, P::BadCharacter, ""},
        {"/a/x?", false, P::BadCharacter, ""},
        {"/a/x\ty", false, P::BadCharacter, ""},
        {"/a/日本", false, P::NotCp1251, ""},
        {"/a/" + std::string(252, 'x'), false, P::None, "/a/" + std::string(252, 'x')},
        {"/a/" + std::string(253, 'x'), false, P::TooLong, ""},
        // Cyrillic letters are one byte each on the phone.
        {"/a/" +
             [] {
                 std::string s;
                 for (int i = 0; i < 252; ++i) s += "ж";
                 return s;
             }(),
         false, P::None, ""},
    };
    for (const auto& c : cases) {
        const PhonePath result = CheckPhonePathUtf8(c.Utf8, c.AllowVolume);
        EXPECT_EQ(result.Problem, c.Problem) << c.Utf8;
        if (c.Problem == P::None && !c.Path.empty()) {
            EXPECT_EQ(Cp1251ToUtf8(result.Path), c.Path) << c.Utf8;
        }
        if (c.Problem != P::None && c.Problem != P::Empty) {
            EXPECT_TRUE(result.Path.empty());
            EXPECT_NE(DescribePhonePathProblem(result.Problem, c.Utf8).find("'" + c.Utf8 + "'"), std::string::npos)
                << DescribePhonePathProblem(result.Problem, c.Utf8);
        }
    }
}

TEST(PhonePaths, SplitJoinParentBaseAndInside) {
    EXPECT_EQ(SplitPhonePath("/a/x/y"), (std::vector<std::string>{"/a", "x", "y"}));
    EXPECT_EQ(SplitPhonePath("/a"), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(JoinPhonePath("/a", "x"), "/a/x");
    EXPECT_EQ(JoinPhonePath("/a/x/", "y"), "/a/x/y");
    EXPECT_EQ(PhoneParent("/a/x/y"), "/a/x");
    EXPECT_EQ(PhoneParent("/a/x"), "/a");
    EXPECT_EQ(PhoneParent("/a"), "");
    EXPECT_EQ(PhoneBaseName("/a/x/y"), "y");
    EXPECT_EQ(PhoneBaseName("/a"), "/a");
    std::string relative;
    EXPECT_TRUE(PhonePathInside(Utf8ToCp1251("/a/Музыка/x/y.mp3"), Utf8ToCp1251("/a/МУЗЫКА"), &relative));
    EXPECT_EQ(relative, "x/y.mp3");
    EXPECT_FALSE(PhonePathInside("/a/musicbox/y", "/a/music", nullptr));
    EXPECT_FALSE(PhonePathInside("/a/music", "/a/music", nullptr));
    EXPECT_TRUE(PhonePathInside("/a/y", "/a", nullptr));
}

}  // namespace
}  // namespace korvane
