#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "TempFolder.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/SymlinkDosDevices.h"

namespace korvane {
namespace {

using testing::TempFolder;
using testing::WriteFile;

constexpr std::uint32_t kMsg = kWmShellNotify;
// Every bit except the sign bit, as the event mask is a signed 32-bit number.
constexpr std::int32_t kAllEvents = 0x7FFFFFFF;

// One notification in a form that can be compared. Path2 stays empty unless the event names two
// paths, as a rename does. The ordering has no meaning of its own; it lets notices be put in a
// std::set when their order of arrival is not fixed.
struct Notice {
    std::uint32_t Event = 0;
    std::string Path1;
    std::string Path2;
    friend bool operator==(const Notice&, const Notice&) = default;
    friend bool operator<(const Notice& a, const Notice& b) {
        return std::tie(a.Event, a.Path1, a.Path2) < std::tie(b.Event, b.Path1, b.Path2);
    }
};

// GoogleTest finds this function by its name and the argument's namespace, and uses it to show
// notices in failure messages.
void PrintTo(const Notice& n, std::ostream* os) {
    *os << "{0x" << std::hex << n.Event << ", " << n.Path1 << ", " << n.Path2 << "}";
}

// The steady clock does not jump when the system time is set, so the deadlines in Take hold.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ShellNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(FWatched.c_str(), 0755);
        ::mkdir(FOutside.c_str(), 0755);
        // Everything posted to this window goes through Collect while ProcessMessages runs.
        FWindow = FWindows.AllocateHWnd([this](Message& m) { Collect(m); });
    }

    void Collect(const Message& m) {
        if (m.Msg != kMsg) return;
        // WParam carries the address of two item id lists and LParam the event bits. The second
        // list is null for events with a single path. The paths are taken out here, while the
        // message is being handled.
        const auto* pair = reinterpret_cast<const ItemIdList*>(m.WParam);
        Notice n;
        n.Event = static_cast<std::uint32_t>(m.LParam);
        EXPECT_TRUE(FShell->SHGetPathFromIDListA(pair[0], n.Path1));
        if (pair[1] != nullptr) {
            EXPECT_TRUE(FShell->SHGetPathFromIDListA(pair[1], n.Path2));
        }
        FNotices.push_back(n);
    }

    // Registers one folder for the test window, by default for all events. The id list is freed as
    // soon as the registration returns, so the watcher must not need it later. The checks are
    // EXPECTs because the function returns a value, which an ASSERT does not allow.
    std::uint32_t Register(const std::string& folder, std::int32_t events = kAllEvents) {
        const PidlResult pidl = FShell->SHILCreateFromPath(folder);
        EXPECT_EQ(pidl.error, 0u) << folder;
        const std::uint32_t id = FShell->SHChangeNotifyRegister(FWindow, kShcnrfInterruptLevel | kShcnrfShellLevel,
                                                                events, kMsg, {{pidl.pidl, true}});
        FShell->ILFree(pidl.pidl);
        EXPECT_NE(id, 0u);
        return id;
    }

    // Lets events arrive until `count` notices are in (at most 5 s), then
    // for a further quiet while, so that a doubled notice would show.
    std::vector<Notice> Take(std::size_t count, int quietMs = 250) {
        // With a count of 0 the first loop ends at once and only the quiet time passes, which is
        // how tests show that nothing is reported. If the deadline runs out, the shorter list
        // fails the caller's comparison.
        const std::int64_t deadline = NowMs() + 5000;
        while (FNotices.size() < count && NowMs() < deadline) Poll(20);
        const std::int64_t quietEnd = NowMs() + quietMs;
        while (NowMs() < quietEnd) Poll(10);
        // Empties the collection, so each step of a test sees only its own notices.
        return std::exchange(FNotices, {});
    }

    // Waiting on the source makes the watcher post its messages; processing them brings them to
    // Collect. Both halves are needed for a notice to appear.
    void Poll(int ms) {
        const EventSource sources[] = {FShell->Source()};
        PollEventSources(sources, ms);
        FWindows.ProcessMessages();
    }

    std::string Sys(const std::string& host) const { return HostToSystemPath(host); }
    std::string W(const std::string& name) const { return FWatched + "/" + name; }

    // FShell refers to FWindows and is declared after it, so it is destroyed first. Tests that
    // need other settings replace FShell before they register; the window belongs to FWindows and
    // stays valid.
    TempFolder FTemp;
    std::string FWatched = FTemp / "w";
    std::string FOutside = FTemp / "out";
    QueuedMessageWindows FWindows;
    std::unique_ptr<InotifyShellNotifications> FShell =
        std::make_unique<InotifyShellNotifications>(FWindows, nullptr, 50);
    WindowHandle FWindow = 0;
    std::vector<Notice> FNotices;
};

TEST_F(ShellNotificationsTest, ACreatedFileIsReportedOnceItIsClosedAndQuiet) {
    Register(Sys(FWatched));
    const int fd = ::open(W("new.jpg").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_EQ(Take(0), std::vector<Notice>{});  // still open: not complete
    ASSERT_EQ(::write(fd, "def", 3), 3);
    ::close(fd);
    // Two writes with a pause between them still give one notice, and it comes after the close.
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, Sys(W("new.jpg")), ""}}));
}

TEST_F(ShellNotificationsTest, WhatArrivesInANewFolderBeforeItIsWatchedIsReported) {
    Register(Sys(FWatched));
    // No events are read in between: the folders are watched only after their contents exist.
    ::mkdir(W("sub").c_str(), 0755);
    ::mkdir(W("sub/deeper").c_str(), 0755);
    WriteFile(W("sub/a.txt"), "a");
    WriteFile(W("sub/deeper/b.txt"), "b");
    // Four notices: two folders and two files. Only the first place is fixed, as "sub" must be
    // known before anything in it can be found. The other three may come in any order and are
    // compared as a set.
    const std::vector<Notice> notices = Take(4);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], (Notice{kShcneMkDir, Sys(W("sub")), ""}));
    const std::set<Notice> rest(notices.begin() + 1, notices.end());
    EXPECT_EQ(rest, (std::set<Notice>{{kShcneMkDir, Sys(W("sub/deeper")), ""},
                                      {kShcneCreate, Sys(W("sub/a.txt")), ""},
                                      {kShcneCreate, Sys(W("sub/deeper/b.txt")), ""}}));

    // A file made later, deep inside, shows that the scan also left watches on the new folders and
    // did not merely list them.
    WriteFile(W("sub/deeper/later.txt"), "c");
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, Sys(W("sub/deeper/later.txt")), ""}}));
}

TEST_F(ShellNotificationsTest, AFileStillBeingWrittenWhenItsFolderIsScannedWaitsForItsClose) {
    FShell = std::make_unique<InotifyShellNotifications>(FWindows, nullptr, 2000);
    Register(Sys(FWatched));
    ::mkdir(W("sub").c_str(), 0755);
    const int fd = ::open(W("sub/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "part", 4), 4);
    // The scan of the new folder finds big.bin, but another descriptor still has it open for
    // writing. The folder alone is reported.
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneMkDir, Sys(W("sub")), ""}}));
    ASSERT_EQ(::write(fd, "more", 4), 4);
    EXPECT_EQ(Take(0), std::vector<Notice>{});
    ::close(fd);
    // The create comes after the close, once, although the scan had already seen the file.
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, Sys(W("sub/big.bin")), ""}}));
}

TEST_F(ShellNotificationsTest, ChangesAreReportedWithTheSystemsEventBits) {
    // These files exist before the registration and must not be reported as new. The tree is
    // prepared outside the watched folder, to be moved in later.
    WriteFile(W("f1.txt"), "1");
    WriteFile(FOutside + "/h.txt", "h");
    ::mkdir((FOutside + "/tree").c_str(), 0755);
    WriteFile(FOutside + "/tree/t.txt", "t");
    Register(Sys(FWatched));

    const std::string photo = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg";  // "Фото.jpg" in UTF-8
    struct Step {
        const char* what;
        std::function<void()> action;
        std::vector<Notice> expected;
    };
    // The steps build on each other and must keep their order: "d" becomes "e", "e" receives g.txt
    // and later leaves, and the last step writes into it at its new place. A move across the
    // border of the watched folder shows only one of its two halves, so it is reported as a delete
    // or a create and not as a rename.
    const std::vector<Step> steps = {
        {"mkdir", [&] { ::mkdir(W("d").c_str(), 0755); }, {{kShcneMkDir, Sys(W("d")), ""}}},
        {"rename a file",
         [&] { ::rename(W("f1.txt").c_str(), W("f2.txt").c_str()); },
         {{kShcneRenameItem, Sys(W("f1.txt")), Sys(W("f2.txt"))}}},
        {"rename a folder",
         [&] { ::rename(W("d").c_str(), W("e").c_str()); },
         {{kShcneRenameFolder, Sys(W("d")), Sys(W("e"))}}},
        {"create in the renamed folder",
         [&] { WriteFile(W("e/g.txt"), "g"); },
         {{kShcneCreate, Sys(W("e/g.txt")), ""}}},
        {"a name in the code page",
         [&] { WriteFile(W(photo), "p"); },
         {{kShcneCreate, Sys(FWatched) + "\\\xD4\xEE\xF2\xEE.jpg", ""}}},
        {"delete", [&] { ::unlink(W("f2.txt").c_str()); }, {{kShcneDelete, Sys(W("f2.txt")), ""}}},
        {"move a file out",
         [&] { ::rename(W("e/g.txt").c_str(), (FOutside + "/g.txt").c_str()); },
         {{kShcneDelete, Sys(W("e/g.txt")), ""}}},
        {"move a file in",
         [&] { ::rename((FOutside + "/h.txt").c_str(), W("h.txt").c_str()); },
         {{kShcneCreate, Sys(W("h.txt")), ""}}},
        {"move a folder out",
         [&] { ::rename(W("e").c_str(), (FOutside + "/e").c_str()); },
         {{kShcneRmDir, Sys(W("e")), ""}}},
        {"move a folder in",
         [&] { ::rename((FOutside + "/tree").c_str(), W("tree").c_str()); },
         {{kShcneMkDir, Sys(W("tree")), ""}, {kShcneCreate, Sys(W("tree/t.txt")), ""}}},
        {"remove a tree",
         [&] {
             ::unlink(W("tree/t.txt").c_str());
             ::rmdir(W("tree").c_str());
         },
         {{kShcneDelete, Sys(W("tree/t.txt")), ""}, {kShcneRmDir, Sys(W("tree")), ""}}},
        {"nothing happens in a folder that was moved out", [&] { WriteFile(FOutside + "/e/x.txt", "x"); }, {}},
    };
    for (const Step& step : steps) {
        step.action();
        // The whole list is compared, order included, so an extra or doubled notice fails the step
        // too.
        EXPECT_EQ(Take(step.expected.size()), step.expected) << step.what;
    }
}

TEST_F(ShellNotificationsTest, FilesAreReportedOnlyOnceCompleteAndQuietWhateverWayTheyAreSaved) {
    WriteFile(W("song.mp3"), "old");
    WriteFile(W("photo.jpg"), "old");
    Register(Sys(FWatched));
    // The stream is a temporary that is closed at the end of the statement, so each call is one
    // complete open, write and close.
    auto append = [](const std::string& path, const std::string& more) {
        std::ofstream(path, std::ios::binary | std::ios::app) << more;
    };
    struct Step {
        const char* what;
        std::function<void()> action;
        std::vector<Notice> expected;
    };
    // What counts is the name that remains and whether it existed before: a new name gives a
    // create, an existing one an update. Temporary names do not show up at all. The steps share
    // files, as two.bin is created, then appended to and finally renamed.
    const std::vector<Step> steps = {
        {"a temporary name renamed to a new one",
         [&] {
             // The write and the rename follow each other with no polling between them, so the
             // watcher gets both in one go and has to settle on the final name.
             WriteFile(W(".new.mp3.Xa91Q"), "new");
             ::rename(W(".new.mp3.Xa91Q").c_str(), W("new.mp3").c_str());
         },
         {{kShcneCreate, Sys(W("new.mp3")), ""}}},
        {"a temporary name renamed over an existing file",
         [&] {
             WriteFile(W(".song.mp3.Xa91Q"), "new");
             ::rename(W(".song.mp3.Xa91Q").c_str(), W("song.mp3").c_str());
         },
         {{kShcneUpdateItem, Sys(W("song.mp3")), ""}}},
        {"an existing file overwritten in place",
         [&] { WriteFile(W("photo.jpg"), "new"); },
         {{kShcneUpdateItem, Sys(W("photo.jpg")), ""}}},
        {"a temporary deleted before it settled",
         [&] {
             // The file is gone before the watcher looks at it. Neither a create nor a delete may
             // come out, since the file was never announced.
             WriteFile(W("part.tmp"), "x");
             ::unlink(W("part.tmp").c_str());
         },
         {}},
        {"a file written in two opens",
         [&] {
             // The first close is followed by another open and write. Only one create may come
             // out, for the finished file.
             WriteFile(W("two.bin"), "1");
             append(W("two.bin"), "2");
         },
         {{kShcneCreate, Sys(W("two.bin")), ""}}},
        {"a later write to a reported file",
         [&] { append(W("two.bin"), "3"); },
         {{kShcneUpdateItem, Sys(W("two.bin")), ""}}},
        {"a reported file renamed",
         [&] { ::rename(W("two.bin").c_str(), W("three.bin").c_str()); },
         {{kShcneRenameItem, Sys(W("two.bin")), Sys(W("three.bin"))}}},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(Take(step.expected.size()), step.expected) << step.what;
    }
}

TEST_F(ShellNotificationsTest, EmptyRootsRegisteredTogetherAreAllWatchedWithEverythingMadeBelowThem) {
    std::vector<SHChangeNotifyEntry> entries;
    for (const char* root : {"a", "b", "c"}) {
        ::mkdir(W(root).c_str(), 0755);
        // The trailing backslash is accepted, as in the path of a drive's root.
        const PidlResult pidl = FShell->SHILCreateFromPath(Sys(W(root)) + "\\");
        ASSERT_EQ(pidl.error, 0u);
        entries.push_back({pidl.pidl, true});
    }
    // One registration with three separate roots, all empty at this time.
    ASSERT_NE(FShell->SHChangeNotifyRegister(FWindow, 3, kAllEvents, kMsg, entries), 0u);
    for (const SHChangeNotifyEntry& entry : entries) FShell->ILFree(entry.pidl);
    WriteFile(W("a/f.txt"), "f");
    ::mkdir(W("b/new").c_str(), 0755);
    WriteFile(W("b/new/g.txt"), "g");
    WriteFile(W("c/h.txt"), "h");
    const std::vector<Notice> notices = Take(4);
    // The order across the roots is not fixed, hence the sets. A set would hide a doubled notice,
    // so the number is checked separately.
    EXPECT_EQ(std::set<Notice>(notices.begin(), notices.end()),
              (std::set<Notice>{{kShcneCreate, Sys(W("a/f.txt")), ""},
                                {kShcneMkDir, Sys(W("b/new")), ""},
                                {kShcneCreate, Sys(W("b/new/g.txt")), ""},
                                {kShcneCreate, Sys(W("c/h.txt")), ""}}));
    EXPECT_EQ(notices.size(), 4u);
}

TEST_F(ShellNotificationsTest, FiveHundredFilesArrivingAtOnceGiveFiveHundredCreates) {
    Register(Sys(FWatched));
    for (int i = 0; i < 500; ++i) WriteFile(W("file" + std::to_string(i) + ".bin"), std::string(1000, 'x'));
    const std::vector<Notice> notices = Take(500);
    std::set<std::string> paths;
    for (const Notice& n : notices) {
        EXPECT_EQ(n.Event, kShcneCreate);
        paths.insert(n.Path1);
    }
    // Both numbers are needed: 500 notices for 500 different paths rule out one file reported
    // twice in place of another that was missed.
    EXPECT_EQ(notices.size(), 500u);
    EXPECT_EQ(paths.size(), 500u);
}

TEST_F(ShellNotificationsTest, WhenTheKernelDropsEventsARescanFindsWhatChanged) {
    WriteFile(W("old.txt"), "o");
    Register(Sys(FWatched));
    // Three events a file, unread: far more than the kernel queues (16384 by default).
    constexpr int kFiles = 6000;
    // 6000 files with three events each make 18000, more than the 16384 the queue holds. The
    // kernel then drops the rest and reports an overflow, so the final state can only be learned
    // by looking at the folder again. The unlink comes last, when the queue is already full.
    for (int i = 0; i < kFiles; ++i) WriteFile(W(std::string("f").append(std::to_string(i))), "x");
    ::unlink(W("old.txt").c_str());
    const std::vector<Notice> notices = Take(kFiles + 1, 500);
    std::set<std::string> created;
    int deleted = 0;
    for (const Notice& n : notices) {
        if (n.Event == kShcneCreate) created.insert(n.Path1);
        if (n.Event == kShcneDelete && n.Path1 == Sys(W("old.txt"))) ++deleted;
    }
    // 6000 creates and one delete make 6001. With the two counts below this leaves no room for
    // doubled or unrelated notices.
    EXPECT_EQ(notices.size(), static_cast<std::size_t>(kFiles + 1));
    EXPECT_EQ(created.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(deleted, 1);
}

TEST_F(ShellNotificationsTest, OnlyTheRegisteredEventsArePosted) {
    WriteFile(W("old.txt"), "o");
    // Only creates are wanted, so the new folder and the deleted file must stay silent. The folder
    // still has to be watched, or the file made inside it would be missed.
    Register(Sys(FWatched), kShcneCreate);
    ::mkdir(W("d").c_str(), 0755);
    ::unlink(W("old.txt").c_str());
    WriteFile(W("d/new.txt"), "n");
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, Sys(W("d/new.txt")), ""}}));
}

TEST_F(ShellNotificationsTest, DrivePathsAreReportedInDriveForm) {
    SymlinkDosDevices dos(FTemp / "dos");
    ASSERT_TRUE(dos.DefineDosDeviceA(0, "x:", Sys(FWatched) + "\\"));
    FShell = std::make_unique<InotifyShellNotifications>(FWindows, &dos, 50);
    // The folder is registered through its letter, so notices must name it the same way,
    // "x:\\f.txt", and not by the full path behind the letter.
    Register("x:\\");
    WriteFile(W("f.txt"), "f");
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, "x:\\f.txt", ""}}));
}

TEST_F(ShellNotificationsTest, RegistrationFailsWithTheSystemsErrorAndEndsCleanly) {
    const PidlResult missing = FShell->SHILCreateFromPath(Sys(FTemp / "missing"));
    EXPECT_EQ(missing.pidl, nullptr);
    // The error codes are the host's errno values, carried in the unsigned type of the Windows
    // call.
    EXPECT_EQ(missing.error, static_cast<std::uint32_t>(ENOENT));

    ::mkdir(W("gone").c_str(), 0755);
    // The id list is made while the folder exists, and the folder is removed afterwards. The
    // failure therefore comes from the registration itself, which returns 0 and leaves the reason
    // in GetLastError.
    const PidlResult gone = FShell->SHILCreateFromPath(Sys(W("gone")));
    ASSERT_NE(gone.pidl, nullptr);
    ::rmdir(W("gone").c_str());
    EXPECT_EQ(FShell->SHChangeNotifyRegister(FWindow, 3, kAllEvents, kMsg, {{gone.pidl, true}}), 0u);
    EXPECT_EQ(FShell->GetLastError(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(FShell->SysErrorMessage(FShell->GetLastError()), "No such file or directory");
    FShell->ILFree(gone.pidl);

    // The whole desktop (no item id list) is not watched here, but the registration stands.
    const std::uint32_t desktop = FShell->SHChangeNotifyRegister(FWindow, 3, kAllEvents, kMsg, {{nullptr, true}});
    EXPECT_NE(desktop, 0u);
    const std::uint32_t id = Register(Sys(FWatched));
    EXPECT_TRUE(FShell->SHChangeNotifyDeregister(id));
    // An id can be given back once; the second attempt finds nothing.
    EXPECT_FALSE(FShell->SHChangeNotifyDeregister(id));
    WriteFile(W("after.txt"), "a");
    // The folder's registration is gone, and the one for the desktop, which still stands, reports
    // nothing either.
    EXPECT_EQ(Take(0), std::vector<Notice>{});
}

// No shell buffer stands between here: a file deep below a long folder is
// reported under its whole path, made one level at a time as a copy does,
// and a watched folder may be as long as the kernel takes.
TEST_F(ShellNotificationsTest, PathsOfAnyLengthAreWatchedAndReportedWhole) {
    Register(Sys(FWatched));
    std::string deep = FWatched;
    for (int i = 0; i < 7; ++i) {
        deep += "/" + std::string(45, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    Take(7);
    const std::string file = deep + "/" + std::string(200, 'z') + ".txt";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    ASSERT_GE(Sys(file).size(), 500u);
    EXPECT_EQ(Take(1), (std::vector<Notice>{{kShcneCreate, Sys(file), ""}}));

    EXPECT_GE(FShell->MaxPathLength(), 4095u);
    const PidlResult pidl = FShell->SHILCreateFromPath(Sys(deep));
    ASSERT_NE(pidl.pidl, nullptr);
    std::string path;
    EXPECT_TRUE(FShell->SHGetPathFromIDListA(pidl.pidl, path));
    EXPECT_EQ(path, Sys(deep));
    FShell->ILFree(pidl.pidl);
}

}  // namespace
}  // namespace korvane
