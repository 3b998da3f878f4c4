// A mirror the user (or another program) has tampered with: links planted
// before the teardown, links swapped in while a teardown box is open, and
// shell reports that point through links or out of the mirror. What lies
// outside the mirror is never written, deleted or uploaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "HostileWorld.h"
#include "app/Texts.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Sets or clears the immutable flag of a file (the superuser's, on a file
// system that keeps it): no one deletes it then. False when it cannot be set.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

int CannotDeleteBoxes(const AppWorld& world) {
    int n = 0;
    for (const auto& box : world.App.Boxes.Boxes) n += box.Text.starts_with(texts::kCannotDelete) ? 1 : 0;
    return n;
}

TEST(HostileMirror, LinksPlantedBeforeTheTeardownLeaveTheirTargetsAsTheyWere) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}, {"/b/d/f.txt", 7}, {"/c/note.txt", 0}}));
    world.Process();

    WriteHostFile(world.Host("outside/secret.txt"), "secret");
    WriteHostFile(world.Host("outside/dir/inner.txt"), "inner");
    WriteHostFile(world.Host("outside/hard.txt"), "hard");
    fs::permissions(world.Host("outside/secret.txt"), fs::perms::owner_read);
    WriteHostFile(world.Host("outside2/kept.txt"), "kept");
    WriteHostFile(world.Host("outside3/kept.txt"), "kept");

    // Links of every kind where placeholders and folders were.
    fs::create_directory_symlink(world.Host("outside"), world.Host("drives/a/mobile/folderlink"));
    fs::remove(world.Host("drives/a/mobile/moon.jpg"));
    fs::create_symlink(world.Host("outside/secret.txt"), world.Host("drives/a/mobile/moon.jpg"));
    fs::create_directory_symlink("/", world.Host("drives/a/rootlink"));
    fs::create_directory_symlink(world.Folder.Root(), world.Host("drives/a/workfolderlink"));
    fs::create_directory_symlink(".", world.Host("drives/a/selflink"));
    fs::create_symlink("missing-target", world.Host("drives/a/dangling"));
    fs::create_hard_link(world.Host("outside/hard.txt"), world.Host("drives/a/hard.txt"));
    // A file no one may delete: its box opens in the middle of the teardown,
    // and while it is open volume b's folder and volume c itself become
    // links out of the mirror.
    const std::string stuck = world.Host("drives/a/stuck.txt");
    WriteHostFile(stuck, "x");
    if (!SetImmutable(stuck, true)) GTEST_SKIP() << "no immutable files here (the superuser on ext4 or the like)";
    world.App.Boxes.WhileOpen = [&](const Box& box) {
        if (!box.Text.starts_with(texts::kCannotDelete) || fs::is_symlink(world.Host("drives/c"))) return;
        fs::remove_all(world.Host("drives/b/d"));
        fs::create_directory_symlink(world.Host("outside2"), world.Host("drives/b/d"));
        fs::remove_all(world.Host("drives/c"));
        fs::create_directory_symlink(world.Host("outside3"), world.Host("drives/c"));
    };
    const HostRecord before = RecordHost(world.Host("outside"));
    const HostRecord before2 = RecordHost(world.Host("outside2"));
    const HostRecord before3 = RecordHost(world.Host("outside3"));

    phone.Unplug();
    world.Process();

    EXPECT_EQ(RecordHost(world.Host("outside")), before);
    EXPECT_EQ(RecordHost(world.Host("outside2")), before2);
    EXPECT_EQ(RecordHost(world.Host("outside3")), before3);
    EXPECT_EQ(CannotDeleteBoxes(world), 1);
    SetImmutable(stuck, false);
    // Only the file that could not be deleted stays, with its volume folder;
    // the hard-linked file, not a placeholder, was kept outside the mirror.
    EXPECT_EQ(HostTree(world.Host("drives/a")), (std::vector<std::string>{"stuck.txt"}));
    EXPECT_FALSE(HostExists(world.Host("drives/b")) || HostExists(world.Host("drives/c")));
    EXPECT_EQ(ReadHostFile(world.Files.ResolvePath(world.Main->KeptFolder()) + "/x/hard.txt"), std::string("hard"));
    EXPECT_TRUE(HostExists("/bin") && HostExists(world.Host("dos")));
}

TEST(HostileMirror, ReportsThroughLinksOrOutOfTheMirrorUploadNothingFromOutside) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);

    WriteHostFile(world.Host("outside/secret.txt"), "secret");
    fs::create_symlink(world.Host("outside/secret.txt"), world.Host("drives/a/mobile/filelink.txt"));
    ASSERT_EQ(::mkfifo(world.Host("drives/a/mobile/pipe").c_str(), 0600), 0);

    const std::string cwd = world.Cwd();
    const std::string reports[] = {
        "x:\\..\\..\\outside\\secret.txt",
        "x:\\mobile\\..\\..\\..\\outside\\secret.txt",
        cwd + "\\drives\\a\\..\\..\\outside\\secret.txt",
        cwd + "\\drives\\..\\outside\\secret.txt",
        "x:\\mobile\\filelink.txt",
        "x:\\mobile\\pipe",  // must not hang waiting for a writer
        "x:\\mobile",        // a folder reported as a created file
    };
    for (const auto& reported : reports) {
        world.Notify(reported);
        EXPECT_FALSE(world.Main->Uploading()) << reported;
    }
    for (const auto& name :
         {"/a/secret.txt", "/a/mobile/filelink.txt", "/a/mobile/dirlink/secret.txt", "/a/mobile/pipe", "/a/mobile"})
        EXPECT_EQ(PhoneFile(phone, name), std::nullopt) << name;
    EXPECT_EQ(phone.FsacRequests(0x0002), 0) << "not one block of data went to the phone";
    EXPECT_EQ(ReadHostFile(world.Host("outside/secret.txt")), std::string("secret"));
}

// A file hard-linked into the mirror shares its mode with its name outside:
// the teardown keeps the mirror's name (it never reached the phone) and
// leaves the mode alone.
TEST(HostileMirror, AHardLinkedFileKeepsItsModeOutsideTheMirror) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/moon.jpg", 5}}));
    world.Process();
    WriteHostFile(world.Host("outside/hard.txt"), "hard");
    fs::permissions(world.Host("outside/hard.txt"), fs::perms::owner_read);
    fs::create_hard_link(world.Host("outside/hard.txt"), world.Host("drives/a/hard.txt"));
    const HostRecord before = RecordHost(world.Host("outside"));

    phone.Unplug();
    world.Process();

    EXPECT_FALSE(HostExists(world.Host("drives/a")));
    EXPECT_EQ(ReadHostFile(world.Files.ResolvePath(world.Main->KeptFolder()) + "/x/hard.txt"), std::string("hard"));
    EXPECT_EQ(RecordHost(world.Host("outside")), before);
}

// A folder on the way that is a link would lead the upload's read out of
// the mirror.
TEST(HostileMirror, AReportThroughALinkedFolderUploadsNothing) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Host("outside/secret.txt"), "secret");
    fs::create_directory_symlink(world.Host("outside"), world.Host("drives/a/mobile/dirlink"));

    world.Notify("x:\\mobile\\dirlink\\secret.txt");

    EXPECT_EQ(PhoneFile(phone, "/a/mobile/dirlink/secret.txt"), std::nullopt);
    EXPECT_EQ(phone.FsacRequests(0x0002), 0);
}

}  // namespace
}  // namespace korvane::testing
