// The program's mirror over a phone that hangs in the middle of an upload:
// the upload goes through the one phone-file layer, so the phone is reset,
// the file sent again from its start, and the user sees no failure.
#include <gtest/gtest.h>

#include "AppWorld.h"

namespace korvane::testing {
namespace {

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 19);
    return data;
}

TEST(MirrorRecovery, AnUploadThePhoneHangsInArrivesWholeWithoutANotice) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(emu::MakeMemoryStorage());
    world.Process();
    world.Copy->SetVisible(false);
    const std::size_t balloons = world.App.Tray->Balloons.size();

    // The open, then the writes: the hang strikes at the third block.
    phone.Faults().HangAtCommand = phone.CommandsReceived() + 4;
    const std::string content = Pattern(5000);
    WriteHostFile(world.Host("drives/a/clip.bin"), content);
    world.Notify("x:\\clip.bin");

    const auto stored = phone.Storage().Read("/a/clip.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->end()), content);
    EXPECT_EQ(phone.Resets(), 1);
    EXPECT_EQ(world.App.Tray->Balloons.size(), balloons) << "no failure notice";
    EXPECT_FALSE(world.Main->Uploading());
}

}  // namespace
}  // namespace korvane::testing
