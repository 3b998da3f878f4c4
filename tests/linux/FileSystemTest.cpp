/*
 * Exercises PosixFileSystem, which takes paths with backslashes and drive letters, against real
 * files in a temporary folder. The fixture maps the letter x: to a folder of the host through
 * SymlinkDosDevices. A test then acts through one side and checks through the other: it writes via
 * FFiles and reads the host file, or prepares host files, links and modes and asks FFiles about
 * them. The later tests follow pending files, which are written under a temporary name and take
 * their own name at Commit, through commit, abandonment, a killed process and a second writer.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "TempFolder.h"
#include "platform/Cp1251.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"

namespace korvane {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Fixture with drive x: standing for FMirror, so "x:\\f.txt" and FMirror + "/f.txt" name the same
// file. FOutside is a path beside the drive that is not created here; a test that needs it makes
// it a file or a folder itself.
class FileSystemTest : public ::testing::Test {
protected:
    // The "drives" folder has to come first, because mkdir creates one level and FMirror lies
    // inside it. The letter is defined last, once its folder exists.
    void SetUp() override {
        ::mkdir((FTemp / "drives").c_str(), 0755);
        ::mkdir(FMirror.c_str(), 0755);
        // An ASSERT, since without the letter every x: path in the tests would fail for a reason
        // that has nothing to do with the test.
        ASSERT_TRUE(FDos.DefineDosDeviceA(0, "x:", HostToSystemPath(FMirror) + "\\"));
    }
    // Runs a whole search and gathers its entries in the order they are found. An empty result can
    // also mean that the search did not start.
    std::vector<FindEntry> List(const std::string& pattern, std::uint32_t mask = 63) {
        std::vector<FindEntry> entries;
        FindEntry entry;
        auto search = FFiles.FindFirstFileA(pattern, mask, entry);
        if (!search) return entries;
        // FindFirstFileA has already filled the first entry, so it is stored before the next one
        // is asked for.
        do entries.push_back(entry);
        while (search->FindNextFileA(entry));
        return entries;
    }
    std::uint32_t AttributesOf(const std::vector<FindEntry>& entries, const std::string& name) {
        for (const FindEntry& e : entries)
            if (e.Name == name) return e.Attributes;
        // A value with all bits set equals none of the attribute combinations expected here, so a
        // name missing from the listing fails the comparison instead of passing as "no
        // attributes".
        return 0xFFFFFFFF;
    }

    // The order of these members matters: the paths are built from FTemp and FFiles gets the
    // address of FDos. Destruction runs backwards, so the file system goes before the drive table,
    // and the table before the folder that holds its links.
    TempFolder FTemp;
    std::string FMirror = FTemp / "drives/a";
    std::string FOutside = FTemp / "outside";
    SymlinkDosDevices FDos{FTemp / "dos"};
    PosixFileSystem FFiles{&FDos};
};

TEST_F(FileSystemTest, PlaceholderZerosBecomeAHole) {
    // 10 MiB, far above the 1 MiB of disk blocks allowed below, so zeros that were really written
    // out could not pass.
    constexpr std::uint64_t kZeros = 10 * 1024 * 1024;
    const std::string head = "x:\\big.bin";
    auto file = FFiles.CreateForWrite("x:\\big.bin");
    file->Write(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    file->WriteZeros(kZeros);
    const std::uint8_t crlf[] = {13, 10};
    file->Write(crlf);
    file->Close();

    struct stat st {};
    ASSERT_EQ(::stat((FMirror + "/big.bin").c_str(), &st), 0);
    // The head is 10 bytes long, so the size is 10 + 10485760 + 2 = 10485772.
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), head.size() + kZeros + 2);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. The
    // temporary folder must be on a file system that supports holes, or this check fails.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1024u * 1024u);
    const std::string content = ReadFile(FMirror + "/big.bin");
    EXPECT_EQ(content.substr(0, head.size()), head);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    // The first byte after the head that is not zero must be the CR, two before the end. That
    // proves the whole gap reads as zeros and that the CR LF landed right behind it.
    EXPECT_EQ(content.find_first_not_of('\0', head.size()), content.size() - 2);
}

TEST_F(FileSystemTest, TrailingZerosStillGiveTheFullSize) {
    auto file = FFiles.CreateForWrite("x:\\tail.bin");
    file->WriteZeros(5000);
    file->Close();
    // Moving the file position past the end does not lengthen a file by itself. With no write
    // after the zeros, the 5000 bytes appear only if the size is set by the time Close returns.
    EXPECT_EQ(ReadFile(FMirror + "/tail.bin"), std::string(5000, '\0'));
}

TEST_F(FileSystemTest, WritingNeverFollowsALinkAndFailsWithTheSystemText) {
    WriteFile(FOutside, "keep");
    ASSERT_EQ(::symlink(FOutside.c_str(), (FMirror + "/link").c_str()), 0);
    // The refusal must come before anything is truncated, as the next line shows: the link's
    // target still holds its text.
    EXPECT_THROW(FFiles.CreateForWrite("x:\\link"), FileError);
    EXPECT_EQ(ReadFile(FOutside), "keep");
    try {
        FFiles.CreateForWrite("x:\\no\\such\\folder\\f.txt");
        // Reached only if the call did not throw; without it a missing error would go unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_THROW(FFiles.CreateForWrite("q:\\f.txt"), FileError);  // an undefined letter
}

TEST_F(FileSystemTest, SearchReportsAttributesTheSystemWay) {
    ::mkdir((FMirror + "/folder").c_str(), 0755);
    // The six entries made directly in the drive's folder cover a folder, a writable file, a
    // read-only one, and links to a folder, to a file and to nothing. The "sub" folder made last
    // lies one level deeper and must not show in the listing of the root.
    WriteFile(FMirror + "/file.txt", "x");
    WriteFile(FMirror + "/locked.txt", "x");
    ::chmod((FMirror + "/locked.txt").c_str(), 0444);
    ::mkdir(FOutside.c_str(), 0755);
    ASSERT_EQ(::symlink(FOutside.c_str(), (FMirror + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((FMirror + "/file.txt").c_str(), (FMirror + "/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((FTemp / "missing").c_str(), (FMirror + "/dangling").c_str()), 0);
    ::mkdir((FMirror + "/folder/sub").c_str(), 0755);

    const std::vector<FindEntry> root = List("x:\\*.*");
    EXPECT_EQ(root.size(), 6u);  // a drive's root lists no "." and ".."
    EXPECT_EQ(AttributesOf(root, "folder"), kFileAttributeDirectory);
    EXPECT_EQ(AttributesOf(root, "file.txt"), kFileAttributeArchive);
    // The read-only bit comes from the mode 0444 set above, which has no write permission for the
    // owner.
    EXPECT_EQ(AttributesOf(root, "locked.txt"), kFileAttributeArchive | kFileAttributeReadOnly);
    // A link carries the reparse point bit together with the kind of its target, so a caller can
    // tell a link to a folder from a real folder.
    EXPECT_EQ(AttributesOf(root, "dirlink"), kFileAttributeReparsePoint | kFileAttributeDirectory);
    EXPECT_EQ(AttributesOf(root, "filelink"), kFileAttributeReparsePoint | kFileAttributeArchive);
    // With no target to ask about, a dangling link is listed as a file and does not drop out of
    // the search.
    EXPECT_EQ(AttributesOf(root, "dangling"), kFileAttributeReparsePoint | kFileAttributeArchive);

    // The folder is addressed by its full path without a drive letter. It is no drive root, so "."
    // and ".." are listed, and they come first.
    const std::vector<FindEntry> inner = List(HostToSystemPath(FMirror + "/folder") + "\\*.*");
    ASSERT_EQ(inner.size(), 3u);
    EXPECT_EQ(inner[0].Name, ".");
    EXPECT_EQ(inner[1].Name, "..");
    EXPECT_EQ(inner[2].Name, "sub");

    // Folders are left out unless the mask asks for them; the name pattern is case-insensitive.
    const std::vector<FindEntry> files = List("x:\\*.TXT", kFileAttributeArchive | kFileAttributeReadOnly);
    // Only file.txt and locked.txt end in .txt.
    EXPECT_EQ(files.size(), 2u);
    FindEntry none;
    // A search that cannot start gives a null result, which is what List relies on.
    EXPECT_FALSE(FFiles.FindFirstFileA("x:\\nothing\\*.*", 63, none));
}

TEST(Wildcards, MatchLikeTheSystemSearch) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // "*.*" matches a name without a dot too, while "?" needs a character to stand for, so "sun?"
    // does not match "sun". In the last case the bytes C0 C1 are capital letters of code page 1251
    // and E0 E1 their small forms, so ignoring case has to work beyond ASCII.
    const Case cases[] = {
        {"sun.jpg", "*.*", true},
        {"README", "*.*", true},
        {"a.b.c", "*.c", true},
        {"sun.jpg", "S?N.*", true},
        {"sun.jpg", "*.png", false},
        {"sun", "sun?", false},
        {"\xC0\xC1.txt", "\xE0\xE1.*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST_F(FileSystemTest, DeletingALinkLeavesItsTargetAlone) {
    ::mkdir(FOutside.c_str(), 0755);
    // The file behind both links shows whether a call acted on a link or went through it.
    WriteFile(FOutside + "/precious.txt", "keep");
    ASSERT_EQ(::symlink(FOutside.c_str(), (FMirror + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((FOutside + "/precious.txt").c_str(), (FMirror + "/filelink").c_str()), 0);

    // What a recursive delete does with an entry that is no plain folder.
    EXPECT_TRUE(FFiles.SetFileAttributesA("x:\\dirlink", kFileAttributeArchive));
    // A link to a folder is removed as a file is, although DeleteFileA refuses a real folder in
    // FoldersAndAttributes.
    EXPECT_TRUE(FFiles.DeleteFileA("x:\\dirlink"));
    // Setting read-only on the link must not reach the target: a chmod that followed the link
    // would take the write permission from precious.txt. The S_IWUSR check below would show it.
    EXPECT_TRUE(FFiles.SetFileAttributesA("x:\\filelink", kFileAttributeReadOnly));
    EXPECT_TRUE(FFiles.DeleteFileA("x:\\filelink"));
    EXPECT_EQ(ReadFile(FOutside + "/precious.txt"), "keep");
    struct stat st {};
    ASSERT_EQ(::stat((FOutside + "/precious.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    ASSERT_EQ(::symlink(FOutside.c_str(), (FMirror + "/dirlink2").c_str()), 0);
    // RemoveDirectoryA takes a link to a folder as well. It removes the link even though the
    // folder behind it is not empty.
    EXPECT_TRUE(FFiles.RemoveDirectoryA("x:\\dirlink2"));
    EXPECT_EQ(::access((FOutside + "/precious.txt").c_str(), F_OK), 0);
}

TEST_F(FileSystemTest, FoldersAndAttributes) {
    // A trailing backslash is accepted.
    EXPECT_TRUE(FFiles.CreateDirectoryA("x:\\one\\"));
    EXPECT_FALSE(FFiles.CreateDirectoryA("x:\\one"));         // exists
    EXPECT_FALSE(FFiles.CreateDirectoryA("x:\\two\\three"));  // one level only
    EXPECT_TRUE(FFiles.ForceDirectories("x:\\two\\three\\four"));
    // Unlike CreateDirectoryA, ForceDirectories succeeds when the folder is already there.
    EXPECT_TRUE(FFiles.ForceDirectories("x:\\two\\three\\four"));
    EXPECT_EQ(FFiles.GetFileAttributesA("x:\\two\\three\\four"), kFileAttributeDirectory);
    // A real folder is refused here and needs RemoveDirectoryA.
    EXPECT_FALSE(FFiles.DeleteFileA("x:\\one"));
    EXPECT_FALSE(FFiles.RemoveDirectoryA("x:\\two"));  // not empty
    EXPECT_TRUE(FFiles.RemoveDirectoryA("x:\\one"));

    WriteFile(FMirror + "/f.txt", "x");
    // The call succeeds with the hidden bit, but the bit is not kept: the next line reads back
    // archive and read-only alone.
    EXPECT_TRUE(FFiles.SetFileAttributesA("x:\\f.txt", kFileAttributeReadOnly | kFileAttributeHidden));
    EXPECT_EQ(FFiles.GetFileAttributesA("x:\\f.txt"), kFileAttributeArchive | kFileAttributeReadOnly);
    // Attributes without the read-only bit make the file writable again.
    EXPECT_TRUE(FFiles.SetFileAttributesA("x:\\f.txt", kFileAttributeArchive));
    EXPECT_EQ(FFiles.GetFileAttributesA("x:\\f.txt"), kFileAttributeArchive);
    // A missing file gives an empty result, not an attribute value.
    EXPECT_FALSE(FFiles.GetFileAttributesA("x:\\gone.txt"));
}

TEST_F(FileSystemTest, AGoneDriveFolderIsNotMadeAgain) {
    ASSERT_EQ(::rmdir(FMirror.c_str()), 0);
    // Intermediate folders are made only below the drive's own folder. If that folder is gone, for
    // instance because its medium is, the call must fail and not build a new tree in its place.
    EXPECT_FALSE(FFiles.ForceDirectories("x:\\mobile\\picture"));
    EXPECT_EQ(::access(FMirror.c_str(), F_OK), -1);
}

TEST_F(FileSystemTest, UnsharedReadOpensOnlyAPlainFileNoOneElseHolds) {
    WriteFile(FMirror + "/new.jpg", "12345");
    {
        auto stream = FFiles.OpenReadUnshared("x:\\new.jpg");
        EXPECT_EQ(stream->Size(), 5);
        std::uint8_t buffer[8];
        // The buffer is larger than the file: the first read gives the 5 bytes there are, the next
        // gives 0 for the end.
        EXPECT_EQ(stream->Read(buffer), 5u);
        EXPECT_EQ(stream->Read(buffer), 0u);
        // The first stream is still alive, so a second open is refused, even within the same
        // process.
        EXPECT_THROW(FFiles.OpenReadUnshared("x:\\new.jpg"), FileError);
    }
    // The stream above ended with its block, and its hold on the file ended with it.
    EXPECT_NO_THROW(FFiles.OpenReadUnshared("x:\\new.jpg"));

    try {
        FFiles.OpenReadUnshared("x:\\missing.jpg");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        // The whole message is compared: the path as the caller gave it, in quotes, then the
        // system's text for the error.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"x:\\missing.jpg\". No such file or directory");
    }
    ASSERT_EQ(::symlink((FMirror + "/new.jpg").c_str(), (FMirror + "/link.jpg").c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here. The open
    // must therefore refuse it without blocking, or the test would hang.
    ASSERT_EQ(::mkfifo((FMirror + "/pipe").c_str(), 0600), 0);
    ::mkdir((FMirror + "/dir").c_str(), 0755);
    for (const char* path : {"x:\\link.jpg", "x:\\pipe", "x:\\dir"})
        EXPECT_THROW(FFiles.OpenReadUnshared(path), FileError) << path;
}

// Everything in a folder, names sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    // Names are returned as the host stores them, in UTF-8. A folder that cannot be opened gives
    // the same empty list as an empty one. readdir promises no order, so sorting is what makes
    // comparison with a fixed list possible.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileSystemTest, APendingFileShowsUnderItsNameOnlyOnceCommitted) {
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    {
        auto pending = FFiles.CreatePendingFile("x:\\song.mp3", false);
        pending->Write(bytes);
        // An ASSERT, because the next line reads element 0.
        ASSERT_EQ(NamesIn(FMirror).size(), 1u);
        EXPECT_EQ(NamesIn(FMirror)[0].rfind(".song.mp3.", 0), 0u) << "a hidden name beside the target";
        pending->Commit();
    }
    EXPECT_EQ(ReadFile(FMirror + "/song.mp3"), "abc");
    EXPECT_EQ(NamesIn(FMirror), std::vector<std::string>{"song.mp3"});

    // Abandoned: nothing stays, and an existing file of the name is untouched.
    for (const bool replace : {false, true}) {
        // Without replace the name must be a free one, as song.mp3 exists by now and would be
        // refused at creation. With replace the existing song.mp3 is the target. In both cases the
        // object is destroyed without a Commit.
        auto pending = FFiles.CreatePendingFile(replace ? "x:\\song.mp3" : "x:\\other.mp3", replace);
        pending->Write(bytes);
    }
    EXPECT_EQ(NamesIn(FMirror), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(ReadFile(FMirror + "/song.mp3"), "abc");
}

TEST_F(FileSystemTest, APendingFileNeverReplacesUnlessAsked) {
    WriteFile(FMirror + "/old.txt", "old");
    // An existing target is refused at creation already, before any data is written.
    EXPECT_THROW(FFiles.CreatePendingFile("x:\\old.txt", false), FileError);
    ::mkdir((FMirror + "/folder").c_str(), 0755);
    EXPECT_THROW(FFiles.CreatePendingFile("x:\\folder", true), FileError) << "a folder is never replaced";
    EXPECT_THROW(FFiles.CreatePendingFile("x:\\missing\\f.txt", false), FileError) << "no such folder";

    // The name is taken while the download runs: the commit fails and the newcomer stays.
    auto pending = FFiles.CreatePendingFile("x:\\late.txt", false);
    pending->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
    WriteFile(FMirror + "/late.txt", "theirs");
    // The name was free when the file was created, so the check has to be made again at Commit.
    EXPECT_THROW(pending->Commit(), FileError);
    // Destroys the uncommitted file, which removes its temporary; the list of names at the end of
    // the test relies on it.
    pending.reset();
    EXPECT_EQ(ReadFile(FMirror + "/late.txt"), "theirs");

    auto replacing = FFiles.CreatePendingFile("x:\\old.txt", true);
    replacing->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
    replacing->Commit();
    EXPECT_EQ(ReadFile(FMirror + "/old.txt"), "new");
    EXPECT_EQ(NamesIn(FMirror), (std::vector<std::string>{"folder", "late.txt", "old.txt"}));
}

// A download killed mid-file (SIGKILL: no destructor runs) leaves its
// temporary; the names beside the target afterwards.
std::vector<std::string> AfterAKilledDownload(PosixFileSystem& files, const std::string& path,
                                              const std::string& folder) {
    // The child gets a copy of the file system object and dies in the middle of a write. The
    // parent only waits and looks at the folder.
    const pid_t child = ::fork();
    if (child == 0) {
        // Whatever happens, the child must not return into the test framework, where it would run
        // the remaining tests a second time. An exception is swallowed, and _exit ends the process
        // without running exit handlers.
        try {
            auto pending = files.CreatePendingFile(path, false);
            pending->Write(std::vector<std::uint8_t>{'h', 'a', 'l', 'f'});
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The names are read after waitpid, when the child is gone and the system has closed its
    // files.
    return NamesIn(folder);
}

TEST_F(FileSystemTest, TheNextPendingFileOfATargetRemovesTheTemporaryAKilledRunLeft) {
    EXPECT_EQ(AfterAKilledDownload(FFiles, "x:\\song.mp3", FMirror), std::vector<std::string>{".song.mp3.korvane-part"})
        << "the temporary's name follows from the target's";
    // Names near the temporary's belong to others and stay.
    const std::vector<std::string> others{".other.mp3.korvane-part", ".song.mp3.part", ".song.mp3.korvane-part~",
                                          "song.mp3.korvane-part"};
    // None of these four is exactly ".song.mp3.korvane-part", so a cleanup that went by a prefix,
    // a suffix or a pattern would hit at least one of them.
    for (const std::string& name : others) WriteFile(FMirror + "/" + name, "theirs");
    auto pending = FFiles.CreatePendingFile("x:\\song.mp3", false);
    pending->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
    pending->Commit();
    // The expected names are the four foreign files and the committed target; the leftover
    // temporary is gone.
    std::vector<std::string> expected = others;
    expected.push_back("song.mp3");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(FMirror), expected);
    EXPECT_EQ(ReadFile(FMirror + "/song.mp3"), "new");
    for (const std::string& name : others) EXPECT_EQ(ReadFile(FMirror + "/" + name), "theirs") << name;

    // A name too long to take the marks: the same temporary again, found and removed.
    const std::string longName = "x" + std::string(120, '\xE0') + ".mp3";
    ::mkdir((FMirror + "/long").c_str(), 0755);
    // The name has 125 characters. In UTF-8 each of the 120 letters takes two bytes, which gives 1
    // + 240 + 4 = 245 bytes and fits the usual limit of 255. With the leading dot and
    // ".korvane-part" it would be 259, so the temporary needs a shorter name, and that name must
    // come out the same each time for the leftover to be found.
    const std::vector<std::string> left = AfterAKilledDownload(FFiles, "x:\\long\\" + longName, FMirror + "/long");
    ASSERT_EQ(left.size(), 1u);
    auto again = FFiles.CreatePendingFile("x:\\long\\" + longName, false);
    EXPECT_EQ(NamesIn(FMirror + "/long"), left) << "one temporary, of the same name";
    again->Commit();
    EXPECT_EQ(NamesIn(FMirror + "/long"), std::vector<std::string>{Cp1251ToUtf8(longName)});
}

TEST_F(FileSystemTest, OnlyAnUnheldRegularFileCountsAsALeftoverTemporary) {
    WriteFile(FOutside, "outside");
    // A link and a folder sit exactly where the temporaries of link.txt and folder.txt would go.
    // Neither is a leftover, so creation fails and both stay.
    ASSERT_EQ(::symlink(FOutside.c_str(), (FMirror + "/.link.txt.korvane-part").c_str()), 0);
    ASSERT_EQ(::mkdir((FMirror + "/.folder.txt.korvane-part").c_str(), 0755), 0);
    EXPECT_THROW(FFiles.CreatePendingFile("x:\\link.txt", false), FileError);
    EXPECT_THROW(FFiles.CreatePendingFile("x:\\folder.txt", false), FileError);
    // Reading through the link shows that it still exists and still leads to the outside file; the
    // next line shows that the file itself was not written.
    EXPECT_EQ(ReadFile(FMirror + "/.link.txt.korvane-part"), "outside");
    EXPECT_EQ(ReadFile(FOutside), "outside");

    // A download of the same target still running keeps its temporary.
    auto running = FFiles.CreatePendingFile("x:\\busy.txt", false);
    running->Write(std::vector<std::uint8_t>{'o', 'n', 'e'});
    try {
        // Asking to replace makes no difference: it concerns the finished target, not a temporary
        // that is in use.
        FFiles.CreatePendingFile("x:\\busy.txt", true);
        ADD_FAILURE() << "a second download of a target in progress";
    } catch (const FileError& error) {
        // The reason tells a target in progress apart from other failures, such as a name already
        // taken.
        EXPECT_EQ(error.Reason(), std::strerror(EBUSY));
    }
    // The refused attempt must not have disturbed the first one, which still commits its own
    // bytes.
    running->Commit();
    EXPECT_EQ(ReadFile(FMirror + "/busy.txt"), "one");
    EXPECT_EQ(NamesIn(FMirror),
              (std::vector<std::string>{".folder.txt.korvane-part", ".link.txt.korvane-part", "busy.txt"}));
}

TEST_F(FileSystemTest, CurrentDirectoryIsGivenInSystemForm) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(FFiles.GetCurrentDirectoryA(), HostToSystemPath(cwd));
    // The system form without a letter leads back to the same host path, and the trailing
    // backslash is dropped.
    EXPECT_EQ(FFiles.ResolvePath(FFiles.GetCurrentDirectoryA() + "\\drives\\a\\"), std::string(cwd) + "/drives/a");
}

}  // namespace
}  // namespace korvane
