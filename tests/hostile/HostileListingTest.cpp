// A phone that lists hostile names or lies about the size of its replies:
// the mirror build finishes, writes nothing outside the three volume folders,
// and reads nothing past a buffer (this suite also runs under the sanitizers
// in the fuzzing build).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "HostileWorld.h"
#include "app/Texts.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// The build ran to its end: the folder box, the second balloon, the copy window.
// A listing whose files cannot all have placeholders (a file and a folder of
// one name) ends with the notice that says so instead of the ready one.
void ExpectBuildFinished(AppWorld& world, const std::string& what, std::size_t builds = 1,
                         const std::string& notice = texts::kFileSystemReady) {
    EXPECT_EQ(world.App.Boxes.Boxes.size(), builds) << what;
    const auto balloons = BalloonTexts(world);
    ASSERT_FALSE(balloons.empty()) << what;
    EXPECT_EQ(balloons.back(), notice) << what;
    EXPECT_TRUE(world.Copy->Visible()) << what;
}

TEST(HostileNames, EachNameIsPlacedInItsVolumeOrPassedOver) {
    const std::string longLevel = "/a/" + std::string(297, 'n');  // the entry's 260 bytes hold 257 of them
    // Cut to the entry's 260 bytes the name ends in "/..".
    const std::string cutToDotDot = "/a/" + std::string(254, 'd') + "/../../../escape.txt";
    // 130 Cyrillic letters: 130 bytes on the phone, 260 in a host name.
    const std::string wideLevel = "/a/" + std::string(130, '\xC0') + ".txt";

    struct Case {
        std::string listed;  // the name in the entry
        std::string placed;  // the placeholder's mirror path; empty: passed over
    };
    const std::vector<Case> cases = {
        {longLevel, ""},
        {cutToDotDot, ""},
        {wideLevel, ""},
        // Absolute and drive forms.
        {"/etc/passwd", ""},
        {"//a/escape.txt", ""},
        {"x:\\escape.txt", ""},
        {"/a/" + std::string("C:") + "escape.txt", ""},
        // Control characters inside a level, and at the ends (trimmed by the listing).
        {"/a/esc\x1b[2J.txt", ""},
        {"/a/tab\there.txt", ""},
        {"/a/del\x7f.txt", ""},
        {"\x01\x02/a/lead.txt", "x:\\lead.txt"},
        {"/a/trail.txt\x1f", "x:\\trail.txt"},
        // The entry's name ends at its first zero byte.
        {std::string("/a/cut\0/../../escape.txt", 24), "x:\\cut"},
        // Names that differ only in case are different files here.
        {"/a/Case.txt", "x:\\Case.txt"},
        {"/a/case.txt", "x:\\case.txt"},
        {"/a/Dir/one.txt", "x:\\Dir\\one.txt"},
        {"/a/dir/two.txt", "x:\\dir\\two.txt"},
        // A file and a folder of the same name, in both orders: the first one listed wins.
        {"/a/same", "x:\\same"},
        {"/a/same/inner.txt", ""},
        {"/a/other/inner.txt", "x:\\other\\inner.txt"},
        {"/a/other", ""},
        // Cyrillic names are ordinary ones.
        {"/a/\xD4\xEE\xF2\xEE/\xF1\xEE\xEB\xED\xF6\xE5.jpg", "x:\\\xD4\xEE\xF2\xEE\\\xF1\xEE\xEB\xED\xF6\xE5.jpg"},
    };
    AppWorld world;
    world.Start();
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.listed);
    world.Plug(ListingOf(names, 4));
    world.Process();

    ExpectBuildFinished(world, "hostile names", 1, texts::kMirrorNotWritten);
    EXPECT_EQ(OutsideTheMirror(world), std::vector<std::string>{});
    std::set<std::string> expected{"a", "b", "c"};
    for (const auto& c : cases) {
        if (c.placed.empty()) continue;
        const std::string host = world.Files.ResolvePath(c.placed);
        EXPECT_EQ(ReadHostFile(host), Placeholder(c.placed, 4)) << c.placed;
        for (fs::path p = fs::relative(host, world.Host("drives")); !p.empty(); p = p.parent_path())
            expected.insert(p.string());
    }
    // Only the placeholders above and their folders.
    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>(expected.begin(), expected.end()));
}

// A folder too long for the notifier must not cost the rest of the mirror its
// watching: the activation would be refused for the whole list.
TEST(HostileNames, AFolderTooLongToWatchLeavesTheRestOfTheMirrorWatched) {
    // A name of 300 characters, cut to the entry's 260: its folder, behind
    // CWD\drives\a, is longer than the 260 characters the notifier takes.
    std::string deep = "/a/";
    while (deep.size() < 300) deep += "ab/";
    deep += "f.txt";
    std::string placed = "x:" + deep.substr(2, 258);
    for (char& ch : placed)
        if (ch == '/') ch = '\\';
    AppWorld world;
    world.Start();
    world.Plug(ListingOf({"/a/mobile/sun.jpg", deep}, 4));
    world.Process();

    ExpectBuildFinished(world, "long folder");
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    EXPECT_EQ(ReadHostFile(world.Host("drives/a/mobile/sun.jpg")), Placeholder("x:\\mobile\\sun.jpg", 4));
    EXPECT_EQ(ReadHostFile(world.Files.ResolvePath(placed)), Placeholder(placed, 4));
}

TEST(HostileReplies, LengthsAndCountsPastEveryBufferNeitherCrashNorLeaveTheMirror) {
    // A lie the listing can tell leaves the volumes it spoils named, and the
    // mirror of the first build in place; one it cannot tell is listed as given.
    const std::string allVolumes = std::string(texts::kListingFailed) + "/a, /b, /c";
    struct Case {
        const char* what;
        void (*set)(emu::FaultPlan&);
        std::string notice;
    };
    const Case cases[] = {
        {"batch count 4", [](emu::FaultPlan& f) { f.BatchCountOverride = 4; }, texts::kFileSystemReady},
        {"batch count 255", [](emu::FaultPlan& f) { f.BatchCountOverride = 255; }, texts::kFileSystemReady},
        {"reply length 0xFFFF", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 0xFFFF; }, allVolumes},
        {"reply length 4084", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 4084; }, allVolumes},
        {"reply length 809", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 809; }, allVolumes},
        {"reply length 257", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 257; }, allVolumes},
        {"reply length 2", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 2; }, texts::kFileSystemReady},
        {"reply length 0", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 0; }, texts::kVolumesNotRead},
        {"pending size 0xFFFF", [](emu::FaultPlan& f) { f.PendingSizeOverride = 0xFFFF; }, texts::kVolumesNotRead},
        {"pending size wrapping wLength to 0", [](emu::FaultPlan& f) { f.PendingSizeOverride = 0xFFFA; },
         texts::kVolumesNotRead},
        {"pending size 0", [](emu::FaultPlan& f) { f.PendingSizeOverride = 0; }, texts::kVolumesNotRead},
        {"all at once",
         [](emu::FaultPlan& f) {
             f.BatchCountOverride = 255;
             f.ReplyLengthOverride = 0xFFFF;
             f.PendingSizeOverride = 0xFFFF;
         },
         texts::kVolumesNotRead},
    };
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"/a/mobile/picture/sun.jpg", 1000},
        {"/a/mobile/moon.jpg", 5},
        {"/a/one", 1},
        {"/a/two", 2},
        {"/b/d/f.txt", 10},
        {"/c/note.txt", 0},
        {"/c/n2", 300},
    };
    std::set<std::string> listed;
    for (const auto& [name, size] : files) listed.insert(name.substr(1, 1) + "/" + name.substr(3));
    const std::string source = Pattern(2500);

    for (const auto& c : cases) {
        AppWorld world;
        world.Start();
        auto& phone = world.Plug(PhoneWith(files));
        world.Process();
        // The lies start with a second arrival: the build runs again over a
        // watched mirror, so an upload can still be asked for afterwards.
        c.set(phone.Faults());
        world.Main->MotoP2KMode1Arrival(*world.Main->MotoP2KMode1);

        ExpectBuildFinished(world, c.what, 2, c.notice);
        EXPECT_EQ(OutsideTheMirror(world), std::vector<std::string>{}) << c.what;
        // Whatever the phone announced, only files it listed have placeholders.
        for (const auto& entry : HostTree(world.Host("drives"))) {
            if (fs::is_regular_file(world.Host("drives/" + entry))) {
                EXPECT_TRUE(listed.count(entry)) << c.what << ": " << entry;
            }
        }
        ASSERT_TRUE(world.Main->ShellNotify1->Active()) << c.what;

        // An upload through the same lying phone: the local file is only read,
        // and the phone ends with all of it, a beginning of it after a failure
        // that was shown, or nothing.
        WriteHostFile(world.Host("drives/a/new.bin"), source);
        fs::create_directories(world.Host("outside"));
        fs::create_hard_link(world.Host("drives/a/new.bin"), world.Host("outside/new.bin"));
        world.Copy->SetVisible(false);
        const std::size_t balloons = world.App.Tray->Balloons.size();
        world.Notify("x:\\new.bin");
        EXPECT_TRUE(ReadHostFile(world.Host("outside/new.bin")) == source) << c.what;
        const auto onPhone = PhoneFile(phone, "/a/new.bin");
        const bool failureShown = world.App.Tray->Balloons.size() > balloons;
        EXPECT_TRUE(!onPhone || source.starts_with(*onPhone)) << c.what;
        EXPECT_TRUE(failureShown || onPhone == source) << c.what;
        EXPECT_FALSE(world.Main->Uploading()) << c.what;
    }
}

}  // namespace
}  // namespace korvane::testing
