// The mirror follows what the served files change on the phone: files
// deleted and moved, folders made and removed. Only the mirror's own
// placeholders go or move; the user's files stay, and the watcher takes none
// of these changes for the user's.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppWorld.h"
#include "app/ServedFiles.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Served files the test drives: nothing is served, the events come from the test.
class FakeServed : public IServedFiles {
public:
    bool Start(std::shared_ptr<files::IPhoneFiles>, const std::string&, const std::string&,
               files::UploadRecord*) override {
        return false;
    }
    void Stop() override {}
    bool Serving() const override { return false; }
    std::string VolumeFolder(const std::string& volume) const override { return "/served" + volume; }
};

std::unique_ptr<emu::IPhoneStorage> PhoneWith(const std::vector<std::pair<std::string, std::size_t>>& files) {
    auto storage = emu::MakeMemoryStorage();
    for (const auto& [name, size] : files) storage->Write(name, std::vector<std::uint8_t>(size, 'p'));
    return storage;
}

class ServedMirror : public ::testing::Test {
protected:
    void SetUp() override {
        World.Services->Served = &Served;
        World.Start();
        Phone = &World.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}, {"/a/mobile/sun.jpg", 7}, {"/a/d/e/f.txt", 3}}));
        World.Process();
        ASSERT_TRUE(World.Main->ShellNotify1->Active());
        World.PumpShell();
        World.P2KDebug.clear();
        Balloons = World.App.Tray->Balloons.size();
    }
    // Nothing reached the phone and nothing was told: the watcher took none
    // of the mirror's changes for the user's.
    void ExpectNothingSentOrTold() {
        World.PumpShell();
        EXPECT_EQ(World.P2KDebug, std::vector<std::string>{});
        EXPECT_EQ(World.App.Tray->Balloons.size(), Balloons);
    }
    std::string Mirror(const std::string& relative) const { return World.Host("drives/" + relative); }

    FakeServed Served;
    AppWorld World{AppWorld::ShellKind::Inotify};
    emu::EmulatedPhone* Phone = nullptr;
    std::size_t Balloons = 0;
};

TEST_F(ServedMirror, ADeletedFilesPlaceholderGoesButAFileOfTheUsersStays) {
    // The user wrote over one placeholder, and keeps a file of their own
    // with a placeholder's bytes where the phone has no file.
    WriteHostFile(Mirror("a/mobile/sun.jpg"), "mine");
    WriteHostFile(Mirror("a/mobile/look.jpg"), *ReadHostFile(Mirror("a/mobile/moon.jpg")));
    World.PumpShell();
    World.P2KDebug.clear();
    Balloons = World.App.Tray->Balloons.size();

    Served.OnDeleted("/a/mobile/moon.jpg");
    Served.OnDeleted("/a/mobile/sun.jpg");
    Served.OnDeleted("/a/mobile/look.jpg");
    Served.OnDeleted("/a/mobile/never.jpg");

    EXPECT_FALSE(HostExists(Mirror("a/mobile/moon.jpg")));
    EXPECT_EQ(ReadHostFile(Mirror("a/mobile/sun.jpg")), std::string("mine"));
    EXPECT_TRUE(HostExists(Mirror("a/mobile/look.jpg")));
    World.PumpShell();
    EXPECT_EQ(World.App.Tray->Balloons.size(), Balloons);
}

TEST_F(ServedMirror, AMovedFilesPlaceholderMovesAndIsSentNowhere) {
    const auto before = ReadHostFile(Mirror("a/mobile/moon.jpg"));
    Served.OnRenamed("/a/mobile/moon.jpg", "/a/other/moon2.jpg", 5);

    EXPECT_FALSE(HostExists(Mirror("a/mobile/moon.jpg")));
    // The placeholder names its new place, at the file's size.
    EXPECT_EQ(ReadHostFile(Mirror("a/other/moon2.jpg")), std::string("x:\\ot\r\n"));
    EXPECT_NE(before, ReadHostFile(Mirror("a/other/moon2.jpg")));
    ExpectNothingSentOrTold();
    // Once moved it is a placeholder as any: a delete through the served files takes it.
    Served.OnDeleted("/a/other/moon2.jpg");
    EXPECT_FALSE(HostExists(Mirror("a/other/moon2.jpg")));
}

TEST_F(ServedMirror, AFileOfTheUsersStaysUnderEitherNameOfAMove) {
    WriteHostFile(Mirror("a/mobile/sun.jpg"), "mine");
    World.PumpShell();
    World.P2KDebug.clear();
    Balloons = World.App.Tray->Balloons.size();

    // Away from the user's file: it stays, and the new name shows the phone's.
    Served.OnRenamed("/a/mobile/sun.jpg", "/a/mobile/sun2.jpg", 7);
    EXPECT_EQ(ReadHostFile(Mirror("a/mobile/sun.jpg")), std::string("mine"));
    EXPECT_TRUE(HostExists(Mirror("a/mobile/sun2.jpg")));
    ExpectNothingSentOrTold();
    // Onto a file of the user's that has not reached the phone: it stays,
    // and the placeholder goes from the old name.
    WriteHostFile(Mirror("a/mobile/star.jpg"), "mine too");
    Served.OnRenamed("/a/mobile/moon.jpg", "/a/mobile/star.jpg", 5);
    EXPECT_EQ(ReadHostFile(Mirror("a/mobile/star.jpg")), std::string("mine too"));
    EXPECT_FALSE(HostExists(Mirror("a/mobile/moon.jpg")));
}

TEST_F(ServedMirror, FoldersAreMadeAndRemovedOnlyWhenNothingIsLeftInThem) {
    Served.OnFolderMade("/a/new");
    Served.OnFolderMade("/b/deep/er");
    EXPECT_TRUE(fs::is_directory(Mirror("a/new")));
    EXPECT_TRUE(fs::is_directory(Mirror("b/deep/er")));
    Served.OnFolderRemoved("/a/new");
    EXPECT_FALSE(HostExists(Mirror("a/new")));
    // The placeholder's folder goes once its file went.
    Served.OnDeleted("/a/d/e/f.txt");
    Served.OnFolderRemoved("/a/d/e");
    EXPECT_FALSE(HostExists(Mirror("a/d/e")));
    EXPECT_TRUE(fs::is_directory(Mirror("a/d")));
    ExpectNothingSentOrTold();

    // A folder with a file of the user's in it stays, the file too.
    WriteHostFile(Mirror("b/deep/er/mine.txt"), "mine");
    Served.OnFolderRemoved("/b/deep/er");
    EXPECT_EQ(ReadHostFile(Mirror("b/deep/er/mine.txt")), std::string("mine"));
}

TEST_F(ServedMirror, NothingIsDeletedOrMadeThroughALink) {
    const fs::path outside = World.Host("outside");
    fs::create_directories(outside / "e");
    WriteHostFile((outside / "f.txt").string(), *ReadHostFile(Mirror("a/d/e/f.txt")));
    fs::remove_all(Mirror("a/d/e"));
    fs::create_directory_symlink(outside, Mirror("a/d/e"));

    Served.OnDeleted("/a/d/e/f.txt");
    Served.OnFolderRemoved("/a/d/e/e");
    Served.OnFolderMade("/a/d/e/made");
    EXPECT_TRUE(HostExists((outside / "f.txt").string()));
    EXPECT_TRUE(fs::is_directory(outside / "e"));
    EXPECT_FALSE(HostExists((outside / "made").string()));
    // The link itself is no folder of the phone's to remove.
    Served.OnFolderRemoved("/a/d/e");
    EXPECT_TRUE(fs::is_symlink(Mirror("a/d/e")));
}

}  // namespace
}  // namespace korvane::testing
