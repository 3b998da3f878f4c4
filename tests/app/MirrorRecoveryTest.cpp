// The program's mirror over a phone that hangs in the middle of an upload:
// the upload goes through the one phone-file layer, so the phone is reset,
// the file sent again from its start, and the user sees no failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppWorld.h"
#include "app/Texts.h"
#include "files/ItemFiles.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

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

TEST(MirrorRecovery, APhoneThatKeepsHangingLosesItsMirrorAsAtAnUnplugAndTheFilesAreKept) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(emu::MakeMemoryStorage());
    world.Process();
    world.Copy->SetVisible(false);

    // The phone counts its commands anew after a reset and hangs at the same
    // count again: a file longer than that count in blocks never gets
    // through. Each upload is recovered once, then fails; once resets come
    // too often the phone is given up.
    phone.Faults().HangAtCommand = phone.CommandsReceived() + 4;
    phone.Faults().HangTimes = 100;
    const std::string content = Pattern(std::size_t(*phone.Faults().HangAtCommand + 8) * 1024);
    const auto silent = [&] { return world.App.Tray->Balloons.back().Text.starts_with(texts::kPhoneSilent); };
    int files = 0;
    while (!silent() && files <= files::kRecoveriesPerWindow) {
        const std::string name = "clip" + std::to_string(files++) + ".bin";
        WriteHostFile(world.Host("drives/a/" + name), content);
        world.Notify("x:\\" + name);
    }

    // The last notice says why the mirror went and where the files are kept.
    ASSERT_TRUE(silent());
    EXPECT_EQ(
        world.App.Tray->Balloons.back().Text.rfind(
            std::string(texts::kPhoneSilent) + "\n" + texts::kKeptFiles + std::to_string(files) + texts::kKeptWhere, 0),
        0u)
        << world.App.Tray->Balloons.back().Text;
    EXPECT_EQ(phone.Resets(), files::kRecoveriesPerWindow);
    EXPECT_FALSE(fs::exists(world.Host("drives/a")));
    ASSERT_FALSE(world.Main->KeptFolder().empty());
    for (int i = 0; i < files; ++i)
        EXPECT_TRUE(ReadHostFile(world.Files.ResolvePath(world.Main->KeptFolder()) + "/x/clip" + std::to_string(i) +
                                 ".bin") == content)
            << i;
    EXPECT_FALSE(world.Main->Uploading());
}

}  // namespace
}  // namespace korvane::testing
