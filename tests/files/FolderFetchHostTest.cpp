// The phone's names becoming host names through the Linux file service: a
// name that would climb, split or escape stays inside the folder being
// filled, and a link in it is never written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/FolderFetch.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/PosixFileSystem.h"
#include "tests/files/FileLayerWorld.h"
#include "tests/linux/TempFolder.h"
#include "tests/mount/FakePhoneFiles.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Pattern;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FolderFetchOnTheHost, NoPhoneNameLeadsOutOfTheFolder) {
    testing::TempFolder temp;
    const fs::path root(temp.Path());
    const fs::path top = root / "bk";
    const fs::path volume = top / "files" / "a";
    fs::create_directories(volume);
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "target") << "keep";
    fs::create_directory_symlink(root / "outside", volume / "linked");
    fs::create_symlink(root / "outside" / "target", volume / "tone.mid");

    mount::test::FakePhoneFiles phone;
    for (const char* name : {"/a/../escape.txt", "/a/x/../../../escape.txt", "/a/back\\slash.txt",
                             "/a/\x98x2E/dot.txt",    // an escape a dot would be read back from
                             "/a/\x98u2F;up.txt",     // ... a slash
                             "/a/\x98u5C;split.txt",  // ... a backslash
                             "/a/linked/f.txt", "/a/tone.mid", "/a/good/ok.txt"})
        phone.Put(name, Pattern(16, 1));

    PosixFileSystem local(nullptr);
    files::FetchOptions options;
    options.Below = {"files", "a"};
    const files::FetchResult result = files::FetchFolder(phone, "/a", local, HostToSystemPath(top.string()), options);
    ASSERT_TRUE(result.Listed);
    EXPECT_EQ(ReadAll(volume / "good" / "ok.txt").size(), 16u);
    EXPECT_EQ(ReadAll(root / "outside" / "target"), "keep");
    EXPECT_EQ(fs::read_symlink(volume / "tone.mid"), root / "outside" / "target");
    // Every file written is a plain file inside the volume's folder, one
    // level per level of the phone's name.
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        if (entry.path() == root / "outside" / "target") continue;
        ++written;
        EXPECT_EQ(path.rfind(volume.string() + "/", 0), 0u) << path;
    }
    EXPECT_EQ(written, result.Fetched);
    EXPECT_EQ(result.Fetched + result.Failed, 9);
    std::string reasons;
    for (const auto& failure : result.Failures) reasons += failure.PhonePath + ": " + failure.Reason + "\n";
    EXPECT_NE(reasons.find("linked is a symbolic link"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("tone.mid is a symbolic link"), std::string::npos) << reasons;
}

}  // namespace
}  // namespace korvane
