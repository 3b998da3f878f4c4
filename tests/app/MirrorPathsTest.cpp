#include <gtest/gtest.h>

#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"

namespace korvane {

struct PathCase {
    const char* input;
    const char* expected;
};

TEST(MirrorPaths, PhoneToMirrorPathMapsOnlyTheVolumeLetter) {
    const PathCase cases[] = {
        {"/a/mobile/sun.jpg", "x:\\mobile\\sun.jpg"},
        {"/c/note.txt", "z:\\note.txt"},
        {"/b/a/b.txt", "y:\\a\\b.txt"},   // inner letters untouched
        {"/e/d/f.txt", "e:\\d\\f.txt"},   // no drive for volume e
        {"/A/f.txt", "A:\\f.txt"},        // upper case is not mapped
        {"/a//f.txt", "x:\\\\f.txt"},     // an empty level stays
        {"/a/x\\y.txt", "x:\\x\\y.txt"},  // a backslash in a name passes
        {"/a/\xCF\xF0\xE8\xE2\xE5\xF2.txt", "x:\\\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(PhoneToMirrorPath(c.input), c.expected) << c.input;
}

TEST(MirrorPaths, MirrorToPhonePathMapsOnlyTheDriveLetter) {
    const PathCase cases[] = {
        {"x:\\mobile\\new.jpg", "/a/mobile/new.jpg"},
        {"z:\\f.txt", "/c/f.txt"},
        {"y:\\d\\f.txt", "/b/d/f.txt"},
        {"X:\\f.txt", "/X/f.txt"},
        {"x:\\x\\y.txt", "/a/x/y.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(MirrorToPhonePath(c.input), c.expected) << c.input;
}

TEST(MirrorPaths, RoundTripGivesThePhoneNameBack) {
    for (const char* name : {"/a/mobile/picture/sun.jpg", "/b/x", "/c/note.txt", "/a//double", "/c/z/y/x"})
        EXPECT_EQ(MirrorToPhonePath(PhoneToMirrorPath(name)), name);
    // A backslash inside a phone name comes back as a slash.
    EXPECT_EQ(MirrorToPhonePath(PhoneToMirrorPath("/a/x\\y")), "/a/x/y");
}

TEST(MirrorPaths, ShortInputsDoNotCrash) {
    EXPECT_EQ(PhoneToMirrorPath(""), ":");
    EXPECT_EQ(PhoneToMirrorPath("/"), ":");
    EXPECT_EQ(MirrorToPhonePath(""), "/");
    EXPECT_EQ(MirrorToPhonePath("x"), "/a");
}

// A shell-reported path to its drive-letter form, with the working folder
// on an ordinary drive and on z:, where the real mirror folder must not be
// taken for the mirror's own z: volume.
TEST(MirrorGuard, ReportedPathBecomesTheMirrorDrivePath) {
    struct Case {
        const char* cwd;
        const char* reported;
        const char* expected;  // nullptr: not a mirror file
    };
    const Case cases[] = {
        {"C:\\work", "x:\\mobile\\new.jpg", "x:\\mobile\\new.jpg"},
        {"C:\\work", "Y:\\photo\\a.jpg", "y:\\photo\\a.jpg"},
        {"C:\\work", "c:\\WORK\\Drives\\C\\doc.txt", "z:\\doc.txt"},
        {"C:\\work", "C:\\work\\other\\doc.txt", nullptr},
        {"C:\\work", "C:\\work\\drives\\d\\doc.txt", nullptr},
        {"C:\\work", "x:\\", nullptr},
        {"Z:\\tmp\\run", "Z:\\tmp\\run\\drives\\a\\mobile\\picture\\new.jpg", "x:\\mobile\\picture\\new.jpg"},
        {"Z:\\tmp\\run\\", "z:\\tmp\\run\\drives\\b\\new.jpg", "y:\\new.jpg"},
        {"Z:\\tmp\\run", "Z:\\tmp\\run\\drives\\q\\new.jpg", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = ToMirrorDrivePath(c.reported, c.cwd);
        if (c.expected == nullptr) {
            EXPECT_FALSE(file) << c.reported;
        } else {
            ASSERT_TRUE(file) << c.reported;
            EXPECT_EQ(file->DrivePath, c.expected) << c.reported;
        }
    }
}

}  // namespace korvane
