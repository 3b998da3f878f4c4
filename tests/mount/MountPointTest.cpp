// Where korvane-mount mounts: the default folder made as per-user runtime
// folders are made (every level the user's own, the first private, no
// symbolic link followed), and the checks of a mount point before the mount.
// The dead mount left by a killed run needs the kernel: MountProcessTest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "mount/linux/MountPoint.h"

namespace korvane::mount {
namespace {

namespace fs = std::filesystem;

class MountPointFolders : public ::testing::Test {
protected:
    fs::path FBase;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-mount-point-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FBase = pattern;
    }
    void TearDown() override { fs::remove_all(FBase); }

    OwnFolder Folder() const { return {FBase.string(), {"korvane-1000", "korvane", "phone"}}; }
    static mode_t ModeOf(const fs::path& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST(MountPointDefault, IsInTheRuntimeFolderElseAPrivateFolderInTmp) {
    EXPECT_EQ(DefaultMountPoint("/run/user/1000", 1000).Path(), "/run/user/1000/korvane/phone");
    EXPECT_EQ(DefaultMountPoint(nullptr, 1000).Path(), "/tmp/korvane-1000/korvane/phone");
    EXPECT_EQ(DefaultMountPoint("", 1000).Path(), "/tmp/korvane-1000/korvane/phone");
    // A relative runtime folder is no runtime folder.
    EXPECT_EQ(DefaultMountPoint("run/user", 1000).Path(), "/tmp/korvane-1000/korvane/phone");
}

TEST_F(MountPointFolders, AreMadePrivateAndOwnedAndFoundAgain) {
    std::string error;
    ASSERT_TRUE(MakeOwnFolder(Folder(), getuid(), error)) << error;
    EXPECT_TRUE(fs::is_directory(Folder().Path()));
    EXPECT_EQ(ModeOf(FBase / "korvane-1000"), 0700u);
    struct stat st {};
    ASSERT_EQ(lstat(Folder().Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());

    // Found again as it is; a first level opened up since is made private again.
    ASSERT_EQ(chmod((FBase / "korvane-1000").c_str(), 0755), 0);
    ASSERT_TRUE(MakeOwnFolder(Folder(), getuid(), error)) << error;
    EXPECT_EQ(ModeOf(FBase / "korvane-1000"), 0700u);
}

TEST_F(MountPointFolders, ALevelThatIsALinkAFileOrAnotherUsersIsRefused) {
    const fs::path elsewhere = FBase / "elsewhere";
    struct Case {
        const char* What;
        std::function<void(const fs::path& level)> Make;
        const char* Said;
    };
    std::vector<Case> cases{
        {"a link to a folder", [&](const fs::path& level) { fs::create_directory_symlink(elsewhere, level); },
         "is a symbolic link"},
        {"a file", [](const fs::path& level) { std::ofstream(level) << "x"; }, "is not a folder"},
    };
    // Only root can give a folder to another user.
    if (geteuid() == 0)
        cases.push_back({"another user's folder",
                         [](const fs::path& level) {
                             fs::create_directory(level);
                             ASSERT_EQ(chown(level.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user"});
    for (const auto& c : cases) {
        for (std::size_t depth = 0; depth < 2; ++depth) {
            SCOPED_TRACE(std::string(c.What) + " at level " + std::to_string(depth));
            fs::remove_all(FBase / "korvane-1000");
            fs::remove_all(elsewhere);
            fs::create_directory(elsewhere);
            fs::path level = FBase;
            for (std::size_t i = 0; i < depth; ++i) {
                level /= Folder().Levels[i];
                fs::create_directory(level);
                fs::permissions(level, fs::perms::owner_all);
            }
            level /= Folder().Levels[depth];
            c.Make(level);
            std::string error;
            EXPECT_FALSE(MakeOwnFolder(Folder(), getuid(), error));
            EXPECT_NE(error.find(level.string() + " " + c.Said), std::string::npos) << error;
            // Nothing was made through the link.
            EXPECT_TRUE(fs::is_empty(elsewhere));
        }
    }
}

TEST_F(MountPointFolders, AMountPointMustBeAnEmptyFolder) {
    std::string error;
    const fs::path point = FBase / "point";
    EXPECT_FALSE(CheckMountPoint(point.string(), error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    std::ofstream(point) << "x";
    EXPECT_FALSE(CheckMountPoint(point.string(), error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    fs::remove(point);
    fs::create_directory(point);
    EXPECT_TRUE(CheckMountPoint(point.string(), error)) << error;
    std::ofstream(point / ".hidden") << "x";
    EXPECT_FALSE(CheckMountPoint(point.string(), error));
    EXPECT_NE(error.find(point.string() + " is not empty"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvane::mount
