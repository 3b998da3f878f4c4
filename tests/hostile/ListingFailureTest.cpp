// A listing the phone does not finish is no mirror that is ready: the user
// hears which volume could not be read, the folder list shows what was, and
// the other volumes are mirrored whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "HostileWorld.h"
#include "app/Texts.h"

namespace korvane::testing {
namespace {

constexpr int kFiles = 3009;
constexpr int kFilesPerFolder = 31;

std::string ListedName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "/a/dir%03d/n%04d.jpg", i / kFilesPerFolder, i);
    return name;
}

std::string MirrorHost(AppWorld& world, const std::string& phoneName) {
    return world.Host("drives/" + phoneName.substr(1));
}

TEST(ListingFailure, AStallInTheMiddleOfALongListingLeavesTheMirrorNotReady) {
    AppWorld world;
    world.Start();
    auto storage = std::make_unique<ListedStorage>();
    for (int i = 0; i < kFiles; ++i) storage->Add(ListedName(i), 4);
    storage->Add("/b/bfolder/b.txt", 4);
    auto& phone = world.Plug(std::move(storage));
    // The volumes, the search of /a, then batches of three: this one is half way.
    phone.Faults().StallCommandNumber = 2 + kFiles / 6;
    world.Process();

    const auto balloons = BalloonTexts(world);
    EXPECT_EQ(std::count(balloons.begin(), balloons.end(), std::string(texts::kFileSystemReady)), 0);
    ASSERT_FALSE(balloons.empty());
    EXPECT_EQ(balloons.back(), std::string(texts::kListingFailed) + "/a");
    // What was read before the stall, and the volume after it, are in place.
    EXPECT_TRUE(HostExists(MirrorHost(world, ListedName(0))));
    EXPECT_FALSE(HostExists(MirrorHost(world, ListedName(kFiles - 1))));
    EXPECT_TRUE(HostExists(world.Host("drives/b/bfolder/b.txt")));
    ASSERT_EQ(world.App.Boxes.Boxes.size(), 1u);
    const std::string& folderList = world.App.Boxes.Boxes[0].Text;
    EXPECT_NE(folderList.find("dir000"), std::string::npos);
    EXPECT_EQ(folderList.find("dir096"), std::string::npos);
    EXPECT_NE(folderList.find("bfolder"), std::string::npos);
    // The mirror of what was read is watched: files copied into it still go.
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
}

// A phone whose volumes are known but one of whose searches fails, and one
// that gives a list of files whose second batch fails: the same notice, for
// that volume alone, and never for a volume without files.
TEST(ListingFailure, EachFailedVolumeIsNamedAndAnEmptyVolumeIsNoFailure) {
    struct Case {
        const char* what;
        int failedCommand;
        std::string notice;
        bool noteMirrored;  // /c/note.txt, listed after the failure
    };
    // Commands: 1 the close of a file an earlier owner left open, 2 volumes,
    // 3 search /a, 4 and 5 batches of /a, 6 search /b (no files: no batch),
    // 7 search /c, 8 batch of /c.
    const Case cases[] = {
        {"the volumes", 2, texts::kVolumesNotRead, false},
        {"the search of /a", 3, std::string(texts::kListingFailed) + "/a", true},
        {"the second batch of /a", 5, std::string(texts::kListingFailed) + "/a", true},
        {"the search of the empty /b", 6, std::string(texts::kListingFailed) + "/b", true},
        {"the batch of /c", 8, std::string(texts::kListingFailed) + "/c", false},
        {"no command", 0, texts::kFileSystemReady, true},
    };
    for (const auto& c : cases) {
        AppWorld world;
        world.Start();
        auto& phone =
            world.Plug(PhoneWith({{"/a/d/1", 1}, {"/a/d/2", 2}, {"/a/d/3", 3}, {"/a/d/4", 4}, {"/c/note.txt", 5}}));
        if (c.failedCommand > 0) phone.Faults().FailCommandNumber = c.failedCommand;
        world.Process();

        const auto balloons = BalloonTexts(world);
        EXPECT_EQ(balloons.back(), c.notice) << c.what;
        EXPECT_EQ(std::count(balloons.begin(), balloons.end(), std::string(texts::kFileSystemReady)),
                  c.failedCommand > 0 ? 0 : 1)
            << c.what;
        EXPECT_EQ(world.App.Boxes.Boxes.size(), 1u) << c.what;
        EXPECT_EQ(HostExists(world.Host("drives/c/note.txt")), c.noteMirrored) << c.what;
    }
}

}  // namespace
}  // namespace korvane::testing
