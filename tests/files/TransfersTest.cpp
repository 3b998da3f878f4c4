// The phone-file layer on the emulated phone, through the phone item the
// programs use: what an upload makes, replaces and leaves behind, what a
// download shows under its name, and the single-file look-up.
#include <gtest/gtest.h>

#include <map>

#include "files/PhoneSession.h"
#include "files/Transfers.h"
#include "files/UploadRecord.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/MemoryFileSystem.h"
#include "platform/fake/MemoryStreams.h"
#include "tests/files/FileLayerWorld.h"

namespace korvane {
namespace {

using emu::EmulatedBus;
using emu::EmulatedPhone;
using emu::PhoneMode;
using files::TransferResult;
using testing::Bytes;
using testing::Pattern;

class FileLayer : public ::testing::Test, protected testing::FileLayerWorld {
protected:
    std::map<std::uint16_t, int> base;

    void SetUp() override {
        ASSERT_TRUE(session.Ready());
        // What opening the session sent (a close of any file left open) is no part of a test.
        for (std::uint16_t op :
             {emu::kFsacOpen, emu::kFsacWrite, emu::kFsacClose, emu::kFsacDelete, emu::kFsacCreateFolder})
            base[op] = phone.FsacRequests(op);
    }

    int Ops(std::uint16_t opcode) { return phone.FsacRequests(opcode) - base[opcode]; }
};

TEST_F(FileLayer, AnUploadMakesTheMissingFoldersOnceAndReplacesByDeletingFirst) {
    files::KnownFolders known;
    files::PutOptions options;
    options.Folders = &known;
    const Bytes first = Pattern(2500);
    ASSERT_TRUE(Upload("/a/Фото/2024/one.jpg", first, options).Ok());
    ASSERT_TRUE(Upload("/a/Фото/2024/two.jpg", Pattern(10), options).Ok());
    EXPECT_EQ(OnPhone("/a/Фото/2024/one.jpg"), first);
    EXPECT_EQ(Ops(emu::kFsacCreateFolder), 2) << "each missing level once, for the whole batch";
    EXPECT_EQ(Ops(emu::kFsacWrite), 3 + 1) << "blocks of at most 1024 bytes";

    // A longer old file must leave no tail behind the new one.
    Put("/a/notes.txt", Pattern(5000, 2));
    options.Exists = true;
    options.Replace = files::ReplacePolicy::DeleteFirst;
    const Bytes shorter = Pattern(100, 3);
    ASSERT_TRUE(Upload("/a/notes.txt", shorter, options).Ok());
    EXPECT_EQ(OnPhone("/a/notes.txt"), shorter);
    EXPECT_EQ(Ops(emu::kFsacDelete), 1);

    // An empty file is an open and a close.
    ASSERT_TRUE(Upload("/a/empty", {}).Ok());
    EXPECT_EQ(OnPhone("/a/empty"), Bytes{});
}

// A refused block: the phone file is closed and nothing stays under the name.
TEST_F(FileLayer, ARefusedBlockLeavesNothingUnderTheName) {
    phone.Faults().RefuseWriteNumber = 2;
    const TransferResult result = Upload("/a/x.bin", Pattern(3000));
    EXPECT_EQ(result.Status, TP2KStatus::Refused);
    EXPECT_EQ(result.FailedAt, TransferResult::Step::Transfer);
    EXPECT_EQ(result.Done, 1024);
    EXPECT_FALSE(result.PartialLeft);
    EXPECT_FALSE(OnPhone("/a/x.bin").has_value());
    EXPECT_EQ(Ops(emu::kFsacOpen), 1);
    EXPECT_EQ(Ops(emu::kFsacWrite), 2);
    // The upload's own close, then one more before the delete, in case the
    // phone still holds the file open.
    EXPECT_EQ(Ops(emu::kFsacClose), 2);
    EXPECT_EQ(Ops(emu::kFsacDelete), 1);
}

// An empty file is an open and a close, then a look-up: it counts as sent
// only when the phone lists it with size 0. The record keeps no upload in
// flight either way, so no later connection deletes a file for it.
TEST_F(FileLayer, AnEmptyUploadCountsOnlyWhenThePhoneListsItEmpty) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the phone keeps it" : "the phone keeps nothing");
        phone.Faults().EmptyCloseLeavesNothing = !kept;
        const std::string path = kept ? "/a/kept.txt" : "/a/lost.txt";
        fake::MemoryFileSystem host;
        files::UploadRecord record(host, "C:\\korvane\\state\\phone.record");
        files::PutOptions options;
        options.Record = &record;
        const TransferResult result = Upload(path, {}, options);
        EXPECT_EQ(result.Ok(), kept);
        EXPECT_EQ(result.EmptyNotKept, !kept);
        if (!kept) {
            EXPECT_EQ(result.FailedAt, TransferResult::Step::EmptyCheck);
            EXPECT_EQ(result.Text(), "the phone kept no empty file");
        }
        EXPECT_EQ(OnPhone(path).has_value(), kept);
        if (kept) {
            EXPECT_TRUE(OnPhone(path)->empty());
        }
        EXPECT_TRUE(record.InFlight().empty());
    }
}

// A refused open wrote nothing: what stands under the name is not this
// upload's, and nothing is deleted.
TEST_F(FileLayer, ARefusedOpenDeletesNothing) {
    ASSERT_TRUE(phone.Storage().CreateFolder("/a/taken"));
    const TransferResult result = Upload("/a/taken", Pattern(50));
    EXPECT_EQ(result.Status, TP2KStatus::Refused);
    EXPECT_EQ(result.FailedAt, TransferResult::Step::Open);
    EXPECT_FALSE(result.PartialLeft);
    EXPECT_EQ(Ops(emu::kFsacDelete), 0);
    EXPECT_TRUE(phone.Storage().IsFolder("/a/taken"));
}

// A phone that leaves mid-upload is named as gone; the part that may stand
// there is said, as nothing could remove it.
TEST_F(FileLayer, AnUnplugMidUploadIsGoneWithThePartSaid) {
    phone.Faults().UnplugAfterCommand = phone.CommandsReceived() + 3;
    const TransferResult result = Upload("/a/clip.bin", Pattern(10000));
    EXPECT_EQ(result.Status, TP2KStatus::Gone);
    EXPECT_TRUE(result.PartialLeft);
}

TEST_F(FileLayer, TheLookUpSearchesTheFolderForTheNameAndTellsMissingFromFailed) {
    Put("/a/Music/deep/song.mp3", Pattern(5));
    Put("/a/music/SONG.MP3", Pattern(9));
    Put("/a/Music/Folder/x", Pattern(1));
    const auto found = files::LookUp(session, "/a/Music/Song.mp3");
    ASSERT_EQ(found.Status, TP2KStatus::Ok);
    EXPECT_EQ(found.File->Path, "/a/music/SONG.MP3");
    EXPECT_EQ(found.File->Size, 9u);
    EXPECT_EQ(files::LookUp(session, "/a/Music/none").Status, TP2KStatus::NotFound);
    EXPECT_EQ(files::LookUp(session, "/a/Music/Folder").Status, TP2KStatus::NotFound) << "a folder is no file";

    // What is no full phone path is refused before anything is sent.
    const int sent = phone.CommandsReceived();
    for (const std::string& path :
         std::vector<std::string>{"/a/", "a/f", "/a", "/a/x|y", "/a/" + std::string(254, 'x')})
        EXPECT_EQ(files::LookUp(session, path).Status, TP2KStatus::BadRequest) << path;
    EXPECT_EQ(phone.CommandsReceived(), sent);

    phone.Faults().StallCommandNumber = phone.CommandsReceived() + 1;
    EXPECT_EQ(files::LookUp(session, "/a/music/song.mp3").Status, TP2KStatus::Transport);
}

TEST_F(FileLayer, ADownloadShowsUnderItsNameOnlyWhenComplete) {
    fake::PendingMemoryFiles local;
    for (std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}}) {
        SCOPED_TRACE(size);
        const std::string name = "/a/f" + std::to_string(size);
        Put(name, Pattern(size, static_cast<unsigned>(size)));
        const files::PhoneEntry entry{name, static_cast<std::uint32_t>(size), 0};
        ASSERT_TRUE(files::GetFile(session, entry, local, "C:\\f", true, nullptr).Ok());
        EXPECT_EQ(local.Files["C:\\f"], Pattern(size, static_cast<unsigned>(size)));
    }
    // The phone refuses the read of the lone last byte: a refusal is never data.
    Put("/a/z", Pattern(1025, 9));
    phone.Faults().RefuseReadNumber = phone.FsacRequests(emu::kFsacRead) + 2;
    const TransferResult refused =
        files::GetFile(session, files::PhoneEntry{"/a/z", 1025, 0}, local, "C:\\z", false, nullptr);
    EXPECT_EQ(refused.Status, TP2KStatus::Refused);
    EXPECT_EQ(local.Files.count("C:\\z"), 0u);
}

// What a killed run leaves on the phone: commands whose replies nobody read.
void LeaveUnreadReplies(EmulatedPhone& phone, int count) {
    for (int i = 0; i < count; ++i) {
        // A volumes request of another owner, sequence numbers of its own.
        const Bytes command = {
            0x12, static_cast<std::uint8_t>(0x30 + i), 0x00, 0x4A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A};
        emu::SetupPacket setup;
        setup.bmRequestType = 0x41;
        setup.bRequest = 0x02;
        setup.wIndex = 8;
        setup.wLength = static_cast<std::uint16_t>(command.size());
        ASSERT_GE(phone.ControlTransfer(setup, command, {}), 0);
    }
}

// A reply is taken only as the answer to the command it echoes: replies an
// earlier owner left are dropped, never read as this run's answers.
TEST_F(FileLayer, RepliesLeftByAnEarlierOwnerAreNeverTakenAsAnswers) {
    Put("/a/x", Pattern(10));
    LeaveUnreadReplies(phone, 1);
    // The stale reply (a volume list) must not pass for the search's count.
    const auto found = files::LookUp(session, "/a/x");
    EXPECT_EQ(found.Status, TP2KStatus::Ok);
    EXPECT_EQ(phone.RepliesQueued(), 0u);

    // Many left behind: a new session drains them before its first command.
    LeaveUnreadReplies(phone, 5);
    TMotoP2KMode second{bus, windows, bus, clock};
    session.Phone()->Close();
    files::PhoneSession fresh{second, [this] { windows.ProcessMessages(); }};
    ASSERT_TRUE(fresh.Ready());
    EXPECT_EQ(phone.RepliesQueued(), 0u);
    const auto volumes = fresh.Volumes();
    ASSERT_TRUE(volumes.has_value());
    EXPECT_EQ(*volumes, (std::vector<std::string>{"/a", "/b", "/c"}));
}

// The record is written before and after each upload and read back by the
// next run; a damaged one reads as empty or loses only its damaged lines.
TEST_F(FileLayer, TheRecordKeepsWhatWasSentAndSurvivesDamage) {
    fake::MemoryFileSystem host;
    files::UploadRecord record(host, "C:\\korvane\\state\\phone.record");
    record.Load();
    files::PutOptions options;
    options.Record = &record;
    const Bytes content = Pattern(3000);
    const TransferResult sent = Upload("/a/Photo/x.jpg", content, options);
    ASSERT_TRUE(sent.Ok());
    EXPECT_EQ(sent.Hash, files::HashBytes(content));

    files::UploadRecord again(host, "C:\\korvane\\state\\phone.record");
    again.Load();
    const auto entry = again.Find("/A/PHOTO/X.JPG");
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->InFlight);
    EXPECT_EQ(entry->Size, 3000u);
    EXPECT_EQ(entry->Hash, files::HashBytes(content));

    // A refused block: nothing stays on the phone, nothing stays in flight.
    phone.Faults().RefuseWriteNumber = phone.FsacRequests(emu::kFsacWrite) + 2;
    ASSERT_FALSE(Upload("/a/y.bin", Pattern(3000), options).Ok());
    EXPECT_FALSE(record.Find("/a/y.bin").has_value());

    auto& stored = host.Files["C:\\korvane\\state\\phone.record"];
    std::string text(stored.begin(), stored.end());
    text += "F 12 zz nothex\n";
    stored.assign(text.begin(), text.end());
    files::UploadRecord damaged(host, "C:\\korvane\\state\\phone.record");
    damaged.Load();
    EXPECT_TRUE(damaged.Find("/a/Photo/x.jpg").has_value()) << "a damaged line costs only itself";
    stored = {'x', 'y'};
    damaged.Load();
    EXPECT_FALSE(damaged.Find("/a/Photo/x.jpg").has_value());
    EXPECT_TRUE(damaged.InFlight().empty());
}

// The one check of every front that the record still describes a file: it
// arrived whole, with the length the phone lists now, and, for content held
// beside it, the same bytes.
TEST_F(FileLayer, TheRecordDescribesOnlyAFileThatArrivedAsItIsNow) {
    fake::MemoryFileSystem host;
    files::UploadRecord record(host, "C:\\korvane\\state\\phone.record");
    const Bytes content = Pattern(3000);
    record.Reached("/a/x.jpg", 3000, files::HashBytes(content));
    record.Sending("/a/flying.bin", 10);
    record.Reached("/a/noted.bin", 3, 0);  // noted with its size only

    EXPECT_TRUE(record.ArrivedAs("/A/X.JPG", 3000));
    EXPECT_FALSE(record.ArrivedAs("/a/x.jpg", 2999)) << "changed on the phone since";
    EXPECT_FALSE(record.ArrivedAs("/a/flying.bin", 10));
    EXPECT_FALSE(record.ArrivedAs("/a/none", 0));

    struct Case {
        const char* Path;
        Bytes Held;
        bool Arrived;
    };
    Bytes changed = content;
    changed[1500] ^= 1;
    for (const Case& c :
         {Case{"/a/x.jpg", content, true}, Case{"/a/x.jpg", changed, false}, Case{"/a/x.jpg", Pattern(2999), false},
          Case{"/a/noted.bin", Pattern(3), false}, Case{"/a/flying.bin", Pattern(10), false}}) {
        fake::MemoryStream held(c.Held);
        EXPECT_EQ(record.ArrivedWith(c.Path, held), c.Arrived) << c.Path << " " << c.Held.size();
    }
}

// Times and modes ride on optional fields after the path: a line of an
// older record reads as before, and a damaged field costs its line only.
TEST_F(FileLayer, TheRecordKeepsTimesAndModesBesideOlderAndDamagedLines) {
    fake::MemoryFileSystem host;
    const std::string path = "C:\\korvane\\state\\phone.record";
    files::UploadRecord record(host, path);
    record.Load();
    record.Reached("/a/x", 5, 0x1234);
    record.SetTimeAndMode("/a/x", files::FileTime{1700000000, 5}, 0100755);
    record.Sending("/a/y", 7);
    record.SetTimeAndMode("/a/y", files::FileTime{1, 1}, 0644);  // in flight: nothing to keep yet
    auto& stored = host.Files[path];
    std::string text(stored.begin(), stored.end());
    text += "R 3 ab 2f612f6f6c64\n";                  // an older line: /a/old
    text += "R 3 ab 2f612f6e6577 t=12.5 q=future\n";  // /a/new, a field to come
    text += "R 3 ab 2f612f626164 t=twelve\n";         // /a/bad
    text += "R 3 ab 2f612f6d6f6465 m=99999\n";        // /a/mode
    stored.assign(text.begin(), text.end());

    files::UploadRecord again(host, path);
    again.Load();
    const auto x = again.Find("/A/X");
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(x->Modified, (files::FileTime{1700000000, 5}));
    EXPECT_EQ(x->Mode, 0755u);
    EXPECT_FALSE(again.Find("/a/y")->Modified.has_value());
    ASSERT_TRUE(again.Find("/a/old").has_value());
    EXPECT_FALSE(again.Find("/a/old")->Modified.has_value());
    EXPECT_EQ(again.Find("/a/new")->Modified, (files::FileTime{12, 5}));
    EXPECT_FALSE(again.Find("/a/bad").has_value());
    EXPECT_FALSE(again.Find("/a/mode").has_value());
    // New content under the name: what was set for the old is not its.
    again.Reached("/a/x", 6, 0x99);
    EXPECT_FALSE(again.Find("/a/x")->Mode.has_value());
}

// A run killed in the middle of an upload: the phone still holds the open
// file. The next session closes it, finds it shorter than the record says it
// was to be, and removes it; nothing else on the phone is touched.
TEST_F(FileLayer, APartLeftByAKilledRunIsRemovedAtTheNextConnection) {
    fake::MemoryFileSystem host;
    files::UploadRecord record(host, "C:\\korvane\\state\\phone.record");
    record.Load();
    Put("/a/full.bin", Pattern(100, 4));
    Put("/a/other.bin", Pattern(50, 5));
    record.Sending("/a/full.bin", 100);  // arrived, though the run died before noting it
    record.Sending("/a/gone.bin", 10);   // never reached the phone

    // The killed run: its record says what it was sending, two blocks went.
    record.Sending("/a/clip.bin", 5000);
    auto item = session.Phone();
    ASSERT_TRUE(item->FileOpen("/a/clip.bin", 0));
    const Bytes block = Pattern(1024, 6);
    ASSERT_TRUE(item->FileWrite(1024, block));
    ASSERT_TRUE(item->FileWrite(1024, block));
    item->Close();

    TMotoP2KMode again{bus, windows, bus, clock};
    files::PhoneSession next{again, [this] { windows.ProcessMessages(); }};
    ASSERT_TRUE(next.Ready());
    files::UploadRecord reread(host, "C:\\korvane\\state\\phone.record");
    reread.Load();
    std::vector<std::string> removed;
    files::MendInterrupted(next, reread, [&](const files::UploadRecord::Entry& e) { removed.push_back(e.PhonePath); });
    EXPECT_EQ(removed, std::vector<std::string>{"/a/clip.bin"});
    EXPECT_FALSE(OnPhone("/a/clip.bin").has_value());
    EXPECT_EQ(OnPhone("/a/full.bin"), Pattern(100, 4));
    EXPECT_EQ(OnPhone("/a/other.bin"), Pattern(50, 5));
    EXPECT_TRUE(reread.InFlight().empty());
    ASSERT_TRUE(reread.Find("/a/full.bin").has_value());
    EXPECT_FALSE(reread.Find("/a/gone.bin").has_value());
}

}  // namespace
}  // namespace korvane
