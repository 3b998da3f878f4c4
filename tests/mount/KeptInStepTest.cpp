// Files kept in step through the mount: the time and mode a program sets
// survive in the phone's record on the host, a rename is a read, a write and
// a delete, and a replace cut off never leaves neither the old file on the
// phone nor the new content on the host.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "FakePhoneFiles.h"
#include "files/UploadRecord.h"
#include "mount/PhoneFileSystem.h"
#include "platform/fake/MemoryFileSystem.h"

namespace korvane::mount::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, unsigned seed = 1) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

const std::string kRecordPath = "C:\\korvane\\state\\phone.record";

class KeptInStep : public ::testing::Test {
protected:
    FakeClock clock;
    FakePhoneFiles phone;
    SmallSpoolStore spools{1u << 30};
    FakeUnsentStore unsent;
    fake::MemoryFileSystem host;
    std::unique_ptr<files::UploadRecord> record;
    std::unique_ptr<PhoneFileSystem> fs;

    KeptInStep() { Start(); }

    // A run of the mount: the record is read anew, the listing too.
    void Start() {
        fs.reset();
        record = std::make_unique<files::UploadRecord>(host, kRecordPath);
        record->Load();
        fs = std::make_unique<PhoneFileSystem>(phone, clock, spools, 5000, &unsent);
        fs->Record = record.get();
    }

    std::uint64_t Create(const std::string& path, const Bytes& bytes, bool exclusive = false) {
        OpenFlags flags;
        flags.Write = flags.Create = flags.Truncate = true;
        flags.Exclusive = exclusive;
        std::uint64_t handle = 0;
        EXPECT_EQ(fs->Open(path, flags, handle), 0) << path;
        EXPECT_EQ(fs->Write(handle, 0, bytes), static_cast<int>(bytes.size()));
        return handle;
    }
    int Close(std::uint64_t handle) {
        const int flushed = fs->Flush(handle);
        const int released = fs->Release(handle);
        return flushed ? flushed : released;
    }
    // What rsync -a does for one file: a temporary name made exclusively,
    // written and closed, its mode and time set, renamed into place.
    int RsyncOne(const std::string& folder, const std::string& name, const Bytes& bytes, files::FileTime time) {
        const std::string temporary = folder + "/." + name + ".Xa9b2c";
        if (const int error = Close(Create(temporary, bytes, true))) return error;
        if (const int error = fs->SetMode(temporary, 0100640)) return error;
        if (const int error = fs->SetTimes(temporary, time)) return error;
        return fs->Rename(temporary, folder + "/" + name);
    }
    // rsync's quick check: the same size and time as the source is the same file.
    bool LooksSent(const std::string& path, std::size_t size, files::FileTime time) {
        EntryInfo info;
        return fs->GetAttr(path, info) == 0 && info.Size == size && info.Modified == time;
    }
};

TEST_F(KeptInStep, RsyncTwiceSendsNothingTheSecondTimeAndTheRecordCarriesTimesAndModesAcrossRuns) {
    const files::FileTime time{1700000000, 123456789};
    const Bytes tone = Pattern(3000, 2);
    ASSERT_EQ(RsyncOne("/a", "tone.mid", tone, time), 0);
    ASSERT_TRUE(phone.Get("/a/tone.mid"));
    EXPECT_EQ(phone.Get("/a/tone.mid")->Bytes, tone);
    EXPECT_FALSE(phone.Get("/a/.tone.mid.Xa9b2c"));
    EntryInfo info;
    ASSERT_EQ(fs->GetAttr("/a/tone.mid", info), 0);
    EXPECT_EQ(info.Modified, time);
    EXPECT_EQ(info.Mode, 0640u);
    bool listed = false;
    fs->ReadDir("/a", [&](const std::string& name, const EntryInfo& entry) {
        if (name == "tone.mid") listed = entry.Modified == time && entry.Mode == 0640u;
    });
    EXPECT_TRUE(listed) << "a listing brings the same attributes as a stat";

    // The next run of the mount reads the record: nothing looks changed.
    Start();
    phone.Log.clear();
    EXPECT_TRUE(LooksSent("/a/tone.mid", tone.size(), time));
    EXPECT_EQ(phone.Count("open-write"), 0);

    // Changed on the phone behind the mount's back: its size no longer holds.
    phone.Put("/a/tone.mid", Pattern(10, 3));
    Start();
    EXPECT_FALSE(LooksSent("/a/tone.mid", 10, time));

    // A lost or damaged record costs a resend, never a failure.
    ASSERT_EQ(RsyncOne("/a", "tone.mid", tone, time), 0);
    for (const Bytes& damage : {Bytes{}, Bytes{'x', '\n', 0xFF}}) {
        host.Files[kRecordPath] = damage;
        Start();
        EXPECT_FALSE(LooksSent("/a/tone.mid", tone.size(), time));
        EXPECT_EQ(fs->SetTimes("/a/tone.mid", time), 0);
        EXPECT_TRUE(LooksSent("/a/tone.mid", tone.size(), time));
    }
}

TEST_F(KeptInStep, AnEditorsSaveThroughATemporaryNameReplacesTheFileAndAMoveCrossesFolders) {
    phone.Put("/a/notes/f.txt", Pattern(500, 1));
    phone.Put("/a/music/keep", Pattern(10, 9));
    // Written under .f.txt.swp, renamed over f.txt: the old file goes only
    // once the new one stands complete on the phone.
    const Bytes saved = Pattern(1500, 5);
    ASSERT_EQ(Close(Create("/a/notes/.f.txt.swp", saved)), 0);
    phone.Log.clear();
    ASSERT_EQ(fs->Rename("/a/notes/.f.txt.swp", "/a/notes/f.txt"), 0);
    EXPECT_EQ(phone.Get("/a/notes/f.txt")->Bytes, saved);
    EXPECT_FALSE(phone.Get("/a/notes/.f.txt.swp"));
    EXPECT_FALSE(phone.Get("/a/notes/~korvane.new"));
    EXPECT_EQ(phone.Log.back(), "delete /a/notes/.f.txt.swp");

    // Across folders, and a file renamed while it is still being written
    // goes to the phone under its new name at its close.
    ASSERT_EQ(fs->Rename("/a/notes/f.txt", "/a/music/f.txt"), 0);
    EXPECT_EQ(phone.Get("/a/music/f.txt")->Bytes, saved);
    EXPECT_FALSE(phone.Get("/a/notes/f.txt"));
    const std::uint64_t open = Create("/a/notes/draft", Pattern(2000, 7));
    ASSERT_EQ(fs->Rename("/a/notes/draft", "/a/music/draft"), 0);
    EntryInfo info;
    EXPECT_EQ(fs->GetAttr("/a/notes/draft", info), -ENOENT);
    ASSERT_EQ(fs->GetAttr("/a/music/draft", info), 0);
    EXPECT_EQ(info.Size, 2000u);
    ASSERT_EQ(Close(open), 0);
    EXPECT_EQ(phone.Get("/a/music/draft")->Bytes, Pattern(2000, 7));
    EXPECT_FALSE(phone.Get("/a/notes/draft"));
    EXPECT_EQ(phone.Get("/a/music/keep")->Bytes, Pattern(10, 9));
}

// The phone stops answering at every step of a replace in turn: after it the
// old file still stands under the name, or the new content does, or the new
// content was kept on the host and the writer told.
TEST_F(KeptInStep, AReplaceCutOffAnywhereNeverLeavesNeither) {
    const Bytes before = Pattern(2500, 1);
    const Bytes after = Pattern(3500, 2);
    for (int cut = 0; cut < 40; ++cut) {
        SCOPED_TRACE(cut);
        phone.FailAt.reset();
        phone.OpenPath.reset();
        phone.Files.clear();
        phone.Put("/a/f", before);
        unsent.Kept.clear();
        Start();
        const std::uint64_t handle = Create("/a/f", after);
        phone.FailAfter(cut);
        const int closed = Close(handle);
        phone.FailAt.reset();
        const FakePhoneFiles::File* left = phone.Get("/a/f");
        const bool oldThere = left && left->Bytes == before;
        const bool newThere = left && left->Bytes == after;
        const bool kept = unsent.Kept.count("/a/f") && unsent.Kept["/a/f"] == after;
        EXPECT_TRUE(oldThere || newThere || kept);
        EXPECT_TRUE(closed == 0 || kept) << "a writer told of a failure finds the content kept";
        EXPECT_TRUE(closed == 0 || closed == -EIO);
        EXPECT_TRUE(!left || oldThere || newThere) << "no part of a file under the name";
    }

    // A move cut off: the file stands under its old name or its new one.
    for (int cut = 0; cut < 12; ++cut) {
        SCOPED_TRACE(cut);
        phone.OpenPath.reset();
        phone.Files.clear();
        phone.Put("/a/x/one", before);
        phone.Put("/a/y/other", Pattern(5, 4));
        Start();
        phone.FailAfter(cut);
        fs->Rename("/a/x/one", "/a/y/one");
        phone.FailAt.reset();
        const FakePhoneFiles::File* from = phone.Get("/a/x/one");
        const FakePhoneFiles::File* to = phone.Get("/a/y/one");
        EXPECT_TRUE((from && from->Bytes == before) || (to && to->Bytes == before));
        EXPECT_TRUE(!to || to->Bytes == before) << "no part of a file under the new name";
    }
}

}  // namespace
}  // namespace korvane::mount::test
