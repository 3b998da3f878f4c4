// The mirror in the file manager's side bar: the phone's volumes are places
// from the end of a build that watches the mirror until the teardown, and
// places a run left behind are taken away at start.
#include <gtest/gtest.h>

#include "AppWorld.h"
#include "platform/fake/FakeDesktopPlaces.h"

namespace korvane {
namespace {

using testing::AppWorld;
using testing::ListedStorage;

TEST(DesktopPlaces, ThePhonesVolumesArePlacesWhileItIsMirrored) {
    AppWorld world;
    FakeDesktopPlaces places;
    world.Services->Places = &places;
    world.Start();
    const std::string cwd = world.Cwd();
    const std::vector<std::string> folders{cwd + "\\drives\\a", cwd + "\\drives\\b", cwd + "\\drives\\c"};
    // At start: whatever an earlier run left for these folders goes.
    ASSERT_EQ(places.Calls.size(), 1u);
    EXPECT_FALSE(places.Calls[0].Add);
    EXPECT_EQ(places.Calls[0].Folders, folders);

    auto storage = std::make_unique<ListedStorage>();
    storage->VolumeNames = {"/a", "/c"};
    storage->Add("/a/mobile/sun.jpg", 10);
    storage->Add("/c/note.txt", 3);
    emu::EmulatedPhone& phone = world.Plug(std::move(storage));
    world.Process();
    // Named after the volumes the phone listed, only those.
    const std::map<std::string, std::string> shown{{folders[0], "Телефон /a"}, {folders[2], "Телефон /c"}};
    EXPECT_EQ(places.Shown, shown);
    ASSERT_EQ(places.Calls.size(), 2u);
    EXPECT_TRUE(places.Calls[1].Add);

    phone.Unplug();
    world.Process();
    EXPECT_TRUE(places.Shown.empty());
    ASSERT_EQ(places.Calls.size(), 3u);
    EXPECT_EQ(places.Calls[2].Folders, folders);
}

TEST(DesktopPlaces, ABuildThatCannotWatchTheMirrorAddsNone) {
    AppWorld world;
    FakeDesktopPlaces places;
    world.Services->Places = &places;
    world.FakeShell->FailRegister = true;
    world.Start();
    auto storage = std::make_unique<ListedStorage>();
    storage->Add("/a/x.txt", 1);
    world.Plug(std::move(storage));
    world.Process();
    EXPECT_TRUE(places.Shown.empty());
    for (const auto& call : places.Calls) EXPECT_FALSE(call.Add);
}

}  // namespace
}  // namespace korvane
