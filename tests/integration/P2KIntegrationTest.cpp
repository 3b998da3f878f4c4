// The P2K component and phone handle against the emulated phone, through the
// same seams the real backends fill: listing, upload, and faults on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "PhoneWorld.h"
#include "platform/Cp1251.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane {
namespace {

using fake::MemoryStream;
using testing::Ansi;
using testing::Bytes;
using testing::Pattern;

// An empty phone, its handle open; what the host hands the driver is in `io`.
class P2KWorld : public testing::PhoneWorld {
protected:
    // Opening the handle uses up no command number, so the tests below can give fault numbers as
    // plain counts from their own first call.
    P2KWorld() : PhoneWorld(emu::MakeMemoryStorage()) {}

    // Writes straight into the phone's storage, so preparing files moves none of the command
    // counters. The assertion needs a void function and leaves only this helper when it fails.
    void Put(const std::string& name, Bytes content) { ASSERT_TRUE(phone.Storage().Write(name, content)); }

    // Lists a volume as the mirror build does; the records the callback saw.
    std::vector<TP2KFile> ListVolume(const std::string& volume, bool* result = nullptr) {
        std::vector<TP2KFile> seen;
        // The count has to come first: this call sends the search, and GetFileList then fetches
        // its results in batches. With no list passed, the records arrive through the callback
        // alone, so those delivered before a failure are still returned.
        const auto count = item->GetFileCount(volume + "/|*");
        const bool ok = item->GetFileList(count, nullptr, [&](const TP2KFile& f) {
            seen.push_back(f);
            return true;
        });
        if (result) *result = ok;
        return seen;
    }
};

TEST_F(P2KWorld, TheFirstCommandTravelsAsInTheWorkedExample) {
    EXPECT_EQ(item->GetDrives(), "/a\r\n/b\r\n/c");
    // The test stops here on a wrong count, because the lines below index the first three entries.
    ASSERT_EQ(io.Inputs.size(), 3u) << "write, one poll, one read";
    EXPECT_EQ(io.Inputs[0], (Bytes{0x41, 0x02, 0x00, 0x00, 0x08, 0x00, 0x0C, 0x00, 0x00, 0x02, 0x00,
                                   0x4A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(io.Inputs[1], (Bytes{0xC1, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00}));
    // 2 x 1 + (8 + 16) + 4 = 30.
    EXPECT_EQ(io.Inputs[2], (Bytes{0xC1, 0x01, 0x01, 0x00, 0x08, 0x00, 0x1E, 0x00, 0x00}));
    EXPECT_EQ(io.OutputSizes, (std::vector<std::size_t>{5, 4101, 4101}));
}

TEST_F(P2KWorld, AThousandFilesInNestedCyrillicFoldersAreListedInBatchesOfThree) {
    std::set<std::string> expected;
    // The remainders by 7 and by 3 spread the files over 21 folders; files 0 and 21 share one. The
    // running number keeps each name unique, and the sizes go from 0 to 49, so empty files are
    // listed too.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = Ansi("/a/Мои файлы/Папка " + std::to_string(i % 7) + "/Подпапка ё" +
                                      std::to_string(i % 3) + "/Файл №" + std::to_string(i) + ".dat");
        Put(name, Bytes(static_cast<std::size_t>(i % 50)));
        expected.insert(name);
    }
    // A file on another volume must stay out of the listing of /a; the comparison of the two sets
    // at the end would show it.
    Put("/b/elsewhere.txt", {1});

    std::vector<TP2KFile> list;
    const auto count = item->GetFileCount("/a/|*");
    EXPECT_EQ(count, 1000);
    int calls = 0;
    // The condition holds on each call, so the callback counts the record and lets the listing go
    // on.
    EXPECT_TRUE(item->GetFileList(count, &list, [&](const TP2KFile&) { return ++calls > 0; }));
    EXPECT_EQ(calls, 1000);
    // Rounded up, 1002 / 3 = 334 batches: 333 full ones carry 999 files and the last carries one.
    EXPECT_EQ(phone.FsacRequests(emu::kFsacResults), (1000 + 2) / 3);

    std::set<std::string> listed;
    for (const auto& f : list) {
        listed.insert(f.FileName);
        EXPECT_EQ(f.Size, phone.Storage().Read(f.FileName)->size()) << Cp1251ToUtf8(f.FileName);
    }
    // Equal sets together with exactly 1000 calls rule out duplicates as well as missing names.
    EXPECT_EQ(listed, expected);
}

TEST_F(P2KWorld, UploadsArriveByteForByteInBlocksOf1024) {
    // Zero is left out because an empty source is refused, which the next test covers. 2500 makes
    // two full blocks and a rest of 452 bytes.
    const std::size_t sizes[] = {1, 1023, 1024, 1025, 2500, 1024 * 1024};
    for (const std::size_t size : sizes) {
        const std::string path = Ansi("/a/mobile/Загрузки/файл " + std::to_string(size) + ".bin");
        const Bytes content = Pattern(size, static_cast<std::uint32_t>(size));
        const int writesBefore = phone.FsacRequests(emu::kFsacWrite);
        std::vector<std::int32_t> progress;
        MemoryStream stream(content);
        EXPECT_TRUE(item->UploadStream(&stream, path, 1024, [&](std::int32_t done, std::int32_t total) {
            EXPECT_EQ(total, static_cast<std::int32_t>(size));
            progress.push_back(done);
            return true;
        })) << size;
        const auto stored = phone.Storage().Read(path);
        ASSERT_TRUE(stored) << size;
        EXPECT_TRUE(*stored == content) << size;
        // Rounded up: for 2500 bytes, 3523 / 1024 gives 3 writes.
        const int blocks = static_cast<int>((size + 1023) / 1024);
        EXPECT_EQ(phone.FsacRequests(emu::kFsacWrite) - writesBefore, blocks) << size;
        ASSERT_FALSE(progress.empty());
        // The last report is the true size, not a multiple of the block: 2500, not 3072.
        EXPECT_EQ(progress.back(), static_cast<std::int32_t>(size));
    }
    EXPECT_EQ(debug.back(), "File Upload");
}

TEST_F(P2KWorld, AnEmptySourceIsRefusedAndNothingIsCreated) {
    const int before = phone.CommandsReceived();
    MemoryStream empty({});
    EXPECT_FALSE(item->UploadStream(&empty, "/a/empty.bin", 1024, nullptr));
    // The refusal comes before the open, so the phone sees no command and there is no file to
    // clean up.
    EXPECT_EQ(phone.CommandsReceived(), before);
    EXPECT_FALSE(phone.Storage().Read("/a/empty.bin"));
    EXPECT_TRUE(phone.Storage().Search("/a/", "*").empty());
}

TEST_F(P2KWorld, ARefusedBlockFailsTheUploadWithoutShiftingLaterBytes) {
    // The source makes three blocks and the middle one is refused. Sending the third after that
    // would put the bytes from offset 2048 at offset 1024, which is what the prefix check below
    // would catch.
    phone.Faults().RefuseWriteNumber = 2;
    const Bytes content = Pattern(2500, 3);
    MemoryStream stream(content);
    EXPECT_FALSE(item->UploadStream(&stream, "/a/refused.bin", 1024, nullptr));
    EXPECT_EQ(debug.back(), "File Upload is Failed");
    // Whatever the phone kept is a true prefix of the source, never bytes out of place.
    const auto stored = phone.Storage().Read("/a/refused.bin");
    // The upload may remove the part or leave it, so both are accepted; a part that stays must be
    // shorter than the source.
    if (stored) {
        ASSERT_LE(stored->size(), content.size());
        EXPECT_TRUE(std::equal(stored->begin(), stored->end(), content.begin()));
        EXPECT_LT(stored->size(), content.size());
    }
    EXPECT_TRUE(item->IsOpen());
    // A fresh stream is needed, as the first one has already been read from. The stored file must
    // then equal the source, with nothing left over from the first try.
    MemoryStream again(content);
    EXPECT_TRUE(item->UploadStream(&again, "/a/refused.bin", 1024, nullptr)) << "the phone works on";
    EXPECT_EQ(phone.Storage().Read("/a/refused.bin"), content);
}

TEST_F(P2KWorld, AFailingCommandEndsTheListingWithTheEarlierBatchesDelivered) {
    for (int i = 0; i < 10; ++i) Put("/c/f" + std::to_string(i), {});
    // Command 1 is the search, 2 and 3 the first batches, 4 fails.
    phone.Faults().FailCommandNumber = 4;
    // Starts as true, so the false checked below can only come from the listing itself.
    bool result = true;
    const auto seen = ListVolume("/c", &result);
    EXPECT_FALSE(result);
    // Ten files would take four batches (3, 3, 3, 1). Command 4 is the third of them, so 2 x 3 = 6
    // records were delivered.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(debug.back(), "Get File List is Failed");
}

TEST_F(P2KWorld, AFailedOpenCreatesNothingAndSendsNoBlock) {
    // The first command of an upload is the open. Once it fails, no write may follow, and the
    // message differs from that of a refused block.
    phone.Faults().FailCommandNumber = 1;
    MemoryStream stream(Pattern(100, 1));
    EXPECT_FALSE(item->UploadStream(&stream, "/a/x.bin", 1024, nullptr));
    EXPECT_EQ(phone.FsacRequests(emu::kFsacWrite), 0);
    EXPECT_FALSE(phone.Storage().Read("/a/x.bin"));
    EXPECT_EQ(debug.back(), "File Upload is Failed - file isn`t opened");
}

TEST_F(P2KWorld, AStalledCommandTimesOutOnTheFakeClockAndTheNextOneWorks) {
    phone.Faults().StallCommandNumber = 1;
    const std::uint32_t start = clock.GetTickCount();
    EXPECT_EQ(item->GetDrives(), "");
    EXPECT_EQ(debug.back(), "Get Drives Failed - Read Command is Error");
    EXPECT_GE(clock.GetTickCount() - start, 2000u);
    // The upper limit shows that the command gives up after one wait of about 2000 ms and does not
    // wait a second time.
    EXPECT_LT(clock.GetTickCount() - start, 2100u);
    // The fault plan is still set, but its number matches only the first command, so this one goes
    // through.
    EXPECT_EQ(item->GetDrives(), "/a\r\n/b\r\n/c");
}

TEST_F(P2KWorld, UnpluggingInTheMiddleOfAListingLeavesTheItemValid) {
    for (int i = 0; i < 10; ++i) Put("/b/f" + std::to_string(i), {});
    phone.Faults().UnplugAfterCommand = 2;  // after the first batch
    bool result = true;
    const auto seen = ListVolume("/b", &result);
    EXPECT_FALSE(result);
    // Command 1 was the search and command 2 the first batch, which carried three records.
    EXPECT_EQ(seen.size(), 3u);

    // The removal waits in the message queue, and the component drops the item from its list only
    // when the messages are handled. The fixture's shared pointer keeps the item alive after that,
    // so calls on it fail quietly.
    windows.ProcessMessages();
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(component.DeviceList().Count(), 0);
    EXPECT_TRUE(item->IsOpen()) << "the dropped item keeps its handle";
    EXPECT_EQ(item->GetDrives(), "");
    EXPECT_TRUE(item->Close());
}

TEST_F(P2KWorld, UnpluggingInTheMiddleOfAnUploadLeavesOnlyThePartAndNoCrash) {
    phone.Faults().UnplugAfterCommand = 2;  // open, then the first block
    const Bytes content = Pattern(5000, 9);
    MemoryStream stream(content);
    // A weak pointer watches the item without keeping it alive.
    const std::weak_ptr<TMotoP2KModemItem> watch = item;
    // Besides the list, only the running upload holds the item, as in the application.
    auto running = std::move(item);
    int calls = 0;
    const bool ok = running->UploadStream(&stream, "/a/cut.bin", 1024, [&](std::int32_t, std::int32_t) {
        ++calls;
        // The list gives up its reference while UploadStream is still on the stack, so from here
        // on running is what keeps the item alive.
        windows.ProcessMessages();  // the removal is handled inside the upload
        return true;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(component.DeviceList().Count(), 0);
    // The phone keeps what it was sent; the next connection's mend removes it.
    const auto part = phone.Storage().Read("/a/cut.bin");
    // The unplug follows the first block, so exactly 1024 of the 5000 bytes are stored.
    EXPECT_TRUE(part && part->size() == 1024u);
    // The failure is reported once, although both the lost phone and the removal are met during
    // the same upload.
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "File Upload is Failed"), 1);
    EXPECT_GE(calls, 1) << "the removal was handled inside the upload";
    running.reset();
    EXPECT_TRUE(watch.expired()) << "the item is released once the upload let it go";
}

TEST_F(P2KWorld, MalformedAnnouncementsNeverReachPastTheBuffers) {
    for (int i = 0; i < 7; ++i) Put("/a/f" + std::to_string(i), Bytes(5));
    const struct {
        const char* What;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*Set)(emu::FaultPlan&);
    } cases[] = {
        {"batch count 255", [](emu::FaultPlan& f) { f.BatchCountOverride = 255; }},
        {"reply length 0xFFFF", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 0xFFFF; }},
        {"reply length 0x1000", [](emu::FaultPlan& f) { f.ReplyLengthOverride = 0x1000; }},
        {"pending size 0xFFFF", [](emu::FaultPlan& f) { f.PendingSizeOverride = 0xFFFF; }},
        {"pending size 0", [](emu::FaultPlan& f) { f.PendingSizeOverride = 0; }},
    };
    for (const auto& c : cases) {
        // Clears the previous case first; otherwise its override would still act and two faults
        // would be tested at once.
        phone.Faults() = {};
        c.Set(phone.Faults());
        const std::string drives = item->GetDrives();
        // Only upper limits are checked, as a call may fail or succeed under such a reply.
        EXPECT_LE(drives.size(), 256u) << c.What;
        const auto seen = ListVolume("/a");
        // A loose ceiling of 21 records for 7 files, still far below the 255 that the first case
        // announces.
        EXPECT_LE(seen.size(), 7u * 3) << c.What;
        for (const auto& f : seen) EXPECT_LE(f.FileName.size(), 260u) << c.What;
    }
    phone.Faults() = {};
    // With the faults cleared, the same handle must list all 7 files, so no bad length or count
    // has stayed behind in it.
    EXPECT_EQ(ListVolume("/a").size(), 7u) << "a sound phone lists again";
}

}  // namespace
}  // namespace korvane
