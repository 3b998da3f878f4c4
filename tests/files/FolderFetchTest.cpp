// A phone folder kept in step in a local folder, over a phone and a local
// file system in memory: what is fetched, what counts as unchanged, what
// stands in the way, and what a stop leaves.
#include <gtest/gtest.h>

#include "files/FolderFetch.h"
#include "platform/fake/MemoryFileSystem.h"
#include "tests/files/FileLayerWorld.h"
#include "tests/mount/FakePhoneFiles.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Pattern;

class FolderFetch : public ::testing::Test {
protected:
    void SetUp() override { options.Below = {"files", "a"}; }

    files::FetchResult Fetch() { return files::FetchFolder(phone, "/a", local, "C:\\bk", options); }
    static std::string At(const std::string& relative) { return "C:\\bk\\files\\a\\" + relative; }
    std::string Reasons(const files::FetchResult& result) const {
        std::string all;
        for (const auto& failure : result.Failures) all += failure.PhonePath + ": " + failure.Reason + "\n";
        return all;
    }

    mount::test::FakePhoneFiles phone;
    fake::MemoryFileSystem local{"C:\\bk"};
    files::FetchOptions options;
};

TEST_F(FolderFetch, FetchesEveryFileThenOnlyWhatChanged) {
    phone.Put("/a/mobile/picture/sun.jpg", Pattern(3000, 1));
    phone.Put("/a/notes.txt", Pattern(10, 2));
    // What a cut-off replace left beside the file is the program's own.
    phone.Put(files::ReplacementName("/a/notes.txt"), Pattern(10, 3));
    phone.Put("/b/elsewhere.txt", Pattern(5, 4));

    files::FetchResult result = Fetch();
    ASSERT_TRUE(result.Listed) << Reasons(result);
    EXPECT_EQ(result.Fetched, 2);
    EXPECT_EQ(result.Bytes, 3010u);
    EXPECT_EQ(local.Files.at(At("mobile\\picture\\sun.jpg")), Pattern(3000, 1));
    EXPECT_EQ(local.Files.at(At("notes.txt")), Pattern(10, 2));
    EXPECT_EQ(local.Files.size(), 2u);

    // A second run reads no file again.
    const int reads = phone.Count("open-read");
    result = Fetch();
    EXPECT_EQ(result.Unchanged, 2);
    EXPECT_EQ(result.Fetched, 0);
    EXPECT_EQ(phone.Count("open-read"), reads);

    struct Case {
        const char* What;
        Bytes OnPhone;
        bool Recorded;  // the upload record knows the hash of what the phone holds
        bool Fetched;
    };
    const Case cases[] = {
        {"another size", Pattern(11, 5), false, true},
        {"the same size, no hash known", Pattern(11, 6), false, false},
        {"the same size, the record's hash differs from the local bytes", Pattern(11, 7), true, true},
        {"the same size, the record's hash is the local bytes'", Pattern(11, 7), true, false},
    };
    fake::MemoryFileSystem recordFiles;
    files::UploadRecord record(recordFiles, "C:\\korvane\\phone.record");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        phone.Put("/a/notes.txt", c.OnPhone);
        if (c.Recorded)
            record.Reached("/a/notes.txt", static_cast<std::uint32_t>(c.OnPhone.size()), files::HashBytes(c.OnPhone));
        options.Record = c.Recorded ? &record : nullptr;
        const Bytes before = local.Files.at(At("notes.txt"));
        result = Fetch();
        EXPECT_EQ(result.Fetched, c.Fetched ? 1 : 0);
        EXPECT_EQ(result.Unchanged, c.Fetched ? 1 : 2);
        EXPECT_EQ(local.Files.at(At("notes.txt")), c.Fetched ? c.OnPhone : before);
    }
}

// Nothing the phone names is written through a link or over the other kind,
// nor outside the folder; each is told with its reason and the rest goes on.
TEST_F(FolderFetch, WhatStandsInTheWayIsSkippedWithItsReason) {
    local.Folders.insert("C:\\bk\\files");
    local.Folders.insert("C:\\bk\\files\\a");
    local.Files[At("mobile")] = Pattern(4, 1);  // a file where the phone has a folder
    local.Folders.insert(At("notes.txt"));      // a folder where the phone has a file
    local.Folders.insert(At("linked"));         // a folder that is a link
    local.Links.insert(At("linked"));
    local.Files[At("tone.mid")] = Pattern(4, 2);  // a file that is a link
    local.Links.insert(At("tone.mid"));
    phone.Put("/a/mobile/sun.jpg", Pattern(20, 1));
    phone.Put("/a/notes.txt", Pattern(20, 2));
    phone.Put("/a/linked/f.jpg", Pattern(20, 3));
    phone.Put("/a/tone.mid", Pattern(20, 4));
    phone.Put("/a/x/../../../escape.txt", Pattern(20, 5));
    phone.Put("/a/back\\slash.txt", Pattern(20, 6));
    phone.Put("/a/good.txt", Pattern(20, 7));

    const files::FetchResult result = Fetch();
    const std::string reasons = Reasons(result);
    EXPECT_EQ(result.Fetched, 1) << reasons;
    EXPECT_EQ(local.Files.at(At("good.txt")), Pattern(20, 7));
    EXPECT_EQ(result.Failed, 6) << reasons;
    EXPECT_NE(reasons.find("/a/mobile/sun.jpg: mobile is a file where the phone has a folder"), std::string::npos)
        << reasons;
    EXPECT_NE(reasons.find("/a/notes.txt: notes.txt is a folder where the phone has a file"), std::string::npos)
        << reasons;
    EXPECT_NE(reasons.find("/a/linked/f.jpg: linked is a symbolic link"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("/a/tone.mid: tone.mid is a symbolic link"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("/a/back\\slash.txt: its name cannot be a local file name"), std::string::npos) << reasons;
    EXPECT_EQ(local.Files.at(At("mobile")), Pattern(4, 1));
    EXPECT_EQ(local.Files.at(At("tone.mid")), Pattern(4, 2));
    for (const auto& [name, bytes] : local.Files) EXPECT_EQ(name.rfind(At(""), 0), 0u) << name;
    for (const auto& name : local.Folders) EXPECT_EQ(name.rfind("C:\\bk", 0), 0u) << name;

    // The folder the files go into is never a link either.
    fake::MemoryFileSystem linked{"C:\\bk"};
    linked.Folders.insert("C:\\bk\\files");
    linked.Links.insert("C:\\bk\\files");
    const files::FetchResult refused = files::FetchFolder(phone, "/a", linked, "C:\\bk", options);
    EXPECT_FALSE(refused.Listed);
    EXPECT_TRUE(linked.Files.empty());
}

// A stop mid-file leaves no part of it, the files before it whole and the
// files after it not begun; a phone that leaves ends the fetch the same way.
TEST_F(FolderFetch, AStopMidFileLeavesNothingOfIt) {
    phone.Put("/a/1.jpg", Pattern(100, 1));
    phone.Put("/a/2.jpg", Pattern(3000, 2));
    phone.Put("/a/3.jpg", Pattern(100, 3));
    bool stop = false;
    std::vector<files::FetchProgress> seen;
    options.Stop = [&stop] { return stop; };
    options.Progress = [&](const files::FetchProgress& at) {
        seen.push_back(at);
        if (at.PhonePath == "/a/2.jpg" && at.FileDone > 0) stop = true;
        return !stop;
    };
    const files::FetchResult result = Fetch();
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.Fetched, 1);
    EXPECT_EQ(result.Failed, 2);
    EXPECT_TRUE(result.Failures.empty()) << Reasons(result);  // a stop is no failure of a file's
    EXPECT_EQ(local.Files.at(At("1.jpg")), Pattern(100, 1));
    EXPECT_EQ(local.Files.count(At("2.jpg")), 0u);
    EXPECT_EQ(local.Files.count(At("3.jpg")), 0u);
    EXPECT_TRUE(local.Open.empty());
    EXPECT_EQ(phone.Count("open-read"), 2);
    // The progress counts the files and the bytes of all.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().FilesTotal, 3);
    EXPECT_EQ(seen.back().FilesDone, 1);
    EXPECT_EQ(seen.back().BytesTotal, 3200u);
    EXPECT_EQ(seen.back().BytesDone, 100u + 1024u);

    stop = false;
    phone.Unplug();
    const files::FetchResult gone = Fetch();
    EXPECT_FALSE(gone.Listed);
    EXPECT_TRUE(gone.PhoneGone);
    ASSERT_EQ(gone.Failures.size(), 1u);
    EXPECT_EQ(gone.Failures[0].PhonePath, "/a");
    phone.Plug();
    int opened = 0;
    options.Progress = [&](const files::FetchProgress& at) {
        if (at.PhonePath == "/a/2.jpg" && at.FileDone > 0 && opened++ == 0) phone.Unplug();
        return true;
    };
    const files::FetchResult left = Fetch();
    EXPECT_TRUE(left.PhoneGone);
    EXPECT_EQ(left.Unchanged, 1);
    EXPECT_EQ(left.Failed, 2);
    EXPECT_EQ(local.Files.count(At("2.jpg")), 0u);
    EXPECT_TRUE(local.Open.empty());
}

}  // namespace
}  // namespace korvane
