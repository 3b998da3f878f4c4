// The mount's logic against a phone in memory: the kept listing, reads in
// blocks through the phone's one open file, the write spool, and the error
// codes of refused names and operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <random>
#include <set>

#include "FakePhoneFiles.h"
#include "mount/MountPaths.h"
#include "mount/PhoneFileSystem.h"

namespace korvane::mount::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, unsigned seed = 1) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class MountLogic : public ::testing::Test {
protected:
    FakeClock clock;
    FakePhoneFiles phone;
    SmallSpoolStore spools{1u << 30};
    FakeUnsentStore unsent;
    PhoneFileSystem fs{phone, clock, spools, 5000, &unsent};
    std::vector<std::string> notSent;  // "phone path: problem" as told

    MountLogic() {
        fs.OnNotSent = [this](const std::string& path, const KeptFile& kept) {
            notSent.push_back(path + ": " + kept.Problem);
        };
    }

    // A handle open for writing in `process`, 0 when the open failed.
    std::uint64_t OpenToWrite(const std::string& path, std::uint64_t process, bool truncate = false) {
        OpenFlags flags;
        flags.Write = flags.Create = true;
        flags.Truncate = truncate;
        flags.Process = process;
        std::uint64_t handle = 0;
        EXPECT_EQ(fs.Open(path, flags, handle), 0) << path;
        return handle;
    }

    std::vector<std::string> Names(const std::string& path, int* error = nullptr) {
        std::vector<std::string> names;
        const int result = fs.ReadDir(path, [&](const std::string& name, const EntryInfo&) { names.push_back(name); });
        if (error) *error = result;
        return names;
    }
    // The whole file through one handle, in reads of `piece` bytes.
    Bytes ReadAll(const std::string& path, std::size_t piece = 131072) {
        std::uint64_t handle = 0;
        EXPECT_EQ(fs.Open(path, OpenFlags{}, handle), 0);
        Bytes all;
        Bytes buffer(piece);
        for (;;) {
            const int got = fs.Read(handle, all.size(), buffer);
            EXPECT_GE(got, 0);
            if (got <= 0) break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        }
        fs.Release(handle);
        return all;
    }
    int WriteFile(const std::string& path, const Bytes& bytes, bool create = true) {
        OpenFlags flags;
        flags.Write = true;
        flags.Create = create;
        flags.Truncate = true;
        std::uint64_t handle = 0;
        if (const int error = fs.Open(path, flags, handle)) return error;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(4096, bytes.size() - done);
            EXPECT_EQ(fs.Write(handle, done, std::span(bytes.data() + done, n)), static_cast<int>(n));
            done += n;
        }
        const int flushed = fs.Flush(handle);
        fs.Release(handle);
        return flushed;
    }
};

TEST_F(MountLogic, VolumesAndFoldersComeFromTheListingWithCyrillicNamesInUtf8) {
    phone.Put("/a/mobile/picture/sun.jpg", Pattern(10));
    phone.Put(Utf8ToCp1251("/a/mobile/Фото/лето.jpg"), Pattern(20), 0x0001);
    phone.Put("/b/notes.txt", Pattern(3));

    EXPECT_EQ(Names("/"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Names("/a/mobile"), (std::vector<std::string>{"picture", "Фото"}));
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/mobile/Фото/лето.jpg", info), 0);
    EXPECT_FALSE(info.Folder);
    EXPECT_EQ(info.Size, 20u);
    EXPECT_TRUE(info.ReadOnly);
    // The phone's names ignore case, and so do the mount's.
    ASSERT_EQ(fs.GetAttr("/a/MOBILE/picture/SUN.JPG", info), 0);
    EXPECT_EQ(info.Size, 10u);
    ASSERT_EQ(fs.GetAttr("/a/mobile", info), 0);
    EXPECT_TRUE(info.Folder);
    EXPECT_EQ(fs.GetAttr("/a/mobile/none", info), -ENOENT);
    EXPECT_EQ(fs.GetAttr("/d", info), -ENOENT);
    EXPECT_EQ(fs.GetAttr("/b/notes.txt/x", info), -ENOTDIR);
}

// Names the mount could not hand back to the phone, or that would lead out
// of a folder, are left out of the tree; the rest of the listing stands.
TEST_F(MountLogic, ListedNamesThatCannotBeReachedAreLeftOutAndSaid) {
    const std::vector<std::string> unreachable = {"/a/../x", "/a/x/./y", "/a/x/../../y", "/a//z", "/a/a:b", "/a/q\\r",
                                                  "/a/ok/..", "/a/ctl\x01", "/a/dot.",
                                                  // A name that ends in the separator names no file.
                                                  "/a/slash/"};
    for (const auto& name : unreachable) phone.Put(name, Pattern(1));
    phone.Put("/a/fine/file", Pattern(5));
    std::set<std::string> said;
    fs.Tree().OnLeftOut = [&](const std::string& path) { said.insert(path); };
    EXPECT_EQ(Names("/a"), (std::vector<std::string>{"fine"}));
    EXPECT_EQ(said, std::set<std::string>(unreachable.begin(), unreachable.end()));
    EXPECT_EQ(Names("/a/fine"), (std::vector<std::string>{"file"}));
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/x", info), -ENOENT);
}

TEST_F(MountLogic, TheListingIsKeptAndReadAgainWhenOldOrAfterAReplug) {
    phone.Put("/a/x", Pattern(1));
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/x", info), 0);
    ASSERT_EQ(fs.GetAttr("/a/x", info), 0);
    Names("/a");
    EXPECT_EQ(phone.Count("search /a/|*"), 1);

    phone.Put("/a/y", Pattern(2));
    EXPECT_EQ(fs.GetAttr("/a/y", info), -ENOENT);  // kept: not seen yet
    clock.Now += 5001;
    EXPECT_EQ(fs.GetAttr("/a/y", info), 0);
    EXPECT_EQ(phone.Count("search /a/|*"), 2);

    phone.Unplug();
    EXPECT_EQ(fs.GetAttr("/a/y", info), -EIO);
    EXPECT_EQ(fs.GetAttr("/", info), 0);  // the root stays
    int error = 0;
    Names("/", &error);
    EXPECT_EQ(error, -EIO);
    phone.Put("/a/z", Pattern(3));
    phone.Plug();
    EXPECT_EQ(fs.GetAttr("/a/z", info), 0);
    EXPECT_EQ(phone.Count("search /a/|*"), 3);
}

TEST_F(MountLogic, ReadsGiveTheStoreBytesInBlocksOfAtMost1024) {
    const std::vector<std::size_t> sizes{0, 1, 1023, 1024, 1025, 1 << 20};
    for (std::size_t size : sizes) phone.Put("/a/f" + std::to_string(size), Pattern(size, static_cast<unsigned>(size)));
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ReadAll("/a/f" + std::to_string(size)), Pattern(size, static_cast<unsigned>(size)));
        // Odd pieces too, so reads start inside blocks.
        EXPECT_EQ(ReadAll("/a/f" + std::to_string(size), 777), Pattern(size, static_cast<unsigned>(size)));
    }
    EXPECT_LE(phone.LargestBlock, kPhoneBlock);
    // Never a read past the listed end: a 1-byte tail is asked as 1 byte.
    EXPECT_EQ(phone.Count("read 0"), 0);
}

TEST_F(MountLogic, ReadersOfTwoFilesShareThePhonesOneOpenFile) {
    const Bytes first = Pattern(5000, 1);
    const Bytes second = Pattern(7000, 2);
    phone.Put("/a/one", first);
    phone.Put("/a/two", second);
    std::uint64_t h1 = 0, h2 = 0;
    ASSERT_EQ(fs.Open("/a/one", {}, h1), 0);
    ASSERT_EQ(fs.Open("/a/two", {}, h2), 0);
    Bytes got1, got2, buffer(1500);
    while (got1.size() < first.size() || got2.size() < second.size()) {
        int n = fs.Read(h1, got1.size(), buffer);
        ASSERT_GE(n, 0);
        got1.insert(got1.end(), buffer.begin(), buffer.begin() + n);
        n = fs.Read(h2, got2.size(), buffer);
        ASSERT_GE(n, 0);
        got2.insert(got2.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(got1, first);
    EXPECT_EQ(got2, second);
    // Each turn closed the other file and opened its own at the right place.
    EXPECT_GT(phone.Count("open-read"), 4);
    EXPECT_EQ(phone.Count("open-read"), phone.Count("close") + 1);
    // A reader reading on alone keeps the file open and needs no seek.
    const int seeks = phone.Count("seek");
    ASSERT_EQ(fs.Read(h1, 0, buffer), 1500);
    ASSERT_EQ(fs.Read(h1, 1500, buffer), 1500);
    EXPECT_EQ(phone.Count("seek"), seeks + 1);
    fs.Release(h1);
    fs.Release(h2);
}

TEST_F(MountLogic, AWrittenFileGoesToThePhoneWholeWhenClosedAndReplacesOnlyOnceTheNewOneStandsBeside) {
    phone.Put("/a/old.bin", Pattern(3000, 9));
    const Bytes content = Pattern(5000, 5);
    ASSERT_EQ(WriteFile("/a/new.bin", content), 0);
    ASSERT_TRUE(phone.Get("/a/new.bin"));
    EXPECT_EQ(phone.Get("/a/new.bin")->Bytes, content);
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/new.bin", info), 0);
    EXPECT_EQ(info.Size, 5000u);
    EXPECT_LE(phone.LargestBlock, kPhoneBlock);

    phone.Log.clear();
    ASSERT_EQ(WriteFile("/a/old.bin", Pattern(10, 6), false), 0);
    EXPECT_EQ(phone.Get("/a/old.bin")->Bytes, Pattern(10, 6));
    std::vector<std::string> steps;
    for (const auto& line : phone.Log)
        if (line.rfind("open-write", 0) == 0 || line.rfind("delete", 0) == 0) steps.push_back(line);
    const std::vector<std::string> expected{"delete /a/~korvane.new", "open-write /a/~korvane.new", "delete /a/old.bin",
                                            "open-write /a/old.bin", "delete /a/~korvane.new"};
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(phone.Get("/a/~korvane.new"));

    // An empty file is a file too.
    ASSERT_EQ(WriteFile("/a/empty", {}), 0);
    ASSERT_TRUE(phone.Get("/a/empty"));
    EXPECT_TRUE(phone.Get("/a/empty")->Bytes.empty());
}

TEST_F(MountLogic, AWriteInsideAFileKeepsTheRestAndTruncateToZeroEmptiesIt) {
    const Bytes before = Pattern(4000, 3);
    phone.Put("/a/f", before);
    OpenFlags flags;
    flags.Write = true;
    std::uint64_t handle = 0;
    ASSERT_EQ(fs.Open("/a/f", flags, handle), 0);
    const Bytes patch{1, 2, 3};
    ASSERT_EQ(fs.Write(handle, 2000, patch), 3);
    ASSERT_EQ(fs.Flush(handle), 0);
    ASSERT_EQ(fs.Release(handle), 0);
    Bytes expected = before;
    std::copy(patch.begin(), patch.end(), expected.begin() + 2000);
    EXPECT_EQ(phone.Get("/a/f")->Bytes, expected);

    ASSERT_EQ(fs.Truncate("/a/f", 0, nullptr), 0);
    EXPECT_TRUE(phone.Get("/a/f")->Bytes.empty());
    ASSERT_EQ(fs.Truncate("/a/f", 10, nullptr), 0);
    EXPECT_EQ(phone.Get("/a/f")->Bytes, Bytes(10, 0));
}

TEST_F(MountLogic, AFailedUploadFailsTheFlushLeavesNoShortFileAndKeepsTheSpoolUntilClose) {
    phone.Put("/a/keep", Pattern(100, 1));
    const Bytes content = Pattern(10000, 4);
    OpenFlags flags;
    flags.Write = true;
    flags.Create = true;
    std::uint64_t handle = 0;
    ASSERT_EQ(fs.Open("/a/new", flags, handle), 0);
    ASSERT_EQ(fs.Write(handle, 0, content), static_cast<int>(content.size()));
    phone.FailAfter(4);  // open and three blocks, then the phone refuses
    EXPECT_EQ(fs.Flush(handle), -EIO);
    EXPECT_FALSE(phone.Get("/a/new"));
    // The spool still holds what was written while the handle is open.
    Bytes back(content.size());
    EXPECT_EQ(fs.Read(handle, 0, back), static_cast<int>(content.size()));
    EXPECT_EQ(back, content);
    phone.FailAt.reset();
    // The failure was told; the close does not send it again.
    phone.Log.clear();
    EXPECT_EQ(fs.Release(handle), 0);
    EXPECT_EQ(phone.Count("open-write"), 0);
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/new", info), -ENOENT);
    EXPECT_EQ(phone.Get("/a/keep")->Bytes, Pattern(100, 1));
    // What was written is not lost: it is kept, and said.
    EXPECT_EQ(unsent.Kept["/a/new"], content);
    EXPECT_EQ(notSent, std::vector<std::string>{"/a/new: "});
}

// Every handle of one file shares its spool: two writers (two processes
// appending, or one file opened twice) see and keep each other's bytes, a
// reader sees them too, and the file goes to the phone once, at the close of
// its last writer.
TEST_F(MountLogic, HandlesOfOneFileShareOneSpoolThatTheLastWritersCloseSendsOnce) {
    phone.Put("/a/log", Text("0"));
    const std::uint64_t first = OpenToWrite("/a/log", 100);
    ASSERT_EQ(fs.Write(first, 1, Text("A")), 1);
    const std::uint64_t second = OpenToWrite("/a/LOG", 200);
    ASSERT_EQ(fs.Write(second, 2, Text("B")), 1);
    ASSERT_EQ(fs.Write(first, 3, Text("C")), 1);
    std::uint64_t reader = 0;
    ASSERT_EQ(fs.Open("/a/log", {}, reader), 0);
    Bytes seen(10);
    ASSERT_EQ(fs.Read(reader, 0, seen), 4);
    seen.resize(4);
    EXPECT_EQ(seen, Text("0ABC"));
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/log", info), 0);
    EXPECT_EQ(info.Size, 4u);

    // The first writer ends while the second goes on: nothing is sent.
    EXPECT_EQ(fs.Flush(first, 100), 0);
    EXPECT_EQ(fs.Release(first), 0);
    EXPECT_EQ(phone.Count("open-write"), 0);
    EXPECT_EQ(phone.Get("/a/log")->Bytes, Text("0"));

    ASSERT_EQ(fs.Write(second, 4, Text("D")), 1);
    EXPECT_EQ(fs.Flush(second, 200), 0);
    EXPECT_EQ(phone.Get("/a/log")->Bytes, Text("0ABCD"));
    EXPECT_EQ(fs.Release(second), 0);
    EXPECT_EQ(fs.Release(reader), 0);
    EXPECT_EQ(phone.Count("open-write /a/log"), 1);
    EXPECT_TRUE(unsent.Kept.empty());
}

// A copy of the descriptor closing (a flush with no release) does not end
// the writing: a child's that inherited it, or one the writer still holds
// in another descriptor. Nothing half written goes to the phone, and the
// writer's own last close sends it whole.
TEST_F(MountLogic, ACopyOfTheDescriptorClosingSendsNothing) {
    const std::uint64_t handle = OpenToWrite("/a/new", 100);
    ASSERT_EQ(fs.Write(handle, 0, Text("part")), 4);
    EXPECT_EQ(fs.Flush(handle, 101), 0);
    EXPECT_EQ(fs.Flush(handle, 100, true), 0);
    EXPECT_EQ(phone.Count("open-write"), 0);
    EXPECT_FALSE(phone.Get("/a/new"));
    ASSERT_EQ(fs.Write(handle, 4, Text(" and the rest")), 13);
    EXPECT_EQ(fs.Flush(handle, 100), 0);
    ASSERT_TRUE(phone.Get("/a/new"));
    EXPECT_EQ(phone.Get("/a/new")->Bytes, Text("part and the rest"));
    EXPECT_EQ(fs.Release(handle), 0);
    EXPECT_EQ(phone.Count("open-write"), 1);
}

// A full spool folder (a small $TMPDIR) fails the write with ENOSPC. The
// spool then is not the file that was written and never goes to the phone:
// a new file does not appear, an old one stays as it was, nothing is kept.
TEST_F(MountLogic, AFullSpoolFailsTheWriteWithEnospcAndSendsNothing) {
    phone.Put("/a/old", Pattern(3000, 1));
    for (const char* path : {"/a/new", "/a/old"}) {
        SCOPED_TRACE(path);
        spools.Capacity = 6000;
        const std::uint64_t handle = OpenToWrite(path, 0, true);
        EXPECT_EQ(fs.Write(handle, 0, Pattern(4096, 2)), 4096);
        EXPECT_EQ(fs.Write(handle, 4096, Pattern(4096, 3)), -ENOSPC);
        // Later writes that would fit are refused too: a piece is missing.
        EXPECT_EQ(fs.Write(handle, 4096, Pattern(100, 4)), -ENOSPC);
        EXPECT_EQ(fs.Flush(handle), -ENOSPC);
        EXPECT_EQ(fs.Release(handle), 0);
    }
    EXPECT_EQ(phone.Count("open-write"), 0);
    EXPECT_EQ(phone.Count("delete"), 0);
    EXPECT_EQ(phone.Get("/a/old")->Bytes, Pattern(3000, 1));
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/new", info), -ENOENT);
    EXPECT_TRUE(unsent.Kept.empty());
    EXPECT_TRUE(notSent.empty());
    // A file written into its middle is copied into the spool first.
    spools.Capacity = 2000;
    OpenFlags flags;
    flags.Write = true;
    std::uint64_t handle = 0;
    EXPECT_EQ(fs.Open("/a/old", flags, handle), -ENOSPC);
}

// A write past what the phone's free space can hold fails at once with
// ENOSPC (the free space asked once, when not known), instead of a long
// upload that cannot end well; the file that the upload replaces counts as
// room, since it is deleted first.
TEST_F(MountLogic, AWriteThePhonesFreeSpaceCannotHoldFailsWithEnospc) {
    struct Case {
        const char* What;
        std::size_t OldSize;
        std::size_t Size;
        std::size_t Accepted;  // bytes the writes of 4096 take before the refusal
        bool Tells = true;
    };
    const std::vector<Case> cases{
        {"300 KB against 100,000 bytes free", 0, 300 * 1024, 24 * 4096},
        {"exactly the free space", 0, 100000, 100000},
        {"over a file whose bytes the upload frees", 60000, 150000, 150000},
        {"more than the free space and the old file", 60000, 170000, 39 * 4096},
        {"a phone that does not tell its free space", 0, 300 * 1024, 300 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        phone.Files.clear();
        phone.Free = 100000;
        phone.TellsFree = c.Tells;
        if (c.OldSize) phone.Put("/a/f", Pattern(c.OldSize, 1));
        clock.Now += 6000;  // nothing known of the free space
        phone.Log.clear();
        const Bytes content = Pattern(c.Size, 2);
        const std::uint64_t handle = OpenToWrite("/a/f", 0, true);
        std::size_t accepted = 0;
        int refused = 0;
        while (accepted < content.size() && refused == 0) {
            const std::size_t n = std::min<std::size_t>(4096, content.size() - accepted);
            const int written = fs.Write(handle, accepted, std::span(content.data() + accepted, n));
            if (written < 0) refused = written;
            if (written > 0) accepted += static_cast<std::size_t>(written);
        }
        EXPECT_EQ(accepted, c.Accepted);
        EXPECT_EQ(phone.Count("free"), 1);
        const bool fits = c.Accepted == c.Size;
        EXPECT_EQ(refused, fits ? 0 : -ENOSPC);
        EXPECT_EQ(fs.Flush(handle), fits ? 0 : -ENOSPC);
        fs.Release(handle);
        if (fits) {
            ASSERT_TRUE(phone.Get("/a/f"));
            EXPECT_EQ(phone.Get("/a/f")->Bytes, content);
        } else {
            EXPECT_EQ(phone.Count("open-write"), 0);
            EXPECT_EQ(phone.Get("/a/f") != nullptr, c.OldSize != 0);
        }
    }
}

// What could not reach the phone at the end of its writing is kept and its
// place told: when the upload failed at the release (the writer's own close
// sent no flush), and when it failed at the writer's flush, which told it.
// A keep that fails is told with its reason.
TEST_F(MountLogic, WhatCouldNotReachThePhoneIsKeptAndTold) {
    const Bytes content = Pattern(5000, 7);
    std::uint64_t handle = OpenToWrite("/a/one", 100);
    ASSERT_EQ(fs.Write(handle, 0, content), 5000);
    EXPECT_EQ(fs.Flush(handle, 101), 0);
    phone.Unplug();
    EXPECT_EQ(fs.Release(handle), -EIO);
    phone.Plug();
    EXPECT_EQ(unsent.Kept["/a/one"], content);

    handle = OpenToWrite("/a/два", 0);
    ASSERT_EQ(fs.Write(handle, 0, content), 5000);
    phone.Unplug();
    EXPECT_EQ(fs.Flush(handle), -EIO);
    phone.Plug();
    EXPECT_EQ(unsent.Kept.count(Utf8ToCp1251("/a/два")), 0u);  // not while the handle is open
    phone.Log.clear();
    EXPECT_EQ(fs.Release(handle), 0);
    EXPECT_EQ(phone.Count("open-write"), 0);  // told once, not sent again
    EXPECT_EQ(unsent.Kept[Utf8ToCp1251("/a/два")], content);

    unsent.Problem = "No space left on device";
    handle = OpenToWrite("/a/three", 0);
    ASSERT_EQ(fs.Write(handle, 0, content), 5000);
    phone.Unplug();
    EXPECT_EQ(fs.Flush(handle), -EIO);
    fs.Release(handle);
    phone.Plug();
    EXPECT_EQ(notSent, (std::vector<std::string>{"/a/one: ", Utf8ToCp1251("/a/два") + ": ",
                                                 "/a/three: No space left on device"}));
    EntryInfo info;
    for (const char* path : {"/a/one", "/a/два", "/a/three"}) EXPECT_EQ(fs.GetAttr(path, info), -ENOENT) << path;
    EXPECT_TRUE(phone.Files.empty());
}

// The mount ends (a signal, a lazy unmount) while files are open for
// writing: what they hold is kept and told, never sent half written; a file
// whose change went at its writer's flush, or one only read, keeps nothing.
TEST_F(MountLogic, FilesStillBeingWrittenWhenTheMountEndsAreKeptNotSent) {
    phone.Put("/a/old", Pattern(30, 1));
    phone.Put("/a/read", Pattern(30, 2));
    const std::uint64_t writing = OpenToWrite("/a/old", 0);
    ASSERT_EQ(fs.Write(writing, 0, Pattern(5000, 3)), 5000);
    const std::uint64_t flushed = OpenToWrite("/a/done", 0);
    ASSERT_EQ(fs.Write(flushed, 0, Pattern(10, 4)), 10);
    ASSERT_EQ(fs.Flush(flushed), 0);
    std::uint64_t reading = 0;
    ASSERT_EQ(fs.Open("/a/read", OpenFlags{}, reading), 0);
    phone.Log.clear();
    fs.KeepUnfinished();
    EXPECT_EQ(phone.Count("open-write"), 0);
    EXPECT_EQ(phone.Get("/a/old")->Bytes, Pattern(30, 1));
    EXPECT_EQ(phone.Get("/a/done")->Bytes, Pattern(10, 4));
    EXPECT_EQ(unsent.Kept, (std::map<std::string, Bytes>{{"/a/old", Pattern(5000, 3)}}));
    EXPECT_EQ(notSent, std::vector<std::string>{"/a/old: "});
}

// A listing that breaks off is an error for whatever needed it, never an
// empty or short volume, and it is asked again at the next access.
TEST_F(MountLogic, AListingThatBreaksOffIsAnErrorAndIsAskedAgain) {
    phone.Put("/a/x", Pattern(1));
    phone.Put("/a/y", Pattern(2));
    phone.Put("/a/d/z", Pattern(3));
    phone.SearchBreaksAfter = 1;
    int error = 0;
    EXPECT_TRUE(Names("/a", &error).empty());
    EXPECT_EQ(error, -EIO);
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/y", info), -EIO);
    EXPECT_EQ(fs.GetAttr("/a", info), -EIO);
    SpaceInfo space;
    EXPECT_EQ(fs.StatFs("/a", space), -EIO);
    std::uint64_t handle = 0;
    OpenFlags create;
    create.Write = create.Create = true;
    EXPECT_EQ(fs.Open("/a/x", create, handle), -EIO);
    EXPECT_EQ(phone.Count("open-write") + phone.Count("delete"), 0);

    phone.SearchBreaksAfter.reset();
    EXPECT_EQ(Names("/a", &error), (std::vector<std::string>{"d", "x", "y"}));
    EXPECT_EQ(error, 0);
}

TEST_F(MountLogic, AnUnplugDuringAnUploadFailsWithEioAndTheMountWorksWhenThePhoneIsBack) {
    OpenFlags flags;
    flags.Write = true;
    flags.Create = true;
    std::uint64_t handle = 0;
    ASSERT_EQ(fs.Open("/a/new", flags, handle), 0);
    ASSERT_EQ(fs.Write(handle, 0, Pattern(3000)), 3000);
    phone.Unplug();
    EXPECT_EQ(fs.Flush(handle), -EIO);
    fs.Release(handle);
    EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a", info), -EIO);
    phone.Plug();
    EXPECT_EQ(fs.GetAttr("/a/new", info), -ENOENT);
    EXPECT_EQ(WriteFile("/a/new", Pattern(3000)), 0);
    EXPECT_EQ(ReadAll("/a/new"), Pattern(3000));
}

TEST_F(MountLogic, AReadHandleFromBeforeAReplugAnswersEio) {
    phone.Put("/a/f", Pattern(5000));
    std::uint64_t handle = 0;
    ASSERT_EQ(fs.Open("/a/f", {}, handle), 0);
    Bytes buffer(1000);
    ASSERT_EQ(fs.Read(handle, 0, buffer), 1000);
    phone.Unplug();
    EXPECT_EQ(fs.Read(handle, 1000, buffer), -EIO);
    phone.Plug();
    EXPECT_EQ(fs.Read(handle, 1000, buffer), -EIO);
    fs.Release(handle);
    EXPECT_EQ(ReadAll("/a/f"), Pattern(5000));
}

TEST_F(MountLogic, FoldersAreMadeAndRemovedAndAnEmptyOneOutlivesANewListing) {
    EXPECT_EQ(fs.MakeDir("/a/x"), 0);
    EXPECT_EQ(fs.MakeDir("/a/x/y"), 0);
    clock.Now += 6000;  // a new listing shows no empty folders; the mount keeps them
    EntryInfo info;
    ASSERT_EQ(fs.GetAttr("/a/x/y", info), 0);
    EXPECT_TRUE(info.Folder);
    EXPECT_EQ(fs.RemoveDir("/a/x"), -ENOTEMPTY);
    EXPECT_EQ(fs.RemoveDir("/a/x/y"), 0);
    EXPECT_EQ(fs.RemoveDir("/a/x"), 0);
    EXPECT_EQ(fs.GetAttr("/a/x", info), -ENOENT);
    EXPECT_TRUE(phone.Folders.empty());
}

// What the mount changes on the phone is told once the phone confirmed it:
// a move as one, never as a file sent; a move the phone half did as the
// file sent under the new name, the old one still there.
TEST_F(MountLogic, ChangesAreToldOnceThePhoneConfirmedThem) {
    std::vector<std::string> told;
    fs.OnSent = [&](const std::string& path, std::uint32_t size) {
        told.push_back("sent " + path + " " + std::to_string(size));
    };
    fs.OnDeleted = [&](const std::string& path) { told.push_back("deleted " + path); };
    fs.OnFolderMade = [&](const std::string& path) { told.push_back("made " + path); };
    fs.OnFolderRemoved = [&](const std::string& path) { told.push_back("removed " + path); };
    fs.OnRenamed = [&](const std::string& from, const std::string& to, std::uint32_t size) {
        told.push_back("moved " + from + " " + to + " " + std::to_string(size));
    };
    phone.Put("/a/one", Pattern(10));
    phone.Put("/a/two", Pattern(10));
    phone.Put("/a/three", Pattern(10));
    phone.Put("/a/kept", Pattern(10));
    phone.Put("/a/older", Pattern(4));

    EXPECT_EQ(fs.MakeDir("/a/x"), 0);
    const int before = phone.Operations;
    EXPECT_EQ(fs.Rename("/a/one", "/a/x/one"), 0);
    const int moveOperations = phone.Operations - before;
    EXPECT_EQ(fs.Unlink("/a/x/one"), 0);
    EXPECT_EQ(fs.RemoveDir("/a/x"), 0);
    EXPECT_EQ(told,
              (std::vector<std::string>{"made /a/x", "moved /a/one /a/x/one 10", "deleted /a/x/one", "removed /a/x"}));

    // The delete of the old name, the move's last step, fails.
    told.clear();
    phone.FailAfter(moveOperations - 1);
    EXPECT_NE(fs.Rename("/a/two", "/a/moved"), 0);
    EXPECT_EQ(told, (std::vector<std::string>{"sent /a/moved 10"}));
    ASSERT_NE(phone.Get("/a/two"), nullptr);
    // Refused, nothing is told.
    told.clear();
    phone.FailAfter(0);
    EXPECT_NE(fs.Unlink("/a/three"), 0);
    EXPECT_NE(fs.MakeDir("/a/y"), 0);
    EXPECT_EQ(told, std::vector<std::string>{});

    // The phone refuses to delete the old name: a copy under a free name goes
    // again and the move fails as refused; one written over a file stays.
    phone.FailAt.reset();
    phone.Protected.insert("/A/KEPT");
    EXPECT_EQ(fs.Rename("/a/kept", "/a/new"), -EPERM);
    EXPECT_EQ(phone.Get("/a/new"), nullptr);
    EntryInfo gone;
    EXPECT_EQ(fs.GetAttr("/a/new", gone), -ENOENT);
    EXPECT_EQ(told, std::vector<std::string>{});
    EXPECT_EQ(fs.Rename("/a/kept", "/a/older"), -EPERM);
    ASSERT_NE(phone.Get("/a/older"), nullptr);
    EXPECT_EQ(phone.Get("/a/older")->Bytes, Pattern(10));
    EXPECT_EQ(told, (std::vector<std::string>{"sent /a/older 10"}));
    ASSERT_NE(phone.Get("/a/kept"), nullptr);
}

// Each refused operation answers its code and sends nothing that changes the phone.
TEST_F(MountLogic, RefusedOperationsAnswerTheirCodeAndChangeNothing) {
    phone.Put("/a/dir/file", Pattern(10));
    phone.Put("/a/top", Pattern(10));
    const std::string longName(300, 'n');
    OpenFlags create;
    create.Write = true;
    create.Create = true;
    std::uint64_t handle = 0;
    struct Case {
        const char* What;
        std::function<int()> Run;
        int Expected;
    };
    const std::vector<Case> cases{
        {"create outside Windows-1251", [&] { return fs.Open("/a/中文.txt", create, handle); }, -EILSEQ},
        {"mkdir outside Windows-1251", [&] { return fs.MakeDir("/a/日本"); }, -EILSEQ},
        {"create too long", [&] { return fs.Open("/a/" + longName, create, handle); }, -ENAMETOOLONG},
        {"mkdir too long", [&] { return fs.MakeDir("/a/" + longName); }, -ENAMETOOLONG},
        {"create with a refused character", [&] { return fs.Open("/a/a:b", create, handle); }, -EINVAL},
        {"rmdir not empty", [&] { return fs.RemoveDir("/a/dir"); }, -ENOTEMPTY},
        {"rmdir of a file", [&] { return fs.RemoveDir("/a/top"); }, -ENOTDIR},
        {"rmdir of a volume", [&] { return fs.RemoveDir("/a"); }, -EBUSY},
        {"rm of a folder", [&] { return fs.Unlink("/a/dir"); }, -EISDIR},
        {"rm of nothing", [&] { return fs.Unlink("/a/none"); }, -ENOENT},
        {"mkdir over a file", [&] { return fs.MakeDir("/a/top"); }, -EEXIST},
        {"mkdir below a file", [&] { return fs.MakeDir("/a/top/x"); }, -ENOTDIR},
        {"mkdir without parent", [&] { return fs.MakeDir("/a/none/x"); }, -ENOENT},
        {"create below a file", [&] { return fs.Open("/a/top/x", create, handle); }, -ENOTDIR},
        {"create in the root", [&] { return fs.Open("/x", create, handle); }, -ENOENT},
        {"create on a volume the phone does not list", [&] { return fs.Open("/q/x", create, handle); }, -ENOENT},
        {"mkdir on a volume the phone does not list", [&] { return fs.MakeDir("/e/x"); }, -ENOENT},
        {"open a folder", [&] { return fs.Open("/a/dir", {}, handle); }, -EISDIR},
        {"rename of a folder", [&] { return fs.Rename("/a/dir", "/a/other"); }, -EXDEV},
        {"rename onto a folder", [&] { return fs.Rename("/a/top", "/a/dir"); }, -EISDIR},
        {"rename into a missing folder", [&] { return fs.Rename("/a/top", "/a/none/x"); }, -ENOENT},
        {"rename to another case", [&] { return fs.Rename("/a/top", "/a/TOP"); }, -EXDEV},
        {"rename of nothing", [&] { return fs.Rename("/a/none", "/a/other"); }, -ENOENT},
        // The name a replace gives its new content, which the next replace there deletes.
        {"create ~korvane.new", [&] { return fs.Open("/a/dir/~korvane.new", create, handle); }, -EPERM},
        {"rename to ~korvane.new", [&] { return fs.Rename("/a/top", "/a/~KORVANE.NEW"); }, -EPERM},
    };
    for (const auto& c : cases) {
        phone.Log.clear();
        EXPECT_EQ(c.Run(), c.Expected) << c.What;
        for (const auto& line : phone.Log)
            EXPECT_TRUE(line.rfind("search", 0) == 0 || line == "volumes") << c.What << ": " << line;
    }
    EXPECT_EQ(phone.Files.size(), 2u);
}

TEST_F(MountLogic, FreeSpaceIsThePhonesAndTheTotalAddsTheListedFiles) {
    phone.Put("/a/f", Pattern(2048));
    phone.Free = 10240;
    SpaceInfo space;
    ASSERT_EQ(fs.StatFs("/a", space), 0);
    EXPECT_EQ(space.FreeBytes, 10240u);
    EXPECT_EQ(space.TotalBytes, 10240u + 2048u);
    // Kept while the listing is: a walk of the tree asks at every folder.
    phone.Free = 9216;
    ASSERT_EQ(fs.StatFs("/a/", space), 0);
    EXPECT_EQ(space.FreeBytes, 10240u);
    EXPECT_EQ(phone.Count("free"), 1);
    // A change through the mount asks again.
    ASSERT_EQ(WriteFile("/a/g", Pattern(10)), 0);
    ASSERT_EQ(fs.StatFs("/a", space), 0);
    EXPECT_EQ(space.FreeBytes, 9216u);
    // A phone that does not tell shows no free space, once for a while.
    clock.Now += 6000;
    phone.TellsFree = false;
    phone.Log.clear();
    ASSERT_EQ(fs.StatFs("/a", space), 0);
    EXPECT_EQ(space.FreeBytes, 0u);
    ASSERT_EQ(fs.StatFs("/a", space), 0);
    EXPECT_EQ(phone.Count("free"), 1);
    phone.Unplug();
    EXPECT_EQ(fs.StatFs("/a", space), -EIO);
}

TEST(MountPaths, HostNamesMapToPhoneNamesOrTheirError) {
    EXPECT_TRUE(ToPhonePath("/").Root);
    EXPECT_EQ(ToPhonePath("/a/Фото").Phone, Utf8ToCp1251("/a/Фото"));
    EXPECT_EQ(ToPhonePath("/a/中").Error, EILSEQ);
    EXPECT_EQ(ToPhonePath("/a/" + std::string(260, 'x')).Error, ENAMETOOLONG);
    EXPECT_EQ(ToPhonePath("/1/x").Error, ENOENT);
    // A volume is a slash and a letter; whether the phone has it is its list's to say.
    EXPECT_EQ(ToPhonePath("/e/x").Phone, "/e/x");
    EXPECT_EQ(ToPhonePath("/a/x|y").Error, EINVAL);
}

}  // namespace
}  // namespace korvane::mount::test
