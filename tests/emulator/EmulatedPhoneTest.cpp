// The emulated phone at the USB level: what each control transfer answers,
// byte for byte, and what FSAC does to the phone's storage.
#include <gtest/gtest.h>

#include "emulator/EmulatedPhone.h"
#include "platform/Cp1251.h"
#include "tests/emulator/RawHost.h"

namespace korvane::emu {
namespace {

using test::Bytes;
using test::BytesOf;
using test::RawHost;

// Names travel in the phone's single-byte Cyrillic code page, while the literals here are UTF-8. A
// name with Cyrillic letters has to pass through this first, or its bytes and its length in an
// entry would differ from what the phone compares. Pure ASCII names are the same in both and are
// used as they stand.
std::string Ansi(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

// The first argument is taken by value, so the append changes a copy and callers can pass
// temporaries or brace lists.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A storage that lists fixed entries, to show every byte of an entry.
class FixedStorage : public IPhoneStorage {
public:
    explicit FixedStorage(std::vector<File> files) : FFiles(std::move(files)) {}
    std::vector<std::string> Volumes() override { return {"/a"}; }
    // Both arguments are ignored, so whatever valid pattern the phone is asked for, the same
    // entries come back in the same order.
    std::vector<File> Search(const std::string&, const std::string&) override { return FFiles; }
    std::optional<Bytes> Read(const std::string&) override { return std::nullopt; }
    bool Write(const std::string&, const Bytes&) override { return false; }
    bool Delete(const std::string&) override { return false; }

private:
    std::vector<File> FFiles;
};

// A fresh phone with empty memory storage is built for each test, so command counts, faults and
// files do not carry over from one test to the next.
class PhoneTest : public ::testing::Test {
protected:
    EmulatedPhone phone{MakeMemoryStorage()};
    // Declared after the phone because it is built from it: members are constructed in order of
    // declaration and destroyed in reverse.
    RawHost host{phone};

    // Writes straight into the storage, so no command is sent and the counts that the fault
    // numbers refer to stay where they were. A failed ASSERT here returns from this helper alone;
    // the calling test is marked failed but runs on.
    void Put(const std::string& name, Bytes content) { ASSERT_TRUE(phone.Storage().Write(name, content)) << name; }
};

// ---------------------------------------------------------------------------
// Transfers

TEST_F(PhoneTest, PollAnswersExactlyTwoZeroBytesWhileNothingIsQueued) {
    EXPECT_EQ(host.Poll(), (Bytes{0x00, 0x00}));
    host.WriteCommand(kCommandFsac, {0, 0, 0, 0x0A});
    host.ReadReply(1, 100);
    EXPECT_EQ(host.Poll(), (Bytes{0x00, 0x00})) << "the reply was taken";
}

TEST_F(PhoneTest, VolumeExchangeMatchesTheHostOffsetsByteForByte) {
    const auto e = host.Send(kCommandFsac, {0x00, 0x00, 0x00, 0x0A});
    // The transfer result counts the whole packet: 8 bytes of command header plus the 4 bytes of
    // opcode make 12.
    EXPECT_EQ(e.WriteResult, 12);
    // [status, 1 queued, reply size 8 + 16]: the host reads its byte 5 (count) and 6..7 (size).
    EXPECT_EQ(e.Poll, (Bytes{0x01, 0x01, 0x00, 0x18}));
    // Read with wLength 2 * 1 + 0x18 + 4: the host reads byte 4 (status), 14..15 (L) and 18.. (data),
    // that is raw 0, 10..11 and 14.. here.
    const Bytes expected =
        Concat({0x01, 0x00, 0x00, 0x00, 0x00, 0x18, 0x80, 0x02, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00},
               {0x00, 0x2F, 0x00, 0x61, 0xFF, 0xFE, 0x00, 0x2F, 0x00, 0x62, 0xFF, 0xFE, 0x00, 0x2F, 0x00, 0x63});
    EXPECT_EQ(e.Raw, expected);
    EXPECT_EQ(e.Raw.size(), 2u * 1 + 0x18 + 4);
}

// A poll answer is a status byte, a count and one 16-bit big-endian size per queued reply. Two
// replies of 24 and 10 bytes therefore give 6 bytes, with the sizes 0x0018 and 0x000A in the order
// the commands were sent.
TEST_F(PhoneTest, TwoQueuedRepliesAreAnnouncedAndReadOneAtATimeAtTheHostsLength) {
    host.WriteCommand(kCommandFsac, {0, 0, 0, 0x0A});                                     // 8 + 16 bytes of reply
    host.WriteCommand(kCommandFsac, Concat({0, 0, 0, 0x07}, RawHost::Pattern("/a/|*")));  // 8 + 2
    const Bytes poll = host.Poll();
    EXPECT_EQ(poll, (Bytes{0x01, 0x02, 0x00, 0x18, 0x00, 0x0A}));

    // The host asks for two but sizes the read by the first: only whole replies come.
    const Bytes first = host.ReadReply(2, 2 * 2 + 0x18 + 4);
    // The read allows 2 * 2 + 24 + 4 = 32 bytes. The first reply takes 6 + 24 = 30 of them, and
    // the second cannot fit in the 2 that remain, so it stays queued instead of being cut.
    ASSERT_EQ(first.size(), 6u + 0x18);
    // In the 6 bytes before a reply, byte 1 is the number still queued after it, bytes 2 and 3 the
    // size of the next one and bytes 4 and 5 the size of this one. With nothing left behind it, as
    // in the second read, the first two fields are zero.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 6), (Bytes{0x01, 0x01, 0x00, 0x0A, 0x00, 0x18}));
    EXPECT_EQ(host.Poll(), (Bytes{0x01, 0x01, 0x00, 0x0A}));
    const Bytes second = host.ReadReply(1, 2 + 0x0A + 4);
    EXPECT_EQ(second,
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x80, 0x03, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(PhoneTest, MalformedTransfersStallAndAGonePhoneAnswersNothing) {
    Bytes in(16);
    const Bytes shortHeader{0, 2, 0, 0x4A, 0, 0};
    // The header announces 9 bytes of data in its bytes 4 and 5, but only 2 bytes follow the 8 of
    // the header.
    const Bytes lengthPastData{0, 2, 0, 0x4A, 0, 9, 0, 0, 1, 2};
    struct Case {
        const char* What;
        SetupPacket Setup;
        Bytes Out;
    } cases[] = {
        {"another interface", {0xC1, 0x00, 0, 0, 8}, {}},
        {"unknown request", {0xC1, 0x05, 0, 8, 8}, {}},
        {"header shorter than 8 bytes", {0x41, 0x02, 0, 8, 6}, shortHeader},
        {"data length past the data", {0x41, 0x02, 0, 8, 10}, lengthPastData},
        {"reply read with nothing queued", {0xC1, 0x01, 1, 8, 16}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(phone.ControlTransfer(c.Setup, c.Out, in), kTransferStall) << c.What;
    // A stalled write is not counted as a command, so a malformed packet does not shift the
    // command numbers used by the fault plan.
    EXPECT_EQ(phone.CommandsReceived(), 0);

    phone.Unplug();
    // This is a well-formed poll on the right interface, so the answer comes from the missing
    // phone and not from the checks that give a stall.
    EXPECT_EQ(phone.ControlTransfer({0xC1, 0x00, 0, 8, 8}, {}, in), kTransferGone);
}

// An unknown request is still a completed exchange: the status is 1 and the refusal stands in the
// result byte. That differs from a command failed by the fault plan, which has status 0, and from
// a malformed transfer, which stalls and queues no reply.
TEST_F(PhoneTest, RequestsThePhoneDoesNotKnowAreRejectedWithoutData) {
    const struct {
        const char* What;
        std::uint16_t Command;
        Bytes Data;
    } cases[] = {
        {"another command", 0x0001, {0, 0, 0, 0x0A}},
        {"unknown FSAC opcode", kCommandFsac, {0, 0, 0x00, 0x99}},
        {"clear files by class", kCommandFsac, {0, 0, 0x00, 0x06}},
        {"format a volume", kCommandFsac, {0, 0, 0x00, 0x10}},
        {"FSAC request without opcode", kCommandFsac, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto e = host.Send(c.Command, c.Data);
        EXPECT_EQ(e.Status(), 1) << c.What;
        EXPECT_EQ(e.Result(), kResultRejected) << c.What;
        EXPECT_EQ(e.Length(), 0) << c.What;
    }
}

// ---------------------------------------------------------------------------
// Listing

TEST_F(PhoneTest, SearchCountsTheVolumesFilesInEverySubfolderAndResultsComeInBatchesOfThree) {
    for (const auto& name : {Ansi("/a/mobile/picture/Обои.jpg"), Ansi("/a/mobile/audio/Звонок.mp3"),
                             std::string("/a/one.txt"), std::string("/a/x/y/z/deep.bin"), std::string("/b/other.txt")})
        Put(name, Bytes(10, 1));

    // The count comes back as a 16-bit big-endian number. Four of the five files lie on /a, at
    // whatever depth, so the data is 00 04.
    const auto count = host.Fsac(kFsacSearch, RawHost::Pattern("/a/|*"));
    EXPECT_EQ(count.Data(), (Bytes{0x00, 0x04}));

    std::vector<std::string> names;
    std::vector<int> batches;
    for (int i = 0; i < 3; ++i) {
        const auto batch = host.Fsac(kFsacResults, {3});
        const Bytes data = batch.Data();
        // Both size checks must stop the test, since the lines after them index into the data:
        // first the 4-byte batch head with its count in byte 1, then that many entries of
        // kEntrySize bytes. Reading a name as a C string works because these names are shorter
        // than their field and the padding ends them.
        ASSERT_GE(data.size(), 4u);
        batches.push_back(data[1]);
        ASSERT_EQ(data.size(), 4 + data[1] * kEntrySize);
        for (std::size_t e = 0; e < data[1]; ++e)
            names.emplace_back(reinterpret_cast<const char*>(&data[4 + e * kEntrySize]));
    }
    EXPECT_EQ(batches, (std::vector<int>{3, 1, 0})) << "after the last batch come empty ones";
    EXPECT_EQ(names.size(), 4u);
    EXPECT_NE(std::find(names.begin(), names.end(), Ansi("/a/mobile/picture/Обои.jpg")), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "/b/other.txt"), names.end());
}

// A pattern is a folder, a bar and a wildcard. The folder limits the search to what lies below it
// at any depth, and the wildcard is matched against the file name without regard to case, Cyrillic
// included: обои.* finds both Обои.JPG and ОБОИ.mp3.
TEST_F(PhoneTest, SearchPatternsSelectByFolderAndCaseInsensitiveWildcard) {
    for (const auto& name : {Ansi("/a/mobile/picture/Обои.JPG"), Ansi("/a/mobile/picture/sun.jpg"),
                             Ansi("/a/mobile/audio/ОБОИ.mp3"), std::string("/a/top.jpg")})
        Put(name, {});
    const struct {
        std::string Pattern;
        int Count;
    } cases[] = {
        {"/a/|*", 4},
        {"/a/mobile/|*", 3},
        {"/a/mobile/picture/|*", 2},
        {"/a/|*.jpg", 3},
        {Ansi("/a/|обои.*"), 2},
        {"/b/|*", 0},
        {"/a/nothing/|*", 0},
        // Only a folder and a wildcard joined by the bar is answered.
        {"/a/mobile/picture/*.jpg", 0},
        {"/a/mobile/picture/sun.jpg", 0},
        {"/a/", 0},
        {"/a/|", 0},
        {"|*", 0},
    };
    for (const auto& c : cases) {
        const auto e = host.Fsac(kFsacSearch, RawHost::Pattern(c.Pattern));
        // A pattern that is not answered is no error at this level. It gives the same kind of
        // reply as a search that found nothing, so a client cannot tell the two apart by the
        // result byte.
        EXPECT_EQ(e.Result(), kResultData) << Cp1251ToUtf8(c.Pattern);
        EXPECT_EQ(e.Data(), (Bytes{0, static_cast<std::uint8_t>(c.Count)})) << Cp1251ToUtf8(c.Pattern);
    }
}

TEST_F(PhoneTest, APatternThePhoneDoesNotAnswerLeavesNoResultsOfAnEarlierSearch) {
    Put("/a/sun.jpg", {});
    EXPECT_EQ(host.Fsac(kFsacSearch, RawHost::Pattern("/a/|*")).Data(), (Bytes{0, 1}));
    // The full name of an existing file has no bar and so counts 0. It must also replace the
    // earlier list of one file, otherwise the next request for results would still hand out
    // /a/sun.jpg.
    EXPECT_EQ(host.Fsac(kFsacSearch, RawHost::Pattern("/a/sun.jpg")).Data(), (Bytes{0, 0}));
    EXPECT_EQ(host.Fsac(kFsacResults, {3}).Data(), (Bytes{0, 0, 0, 0}));
}

TEST_F(PhoneTest, AResultEntryCarriesPaddedNameFlagBytesAndBigEndianSize) {
    // The size has a different value in each of its lower three bytes, so a wrong byte order
    // shows: 0x00010203 must travel as 00 01 02 03. The four single-byte fields come between the
    // name and the size, in the order in which they are given here.
    IPhoneStorage::File file{"/a/f.txt", 0x00010203, 0x01, 0x04, 0x01, 0x01};
    IPhoneStorage::File longName{"/a/" + std::string(300, 'n'), 7, 0, 0, 0, 0};
    EmulatedPhone fixed(std::make_unique<FixedStorage>(std::vector<IPhoneStorage::File>{file, longName}));
    RawHost fixedHost(fixed);
    fixedHost.Fsac(kFsacSearch, RawHost::Pattern("/a/|*"));

    const Bytes data = fixedHost.Fsac(kFsacResults, {3}).Data();
    ASSERT_EQ(data.size(), 4 + 2 * kEntrySize);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0, 2, 0, 0}));
    Bytes entry(data.begin() + 4, data.begin() + 4 + kEntrySize);
    Bytes name(kEntryNameSize, 0);
    std::copy(file.Name.begin(), file.Name.end(), name.begin());
    // An entry is the zero-padded name field followed by 8 bytes, four flags and a 32-bit size,
    // which makes kEntrySize equal to kEntryNameSize + 8.
    EXPECT_EQ(entry, Concat(name, {0x01, 0x04, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03}));
    // A name too long for the field fills it without a terminator.
    const Bytes second(data.begin() + 4 + kEntrySize, data.end());
    EXPECT_EQ(std::string(second.begin(), second.begin() + kEntryNameSize), longName.Name.substr(0, kEntryNameSize));
}

// The count byte asks for up to that many entries, and the phone caps it at 3. Zero is a valid
// request that gives an empty batch, whereas a missing count byte means a full one.
TEST_F(PhoneTest, ResultsGiveAtMostThreeAndAtMostWhatWasAsked) {
    for (int i = 0; i < 10; ++i) Put("/c/f" + std::to_string(i), {});
    host.Fsac(kFsacSearch, RawHost::Pattern("/c/|*"));
    EXPECT_EQ(host.Fsac(kFsacResults, {9}).Data()[1], 3);
    EXPECT_EQ(host.Fsac(kFsacResults, {1}).Data()[1], 1);
    EXPECT_EQ(host.Fsac(kFsacResults, {0}).Data(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(host.Fsac(kFsacResults, {}).Data()[1], 3) << "without a count the phone gives a full batch";
    // A new search starts its results from the beginning.
    host.Fsac(kFsacSearch, RawHost::Pattern("/c/|*"));
    EXPECT_EQ(host.Fsac(kFsacResults, {3}).Data()[1], 3);
    // The five are the requests for 9, 1, 0, no count and 3, so a request that brought no entries
    // is counted as well.
    EXPECT_EQ(phone.FsacRequests(kFsacResults), 5);
    EXPECT_EQ(phone.FsacRequests(kFsacSearch), 2);
}

// ---------------------------------------------------------------------------
// Writing and reading files

TEST_F(PhoneTest, OpenWriteCloseCommitsTheFileOnlyAtClose) {
    const std::string name = Ansi("/a/mobile/picture/Снимок.jpg");
    const auto open = host.Open(name);
    EXPECT_EQ(open.Result(), kResultNoData);
    EXPECT_EQ(open.Length(), 0);
    EXPECT_EQ(host.Write(BytesOf("hello ")).Length(), 0);
    EXPECT_EQ(host.Write({}).Length(), 0) << "an empty block is accepted";
    EXPECT_EQ(host.Write(BytesOf("world")).Length(), 0);
    // Read gives an empty optional for a missing file, and that is what tells "not there yet" from
    // a file of zero length.
    EXPECT_FALSE(phone.Storage().Read(name)) << "nothing is stored before the close";
    EXPECT_EQ(host.Close().Length(), 0);
    EXPECT_EQ(phone.Storage().Read(name), BytesOf("hello world"));

    // Opening it again and writing starts the file anew.
    host.Open(name);
    // The first write after an open replaces the old content instead of overwriting its start: the
    // result is "new", not "newlo world". Opening alone does not clear the file, or it could not
    // be read back.
    host.Write(BytesOf("new"));
    host.Close();
    EXPECT_EQ(phone.Storage().Read(name), BytesOf("new"));
}

// A failed file operation is an ordinary reply with kResultData and the single byte 01, while
// success has no data at all. A client therefore has to look at the data, because the status and
// result byte do not mark the failure.
TEST_F(PhoneTest, FailedFileOperationsAnswerTheOneDataByte01) {
    Put("/a/exists.txt", BytesOf("x"));
    const Bytes failure{0x01};
    EXPECT_EQ(host.Write(BytesOf("x")).Data(), failure) << "write without an open file";
    EXPECT_EQ(host.Close().Data(), failure) << "close without an open file";
    // The name holding a zero byte is built with its length of 6. From the plain literal the
    // string would end at "/a/x", which is a valid name and would open. The /z entry is well
    // formed but names a volume the phone does not have.
    const std::vector<std::string> badNames{
        "", "a/x", "/a/", "/a", "/a/../x", "/a/./x", "/a//x", "/a/b\\c", "/z/x", std::string("/a/x\0y", 6), "/a/\x01"};
    for (const auto& name : badNames) {
        const auto e = host.Open(name);
        EXPECT_EQ(e.Result(), kResultData) << name;
        EXPECT_EQ(e.Data(), failure) << name;
    }
    EXPECT_EQ(host.Fsac(kFsacOpen, {0, 0}).Data(), failure) << "open without a mode word";
    host.Open("/a/new.txt");
    EXPECT_EQ(host.Fsac(kFsacWrite, Concat(RawHost::Be32(5), BytesOf("abc"))).Data(), failure)
        << "a block shorter than its count";
    // The short block was refused without closing the file or storing any of its 3 bytes, so this
    // close succeeds and leaves a file of length zero.
    EXPECT_EQ(host.Close().Length(), 0);
    EXPECT_EQ(phone.Storage().Read("/a/new.txt"), Bytes{}) << "open and close create an empty file";
}

TEST_F(PhoneTest, ReadGivesTheOpenFileInChunksAndCloseLeavesItUnchanged) {
    Put("/b/data.bin", {1, 2, 3, 4, 5});
    host.Open("/b/data.bin");
    EXPECT_EQ(host.Fsac(kFsacRead, RawHost::Be32(3)).Data(), (Bytes{1, 2, 3}));
    EXPECT_EQ(host.Fsac(kFsacRead, RawHost::Be32(3)).Data(), (Bytes{4, 5})) << "fewer at the end";
    // The end of the file is no failure: the reply has no data and the result kResultNoData. A
    // read with no file open answers 01 instead, so a client can loop until it gets an empty
    // reply.
    const auto end = host.Fsac(kFsacRead, RawHost::Be32(3));
    EXPECT_EQ(end.Length(), 0) << "none past the end";
    EXPECT_EQ(end.Result(), kResultNoData);
    EXPECT_EQ(host.Close().Length(), 0);
    // The close after reading must not store an empty write buffer over the file.
    EXPECT_EQ(phone.Storage().Read("/b/data.bin"), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(host.Fsac(kFsacRead, RawHost::Be32(3)).Data(), Bytes{0x01}) << "no file open";
}

TEST_F(PhoneTest, DeleteRemovesAFileAndFailsForOneThatIsMissing) {
    Put("/c/old.txt", BytesOf("x"));
    EXPECT_EQ(host.Fsac(kFsacDelete, BytesOf("/c/old.txt")).Length(), 0);
    EXPECT_FALSE(phone.Storage().Read("/c/old.txt"));
    EXPECT_EQ(host.Fsac(kFsacDelete, BytesOf("/c/old.txt")).Data(), Bytes{0x01});
}

// What a phone does with a file left open is not known; the strict reading
// makes the client clean up: the part written stays under its name, and no
// other file opens until the open one is closed.
TEST_F(PhoneTest, AnUnplugKeepsThePartWrittenAndAnOpenFileBlocksAnother) {
    host.Open("/a/partial.bin");
    host.Write(BytesOf("half"));
    EXPECT_EQ(host.Open("/a/other.bin").Data(), Bytes{0x01});
    phone.Unplug();
    phone.Plug(PhoneMode::P2K);
    // The unplug ended the open state along with the connection, so the close has nothing to act
    // on. That also lifts the block on other names, and the open that was refused above now
    // succeeds with no data.
    EXPECT_EQ(host.Close().Data(), Bytes{0x01});
    const auto part = phone.Storage().Read("/a/partial.bin");
    EXPECT_TRUE(part && *part == BytesOf("half"));
    EXPECT_TRUE(host.Open("/a/other.bin").Data().empty());
}

// ---------------------------------------------------------------------------
// Faults

TEST_F(PhoneTest, FaultPlanShapesTheNamedCommand) {
    Put("/a/one.txt", {});
    Put("/a/two.txt", {});

    // Command 2 fails: status 0, result 0x70, no data, and the open never happened.
    {
        // Each fault gets a phone of its own, because the numbers in the plan count from the first
        // command a phone receives. Here the volume list is command 1 and the open is command 2.
        EmulatedPhone p(MakeMemoryStorage());
        RawHost h(p);
        p.Faults().FailCommandNumber = 2;
        EXPECT_EQ(h.Fsac(kFsacVolumes).Status(), 1);
        const auto failed = h.Open("/a/x");
        ASSERT_FALSE(failed.Raw.empty());
        EXPECT_EQ(failed.Status(), 0);
        EXPECT_EQ(failed.Result(), kResultRejected);
        EXPECT_EQ(failed.Length(), 0);
        // The write fails for want of an open file, which proves that the failed command was not
        // carried out behind its bad status.
        EXPECT_EQ(h.Write(BytesOf("x")).Data(), Bytes{0x01});
    }
    // Command 1 stalls: polls see 00 00 for good, and the next command is answered.
    {
        EmulatedPhone p(MakeMemoryStorage());
        RawHost h(p);
        // A stall loses one command and no more, so the next gets its reply. A hang is different:
        // it silences the later commands too, until a reset.
        p.Faults().StallCommandNumber = 1;
        const auto stalled = h.Fsac(kFsacVolumes);
        EXPECT_EQ(stalled.Poll, (Bytes{0, 0}));
        EXPECT_EQ(h.Poll(), (Bytes{0, 0}));
        EXPECT_EQ(h.Fsac(kFsacVolumes).Status(), 1);
    }
    // The second write is refused and its bytes are not stored.
    {
        EmulatedPhone p(MakeMemoryStorage());
        RawHost h(p);
        // This number counts writes, not commands: the open is command 1 and the write of "ab" is
        // command 2, yet it passes. The refused "cd" leaves the file open, and "ef" follows
        // directly on "ab".
        p.Faults().RefuseWriteNumber = 2;
        h.Open("/a/f");
        EXPECT_EQ(h.Write(BytesOf("ab")).Length(), 0);
        EXPECT_EQ(h.Write(BytesOf("cd")).Data(), Bytes{0x01});
        EXPECT_EQ(h.Write(BytesOf("ef")).Length(), 0);
        h.Close();
        EXPECT_EQ(p.Storage().Read("/a/f"), BytesOf("abef"));
    }
    // The phone leaves the bus once the reply of command 2 has been read.
    {
        EmulatedPhone p(MakeMemoryStorage());
        RawHost h(p);
        p.Faults().UnplugAfterCommand = 2;
        h.Fsac(kFsacVolumes);
        EXPECT_EQ(h.Fsac(kFsacVolumes).Length(), 16) << "the reply still arrives";
        EXPECT_EQ(p.Mode(), PhoneMode::Unplugged);
        EXPECT_EQ(h.WriteCommand(kCommandFsac, {0, 0, 0, 0x0A}), kTransferGone);
    }
    // Malformed announcements: batch count, reply length, pending size.
    phone.Faults().BatchCountOverride = 200;
    // The override changes the length announced in the reply header, not the amount sent. It would
    // apply to the search reply as well, whose length is not looked at here.
    phone.Faults().ReplyLengthOverride = 0xFFFF;
    host.Fsac(kFsacSearch, RawHost::Pattern("/a/|*"));
    const auto batch = host.Fsac(kFsacResults, {3});
    EXPECT_EQ(batch.Length(), 0xFFFF);
    EXPECT_EQ(batch.Data().size(), 4 + 2 * kEntrySize) << "only the real entries travel";
    EXPECT_EQ(batch.Data()[1], 200);
    phone.Faults().PendingSizeOverride = 0x1000;
    host.WriteCommand(kCommandFsac, {0, 0, 0, 0x0A});
    // Only the announced size is replaced: 0x1000 stands where the volume reply would show 0x0018,
    // and the count is still 1.
    EXPECT_EQ(host.Poll(), (Bytes{0x01, 0x01, 0x10, 0x00}));
}

// A hang at command 3: that command and every one after it are taken and
// never answered, until the host resets the device. The reset leaves the
// phone on the bus as after a plug-in: the open file gone with what was
// written to it kept, commands counted anew, and a hang again at the 3rd
// while HangTimes lasts.
TEST_F(PhoneTest, AHangAnswersNothingUntilAResetAndTheResetIsAFreshPlugIn) {
    EmulatedPhone p(MakeMemoryStorage());
    int changes = 0;
    p.OnModeChanged = [&changes](PhoneMode) { ++changes; };
    RawHost h(p);
    p.Faults().HangAtCommand = 3;
    p.Faults().HangTimes = 2;
    // The open is command 1 and the write of "ab" command 2, so the write of "cd" is the third and
    // hangs. Its 18 bytes are 8 of header, 4 of opcode, 4 of block count and 2 of content.
    h.Open("/a/f");
    EXPECT_EQ(h.Write(BytesOf("ab")).Length(), 0);
    const auto hung = h.Write(BytesOf("cd"));
    EXPECT_EQ(hung.WriteResult, 18) << "the command is taken";
    EXPECT_EQ(hung.Poll, (Bytes{0, 0}));
    EXPECT_TRUE(p.Hung());
    EXPECT_EQ(h.Fsac(kFsacVolumes).Poll, (Bytes{0, 0})) << "nor is any later command answered";
    EXPECT_EQ(h.Ping().Poll, (Bytes{0, 0}));

    ASSERT_TRUE(p.ResetDevice());
    EXPECT_FALSE(p.Hung());
    EXPECT_EQ(p.Mode(), PhoneMode::P2K);
    EXPECT_EQ(changes, 0) << "no unplug, no plug";
    EXPECT_EQ(p.CommandsReceived(), 0);
    // "cd" was accepted on the wire but not carried out, so the file holds just what was written
    // before the hang.
    EXPECT_EQ(p.Storage().Read("/a/f"), BytesOf("ab"));
    // After the reset this write is command 1 although it fails, the ping is command 2 and the
    // volume request is command 3, where the second hang strikes.
    EXPECT_EQ(h.Write(BytesOf("x")).Data(), Bytes{0x01}) << "no file is open";
    EXPECT_EQ(h.Ping().Status(), 1);
    EXPECT_EQ(h.Fsac(kFsacVolumes).Poll, (Bytes{0, 0})) << "the second hang, at the 3rd command again";
    ASSERT_TRUE(p.ResetDevice());
    h.Ping();
    h.Ping();
    EXPECT_EQ(h.Ping().Status(), 1) << "HangTimes is spent";
    EXPECT_EQ(p.Resets(), 2);

    p.Unplug();
    EXPECT_FALSE(p.ResetDevice()) << "a phone off the bus is not reset";
}

TEST_F(PhoneTest, CommandsAreCountedFromOneAgainAfterEveryEntryIntoP2KMode) {
    phone.Faults().FailCommandNumber = 1;
    EXPECT_EQ(host.Fsac(kFsacVolumes).Status(), 0);
    EXPECT_EQ(host.Fsac(kFsacVolumes).Status(), 1);
    EXPECT_EQ(phone.CommandsReceived(), 2);
    phone.Unplug();
    phone.Plug(PhoneMode::P2K);
    EXPECT_EQ(phone.CommandsReceived(), 0);
    EXPECT_EQ(phone.FsacRequests(kFsacVolumes), 0);
    // The fault plan outlives the replug while the counters do not, so the same number strikes
    // again.
    EXPECT_EQ(host.Fsac(kFsacVolumes).Status(), 0) << "command 1 again";
}

// ---------------------------------------------------------------------------
// Modem

TEST(EmulatedModem, ModeEightSwitchesToP2KAtOnceOrAfterTheDelay) {
    for (const std::uint32_t delay : {0u, 250u}) {
        EmulatedPhone phone(MakeMemoryStorage(), PhoneMode::Modem);
        std::vector<PhoneMode> changes;
        phone.OnModeChanged = [&](PhoneMode m) { changes.push_back(m); };
        phone.SetSwitchDelayMs(delay);
        EXPECT_TRUE(phone.ModemWrite(BytesOf("AT\r\nAT+Mode=22\r\n")));
        // Only the line AT+Mode=8 makes the phone leave the modem mode; AT+Mode=22 is kept in the
        // list and changes nothing.
        EXPECT_TRUE(changes.empty()) << "other lines are only recorded";
        EXPECT_TRUE(phone.ModemWrite(BytesOf("AT+Mode=8\r\nATZ\r\n")));
        // ATZ arrived in the same write but is missing, because the modem went away at the line
        // before it. The line feed after a carriage return does not add an empty line either.
        EXPECT_EQ(phone.ModemLines(), (std::vector<std::string>{"AT", "AT+Mode=22", "AT+Mode=8"}));
        if (delay != 0) {
            EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
            // With a delay of 250 the phone is still off the bus after 249 ms and returns at
            // exactly 250. Time moves only through Advance, so the test does not wait.
            phone.Advance(delay - 1);
            EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
            phone.Advance(1);
        }
        EXPECT_EQ(phone.Mode(), PhoneMode::P2K) << delay;
        // The phone leaves the bus before it returns in the new mode even with no delay, so a
        // listener sees two changes in both cases.
        EXPECT_EQ(changes, (std::vector<PhoneMode>{PhoneMode::Unplugged, PhoneMode::P2K})) << delay;
        EXPECT_FALSE(phone.ModemWrite(BytesOf("AT\r\n"))) << "no modem in P2K mode";
    }
}

TEST(EmulatedModem, LinesEndAtCrOrCrLfAndMayArriveInPieces) {
    EmulatedPhone phone(MakeMemoryStorage(), PhoneMode::Modem);
    phone.ModemWrite(BytesOf("AT+Mo"));
    EXPECT_TRUE(phone.ModemLines().empty());
    // The carriage return completes AT+Mode=24 at once, without waiting for a line feed. The AT
    // behind it is held until the next write makes it ATI.
    phone.ModemWrite(BytesOf("de=24\rAT"));
    phone.ModemWrite(BytesOf("I\r\n"));
    EXPECT_EQ(phone.ModemLines(), (std::vector<std::string>{"AT+Mode=24", "ATI"}));
    EXPECT_EQ(phone.Mode(), PhoneMode::Modem);
}

TEST(EmulatedModem, UnpluggingDuringTheSwitchDelayCancelsTheReturn) {
    EmulatedPhone phone(MakeMemoryStorage(), PhoneMode::Modem);
    phone.SetSwitchDelayMs(100);
    phone.ModemWrite(BytesOf("AT+Mode=8\r\n"));
    phone.Unplug();
    // 1000 ms is well past the delay of 100, so a switch still pending would have brought the
    // phone back by now.
    phone.Advance(1000);
    EXPECT_EQ(phone.Mode(), PhoneMode::Unplugged);
}

}  // namespace
}  // namespace korvane::emu
