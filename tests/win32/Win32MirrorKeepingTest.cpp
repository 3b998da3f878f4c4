// What the mirror's upload and teardown ask of the Windows file service: a
// file's identity (kept by a rename, changed by a write), the volume it lies
// on, an exact entry test, and a move that never replaces.
#include <gtest/gtest.h>
#include <windows.h>

#include "Win32TestSupport.h"
#include "platform/win32/Win32FileSystem.h"

namespace korvane {
namespace {

using test::Ansi;
using test::ScratchFolder;

void Write(Win32FileSystem& files, const std::string& path, const std::string& content) {
    auto out = files.CreateForWrite(path);
    out->Write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    out->Close();
}

TEST(Win32MirrorKeeping, AnIdentityFollowsARenameAndChangesWithAWrite) {
    ScratchFolder dir;
    Win32FileSystem files;
    const std::string first = dir.Path() + "\\" + Ansi("заглушка.jpg");
    const std::string second = dir.Path() + "\\" + Ansi("переименована.jpg");
    Write(files, first, "x:\\f\r\n");
    const auto written = files.GetFileIdentity(first);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->Size, 6u);
    EXPECT_FALSE(files.GetFileIdentity(dir.Path()).has_value()) << "a folder has none";
    EXPECT_FALSE(files.GetFileIdentity(dir.Path() + "\\missing").has_value());

    ASSERT_TRUE(files.MoveFileA(first, second));
    EXPECT_EQ(files.GetFileIdentity(second), written);
    ::Sleep(20);
    Write(files, second, "the user's own bytes");
    EXPECT_NE(files.GetFileIdentity(second), written);
    EXPECT_EQ(files.GetMountId(second), files.GetMountId(dir.Path()));
}

TEST(Win32MirrorKeeping, AMoveNeverReplacesAndTakesNoFolder) {
    ScratchFolder dir;
    Win32FileSystem files;
    const std::string mine = dir.Path() + "\\" + Ansi("мой.txt");
    const std::string there = dir.Path() + "\\" + Ansi("там.txt");
    Write(files, mine, "mine");
    Write(files, there, "there");
    EXPECT_FALSE(files.MoveFileA(mine, there));
    EXPECT_TRUE(files.GetFileAttributesA(mine).has_value());

    const std::string folder = dir.Path() + "\\" + Ansi("папка");
    ASSERT_TRUE(files.CreateDirectoryA(folder));
    EXPECT_FALSE(files.MoveFileA(folder, dir.Path() + "\\moved"));
    EXPECT_TRUE(files.MoveFileA(mine, folder + "\\" + Ansi("мой.txt")));
    EXPECT_FALSE(files.GetFileAttributesA(mine).has_value());
}

TEST(Win32MirrorKeeping, AnEntryIsFoundByItsWholeNameOnly) {
    ScratchFolder dir;
    Win32FileSystem files;
    ASSERT_TRUE(files.ForceDirectories(dir.Path() + "\\sub"));
    Write(files, dir.Path() + "\\sub\\b.jpg", "b");
    EXPECT_TRUE(files.HasEntry(dir.Path(), "sub"));
    EXPECT_TRUE(files.HasEntry(dir.Path() + "\\sub", "b.jpg"));
    // A Windows name never holds a separator: "sub\b.jpg" is no entry of the folder.
    EXPECT_FALSE(files.HasEntry(dir.Path(), "sub\\b.jpg"));
    EXPECT_FALSE(files.HasEntry(dir.Path(), "missing"));
}

}  // namespace
}  // namespace korvane
