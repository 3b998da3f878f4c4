// A phone that stops answering while it stays on the bus, through the
// phone-file layer every front uses: an upload, a download and a read through
// the mount each come back after a reset of the device and end byte-exact; a
// phone pulled during the recovery is gone and leaves no part behind once it
// is back; a phone that keeps hanging is given up after a few resets a minute.
#include <gtest/gtest.h>

#include <cerrno>

#include "files/PhoneSession.h"
#include "files/Transfers.h"
#include "files/UploadRecord.h"
#include "mount/MemorySpoolStore.h"
#include "mount/PhoneFileSystem.h"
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

// The parameter: a phone that frames its commands for bulk pipes.
class Recovery : public ::testing::TestWithParam<bool>, protected testing::FileLayerWorld {
protected:
    Recovery() : FileLayerWorld(GetParam()) {}

    void SetUp() override { ASSERT_TRUE(session.Ready()); }

    // The phone hangs at the nth command from now.
    void HangAt(int n, int times = 1) {
        phone.Faults().HangAtCommand = phone.CommandsReceived() + n;
        phone.Faults().HangTimes = times;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& file : phone.Storage().Search("/a", "*")) names.push_back(file.Name);
        return names;
    }
};

// 10 blocks: the open is command 1, the writes 2 to 11, the close 12.
TEST_P(Recovery, AnUploadTheHangCutIsSentAgainFromItsStart) {
    for (int at : {1, 2, 6, 11, 12}) {
        SCOPED_TRACE(at);
        const Bytes content = Pattern(10 * 1024, static_cast<unsigned>(at));
        const int resets = phone.Resets();
        HangAt(at);
        const TransferResult sent = Upload("/a/clip.bin", content);
        ASSERT_TRUE(sent.Ok()) << sent.Text();
        EXPECT_EQ(phone.Storage().Read("/a/clip.bin"), content);
        EXPECT_EQ(sent.Hash, files::HashBytes(content)) << "each byte hashed once";
        EXPECT_EQ(phone.Resets(), resets + 1);
        EXPECT_FALSE(phone.Hung());
        EXPECT_EQ(Names(), std::vector<std::string>{"/a/clip.bin"});
        ASSERT_TRUE(phone.Storage().Delete("/a/clip.bin"));
        clock.AdvanceMs(files::kRecoveryWindowMs);
    }
    // A replace whose delete of the old file hangs.
    phone.Storage().Write("/a/old.txt", Pattern(5000, 9));
    HangAt(1);
    files::PutOptions options;
    options.Exists = true;
    options.Replace = files::ReplacePolicy::DeleteFirst;
    ASSERT_TRUE(Upload("/a/old.txt", Pattern(100, 3), options).Ok());
    EXPECT_EQ(phone.Storage().Read("/a/old.txt"), Pattern(100, 3));
}

// 5 blocks: the open is command 1, the seek 2, the reads 3 to 7. (A close
// that hangs after every byte arrived ends a complete download: the phone is
// brought back at the next operation.)
TEST_P(Recovery, ADownloadTheHangCutIsReadAgainAndHandedOnOnce) {
    fake::PendingMemoryFiles local;
    const Bytes content = Pattern(5000, 4);
    phone.Storage().Write("/a/song.mp3", content);
    for (int at : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(at);
        HangAt(at);
        const int resets = phone.Resets();
        const TransferResult got =
            files::GetFile(session, files::PhoneEntry{"/a/song.mp3", 5000, 0}, local, "C:\\song.mp3", true, nullptr);
        ASSERT_TRUE(got.Ok()) << got.Text();
        EXPECT_EQ(local.Files["C:\\song.mp3"], content);
        EXPECT_EQ(phone.Resets(), resets + 1);
        clock.AdvanceMs(files::kRecoveryWindowMs);
    }
}

TEST_P(Recovery, AReadThroughTheMountGoesOnAndItsListingIsReadAgain) {
    mount::MemorySpoolStore spools;
    mount::PhoneFileSystem fs{session, clock, spools};
    const Bytes content = Pattern(6000, 5);
    phone.Storage().Write("/a/music/song.mp3", content);
    std::uint64_t handle = 0;
    ASSERT_EQ(fs.Open("/a/music/song.mp3", {}, handle), 0);
    Bytes out(6000);
    ASSERT_EQ(fs.Read(handle, 0, std::span(out).first(2000)), 2000);
    const int listings = fs.Tree().Listings();

    HangAt(1);
    ASSERT_EQ(fs.Read(handle, 2000, std::span(out).subspan(2000)), 4000);
    EXPECT_EQ(out, content);
    EXPECT_EQ(phone.Resets(), 1);
    EXPECT_EQ(fs.Release(handle), 0);

    // A file the phone took meanwhile shows: the listing is read again.
    phone.Storage().Write("/a/music/new.mp3", Pattern(10));
    mount::EntryInfo info;
    EXPECT_EQ(fs.GetAttr("/a/music/new.mp3", info), 0);
    EXPECT_GT(fs.Tree().Listings(), listings);
}

// The cable pulled while the phone is reset: the upload fails as at an
// unplug, and the part the phone kept is removed at the next connection.
TEST_P(Recovery, APhonePulledDuringTheRecoveryIsGoneAndItsPartGoesAtTheNextConnection) {
    fake::MemoryFileSystem host;
    files::UploadRecord record(host, "C:\\korvane\\state\\phone.record");
    record.Load();
    files::PutOptions options;
    options.Record = &record;
    bus.OnReset = [this](std::size_t) { phone.Unplug(); };
    HangAt(6);
    const TransferResult sent = Upload("/a/clip.bin", Pattern(10 * 1024), options);
    EXPECT_EQ(sent.Status, TP2KStatus::Gone);
    EXPECT_TRUE(sent.PartialLeft);
    EXPECT_FALSE(session.Ready());
    EXPECT_EQ(session.LastProblem(), "no P2K phone found") << "no ghost of the phone";
    EXPECT_EQ(record.InFlight().size(), 1u);

    bus.OnReset = nullptr;
    phone.Plug(PhoneMode::P2K);
    ASSERT_TRUE(session.Ready());
    std::vector<std::string> removed;
    files::MendInterrupted(session, record,
                           [&](const files::UploadRecord::Entry& e) { removed.push_back(e.PhonePath); });
    EXPECT_EQ(removed, std::vector<std::string>{"/a/clip.bin"});
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(record.InFlight().empty());
}

// A phone that hangs again after every reset: three recoveries a minute,
// then it counts as gone until it leaves the bus.
TEST_P(Recovery, APhoneThatKeepsHangingIsGivenUpAfterThreeResetsAMinute) {
    for (int i = 0; i < files::kRecoveriesPerWindow; ++i) {
        HangAt(2);
        ASSERT_TRUE(Upload("/a/x" + std::to_string(i), Pattern(3000)).Ok());
    }
    HangAt(2);
    const TransferResult sent = Upload("/a/last", Pattern(3000));
    EXPECT_EQ(sent.Status, TP2KStatus::Gone);
    EXPECT_EQ(phone.Resets(), files::kRecoveriesPerWindow);
    EXPECT_FALSE(session.Ready());
    EXPECT_EQ(session.LastStatus(), TP2KStatus::Gone);
    EXPECT_NE(session.LastProblem().find("unplug it and plug it in again"), std::string::npos) << session.LastProblem();
    clock.AdvanceMs(files::kRecoveryWindowMs);
    EXPECT_FALSE(session.Ready()) << "given up until it leaves the bus";

    phone.Unplug();
    phone.Plug(PhoneMode::P2K);
    ASSERT_TRUE(session.Ready());
    EXPECT_FALSE(phone.Storage().Read("/a/last").has_value()) << "the phone lost the open file at the replug";
    EXPECT_TRUE(Upload("/a/last", Pattern(3000)).Ok());
}

// A phone that drops one command but answers the next is not reset: the
// operation fails as before, and the phone goes on.
TEST_P(Recovery, ACommandDroppedByAPhoneThatStillAnswersIsNoHang) {
    phone.Storage().Write("/a/x", Pattern(10));
    phone.Faults().StallCommandNumber = phone.CommandsReceived() + 1;
    EXPECT_EQ(files::LookUp(session, "/a/x").Status, TP2KStatus::Transport);
    EXPECT_EQ(phone.Resets(), 0);
    EXPECT_EQ(bus.ResetCount(), 0);
    EXPECT_EQ(files::LookUp(session, "/a/x").Status, TP2KStatus::Ok);
}

// The bus without its reset, as a backend that offers none.
class NoResetIo : public IDeviceIo {
public:
    explicit NoResetIo(IDeviceIo& inner) : FInner(inner) {}
    Handle CreateFileA(const std::string& path) override { return FInner.CreateFileA(path); }
    bool CloseHandle(Handle handle) override { return FInner.CloseHandle(handle); }
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override {
        return FInner.DeviceIoControl(handle, code, input, output, timeoutMs);
    }

private:
    IDeviceIo& FInner;
};

// Where the device cannot be reset the phone is left as it was: the
// operation fails for want of an answer, and the phone stays open.
TEST(RecoveryWithoutReset, ThePhoneIsLeftAsItWasAndTheOperationFails) {
    fake::FakeClock clock{std::uint64_t{50000} * 1000};
    QueuedMessageWindows windows;
    EmulatedBus bus{&windows, &clock};
    EmulatedPhone& phone = bus.AddPhone(emu::MakeMemoryStorage());
    NoResetIo io{bus};
    TMotoP2KMode component{bus, windows, io, clock};
    files::PhoneSession session{component, [&windows] { windows.ProcessMessages(); }};
    ASSERT_TRUE(session.Ready());
    phone.Faults().HangAtCommand = phone.CommandsReceived() + 1;
    EXPECT_FALSE(session.Volumes().has_value());
    EXPECT_EQ(session.LastStatus(), TP2KStatus::Transport);
    EXPECT_TRUE(session.Phone()->IsOpen());
    EXPECT_EQ(session.Recoveries(), 0u);
    EXPECT_TRUE(phone.Hung());
}

INSTANTIATE_TEST_SUITE_P(Framings, Recovery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "P2K05" : "Classic");
                         });

}  // namespace
}  // namespace korvane
