// Volumes, search and search results: request bytes, reply decoding, failures.
#include <gtest/gtest.h>

#include "P2KFixture.h"

namespace korvane {
namespace {

using test::Batch;
using test::Bytes;
using test::Entry;
using test::Error;
using test::Info;

using FsacListing = test::P2KPhone;

// Decoding works on bytes, not on whole 16-bit units. A zero byte vanishes, FF directly followed
// by FE becomes CR LF, an FF without that partner stays as a character, and an FE that does not
// follow an FF is dropped. So 00 2F 04 10 FE FF 7C keeps 2F, 04, 10, FF and 7C, and a reply cut
// off after FF ends in "\xFF" instead of a line break.
TEST_F(FsacListing, GetDrivesTurnsTheVolumeReplyIntoLines) {
    struct Case {
        Bytes Reply;
        std::string Text;
    };
    const Case cases[] = {
        {{0x00, 0x2F, 0x00, 0x61, 0xFF, 0xFE, 0x00, 0x2F, 0x00, 0x62}, "/a\r\n/b"},
        {{}, ""},
        {{0x00, 0x2F, 0x00, 0x61, 0xFF, 0xFE}, "/a\r\n"},
        {{0x00, 0x2F, 0x00, 0x61, 0xFF}, "/a\xFF"},
        {{0x00, 0x2F, 0x04, 0x10, 0xFE, 0xFF, 0x7C}, "/\x04\x10\xFF|"},
    };
    for (const Case& c : cases) {
        Reply(c.Reply);
        // The event log grows across rounds, so it is emptied before each call to leave just that
        // call's entry.
        events.clear();
        EXPECT_EQ(item->GetDrives(), c.Text);
        EXPECT_EQ(events, (std::vector{Info("Get Drives")}));
    }
}

// Byte 1 of a request selects the processor, 01 after UseAP in the search test below. The volume
// request keeps 00 there even with the AP selected.
TEST_F(FsacListing, VolumeRequestAlwaysAddressesTheBP) {
    UseAP();
    Reply({});
    item->GetDrives();
    EXPECT_EQ(io.Commands.at(0), (Bytes{0x00, 0x00, 0x00, 0x0A}));
}

// A reply of 300 bytes yields 256 characters. 'v' is not zero and not a separator, so one kept
// byte gives one character and the length shows the cut directly.
TEST_F(FsacListing, VolumeReplyIsCutToItsBuffer) {
    Reply(Bytes(300, 'v'));
    EXPECT_EQ(item->GetDrives(), std::string(256, 'v'));
}

// Each character takes two bytes, high byte first, after the four-byte head, and two zero bytes
// end the pattern. '|' travels as FF FE, the same pair that separates volumes in the GetDrives
// reply. For "/a/|*" that makes 4 + 5 * 2 + 2 = 16 bytes.
TEST_F(FsacListing, SearchRequestCarriesThePatternAs16BitCodes) {
    Reply({0x00, 0x03});
    EXPECT_EQ(item->GetFileCount("/a/|*"), 3);
    UseAP();
    Reply({0x00, 0x03});
    item->GetFileCount("/a/|*");
    const Bytes bp = {0x00, 0x00, 0x00, 0x07, 0x00, 0x2F, 0x00, 0x61, 0x00, 0x2F, 0xFF, 0xFE, 0x00, 0x2A, 0x00, 0x00};
    // Switching to the AP may alter the processor byte alone, so the second expectation is the
    // first one with byte 1 changed.
    Bytes ap = bp;
    ap[1] = 0x01;
    EXPECT_EQ(io.Commands.at(0), bp);
    EXPECT_EQ(io.Commands.at(1), ap);
}

// The count is read high byte first, so 01 02 is 1 * 256 + 2 = 258. A result of 0 is ambiguous: an
// honest 00 00 logs the normal info text, while a reply of 0, 1, 3 or 300 bytes also returns 0 but
// logs an error. Only the event tells the two apart.
TEST_F(FsacListing, SearchCountMustBeExactlyTwoBytes) {
    struct Case {
        Bytes Reply;
        std::uint16_t Count;
        test::DebugEvent Event;
    };
    const Case cases[] = {
        {{0x01, 0x02}, 258, Info("Get File Count Phone")},
        {{0xFF, 0xFF}, 65535, Info("Get File Count Phone")},
        {{0x00, 0x00}, 0, Info("Get File Count Phone")},
        {{0x01}, 0, Error("Get File Count is Failed - Recv Data is Error")},
        {{0x00, 0x01, 0x02}, 0, Error("Get File Count is Failed - Recv Data is Error")},
        {{}, 0, Error("Get File Count is Failed - Recv Data is Error")},
        {Bytes(300, 1), 0, Error("Get File Count is Failed - Recv Data is Error")},
    };
    for (const Case& c : cases) {
        Reply(c.Reply);
        events.clear();
        EXPECT_EQ(item->GetFileCount("/a/|*"), c.Count) << c.Reply.size();
        EXPECT_EQ(events, (std::vector{c.Event}));
    }
}

TEST_F(FsacListing, FailedExchangesAndAClosedPhone) {
    Stall();
    EXPECT_EQ(item->GetDrives(), "");
    Reply({0x41}, 0);  // the phone's status says failure
    EXPECT_EQ(item->GetFileCount("/a/|*"), 0);
    Stall();
    EXPECT_FALSE(item->GetFileList(3, nullptr, nullptr));
    // The listing reports twice, once for the exchange that failed and once for the listing as a
    // whole. The other two calls log a single error each.
    EXPECT_EQ(events, (std::vector{Error("Get Drives Failed - Read Command is Error"),
                                   Error("Get File Count is Failed - Read Command is Error"),
                                   Error("Get File List is Failed - Read Command is Error"),
                                   Error("Get File List is Failed")}));

    item->Close();
    events.clear();
    // Taken after the failures above, so the later comparison proves that the three calls on a
    // closed phone return before anything is sent.
    const std::size_t sent = CommandCount();
    EXPECT_EQ(item->GetDrives(), "");
    EXPECT_EQ(item->GetFileCount("/a/|*"), 0);
    EXPECT_FALSE(item->GetFileList(3, nullptr, nullptr));
    EXPECT_EQ(CommandCount(), sent);
    EXPECT_EQ(events, (std::vector{Error("Get Drives is Failed - Phone isn`t open"),
                                   Error("Get File Count is Failed - Phone isn`t open"),
                                   Error("Get File List is Failed - Phone isn`t open")}));
}

TEST_F(FsacListing, PatternTooLongForOneCommandIsAFailedExchange) {
    // 2042 characters need 4090 request bytes, two more than a command carries.
    EXPECT_EQ(item->GetFileCount(std::string(2042, 'x')), 0);
    // The request is 4 head bytes, 4084 for the pattern and 2 for the closing zeros, 4090 in all.
    // With a limit of 4088, 2041 characters would be the longest pattern that fits. The refusal
    // comes before sending, yet the caller sees the same result and text as for a broken exchange.
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_EQ(events, (std::vector{Error("Get File Count is Failed - Read Command is Error")}));
}

// Names lose blanks and control characters at both ends but keep bytes above 0x7F and a length of
// 260. Flags and type each come in two parts that combine as first * 16 + second: 1 and 4 make
// flags 0x14, which decode to 0x0024, and 1 and 1 make type 17, which decodes to 0x0400. The size
// is unsigned, so 0xFFFFFFFF must not turn negative.
TEST_F(FsacListing, EntriesAreDecoded) {
    struct Case {
        Bytes Entry;
        std::string Name;
        TP2KAttributes Attributes;
        std::uint32_t Size;
    };
    const Case cases[] = {
        {Entry("  /a/x.jpg"), "/a/x.jpg", 0, 0},
        {Entry("\t/a/y \x01"), "/a/y", 0, 0},
        {Entry("/a/f", 0x00, 0x0A), "/a/f", 0x0002 | 0x0008 | 0x0010, 0},
        {Entry("/a/f", 0x01, 0x04), "/a/f", 0x0004 | 0x0020, 0},
        {Entry("/a/f", 0, 0, 0x01, 0x01), "/a/f", 0x0400, 0},
        {Entry("/a/f", 0, 0, 0, 0, 0x00010000), "/a/f", 0, 65536},
        {Entry("/a/f", 0, 0, 0, 0, 0xFFFFFFFF), "/a/f", 0, 0xFFFFFFFF},
        {Entry(std::string(260, 'n')), std::string(260, 'n'), 0, 0},
        {Entry("\xC0\xE1\xE2.txt"), "\xC0\xE1\xE2.txt", 0, 0},
    };
    for (const Case& c : cases) {
        Reply(Batch({c.Entry}));
        std::vector<TP2KFile> seen;
        EXPECT_TRUE(item->GetFileList(1, nullptr, [&](const TP2KFile& f) {
            seen.push_back(f);
            return true;
        }));
        // An assertion that stops the test, because the lines below index the first element.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].FileName, c.Name);
        EXPECT_EQ(seen[0].Attributes, c.Attributes) << c.Name;
        EXPECT_EQ(seen[0].Size, c.Size) << c.Name;
    }
}

// The result is not a copy of the flags. 0x0A keeps 0x02 and 0x08 and adds 0x10, 0x14 gives 0x04
// and 0x20, 0x28 gives 0x08 and 0x40. Flag bits above 0x3F add nothing, so 0xFFFF decodes like
// 0x3F. The type is compared in full: 0x102 has the low byte 2 but does not set 0x0100.
TEST(DecodeAttributes, SetsBitsFromFlagsAndType) {
    struct Case {
        std::uint16_t Flags, Type;
        TP2KAttributes Bits;
    };
    const Case cases[] = {
        {0x00, 0, 0x0000}, {0x01, 0, 0x0001},   {0x0A, 0, 0x001A},  {0x14, 0, 0x0024}, {0x28, 0, 0x0048},
        {0x3F, 0, 0x007F}, {0xFFFF, 0, 0x007F}, {0, 2, 0x0100},     {0, 14, 0x0200},   {0, 17, 0x0400},
        {0, 12, 0x0800},   {0, 1, 0x0000},      {0, 0x102, 0x0000}, {0x80, 3, 0x0000},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeAttributes(c.Flags, c.Type), c.Bits) << c.Flags << " " << c.Type;
}

TEST_F(FsacListing, ResultRequestsUntilTheAnnouncedCount) {
    Reply(Batch({Entry("/a/1")}));
    Reply(Batch({Entry("/a/2")}));
    Reply(Batch({Entry("/a/3")}));
    Reply(Batch({Entry("/a/4")}));
    Reply(Batch({Entry("/a/5")}));
    std::vector<std::string> names;
    EXPECT_TRUE(item->GetFileList(5, nullptr, [&](const TP2KFile& f) {
        names.push_back(f.FileName);
        return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"/a/1", "/a/2", "/a/3", "/a/4", "/a/5"}));
    EXPECT_EQ(CommandCount(), 5u);
    // The request holds no index or name, so it is the same five bytes for each batch and the
    // position in the listing is not something the caller sends.
    for (const Bytes& c : io.Commands) EXPECT_EQ(c, (Bytes{0x00, 0x00, 0x00, 0x08, 0x03}));
    EXPECT_EQ(events, (std::vector{Info("Get File List")}));
}

TEST_F(FsacListing, ListingEndsOnceEveryAnnouncedFileHasCome) {
    // 7 files in batches of 3, 3 and 1 cost three requests, not seven.
    Reply(Batch({Entry("/a/1"), Entry("/a/2"), Entry("/a/3")}));
    Reply(Batch({Entry("/a/4"), Entry("/a/5"), Entry("/a/6")}));
    Reply(Batch({Entry("/a/7")}));
    int seen = 0;
    EXPECT_TRUE(item->GetFileList(7, nullptr, [&](const TP2KFile&) { return ++seen, true; }));
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(CommandCount(), 3u);
}

// Two limits end a listing: the entries received and the number of requests, both measured against
// the announced count. Here three requests bring 0 + 2 + 0 entries and the call still returns
// true, so true does not prove that the full count arrived. The request limit also keeps a phone
// that sends only empty batches from looping the listing forever.
TEST_F(FsacListing, EmptyBatchDoesNotEndTheListingButTheRequestCountDoes) {
    Reply(Batch({}));
    Reply(Batch({Entry("/a/1"), Entry("/a/2")}));
    Reply(Batch({}));
    Reply(Batch({Entry("/a/3")}));  // never asked for: three requests at most
    int seen = 0;
    EXPECT_TRUE(item->GetFileList(3, nullptr, [&](const TP2KFile&) { return ++seen, true; }));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(CommandCount(), 3u);
}

// This refusal is silent: the result is false but no event is logged, unlike a failed exchange or
// a closed phone.
TEST_F(FsacListing, NoRequestForACountOfZeroOrLess) {
    for (std::int32_t count : {0, -1}) EXPECT_FALSE(item->GetFileList(count, nullptr, nullptr));
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_TRUE(events.empty());
}

TEST_F(FsacListing, FailureInTheThirdBatchKeepsWhatCameBefore) {
    UseAP();
    Reply(Batch({Entry("/a/1"), Entry("/a/2"), Entry("/a/3")}));
    Reply(Batch({Entry("/a/4"), Entry("/a/5"), Entry("/a/6")}));
    Stall();
    std::vector<TP2KFile> list;
    int seen = 0;
    // False does not mean an empty list. The six entries of the first two batches have already
    // reached both the callback and the list, so a caller must expect a partial result.
    EXPECT_FALSE(item->GetFileList(9, &list, [&](const TP2KFile&) { return ++seen, true; }));
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(io.Commands.at(2), (Bytes{0x00, 0x01, 0x00, 0x08, 0x03}));
    EXPECT_EQ(events, (std::vector{Error("Get File List is Failed - Read Command is Error"),
                                   Error("Get File List is Failed")}));
}

TEST_F(FsacListing, CallbackAnswerForTheLastEntryOfABatchDecides) {
    // The first answer is no, but every entry of the batch still comes, and
    // the yes for the last one asks for the next batch.
    Reply(Batch({Entry("/a/1"), Entry("/a/2"), Entry("/a/3")}));
    Reply(Batch({Entry("/a/4"), Entry("/a/5"), Entry("/a/6")}));
    Reply(Batch({Entry("/a/7")}));
    std::vector<std::string> names;
    EXPECT_TRUE(item->GetFileList(9, nullptr, [&](const TP2KFile& f) {
        names.push_back(f.FileName);
        // The answers run no, yes, yes in the first batch and yes, yes, no in the second, so the
        // listing goes on after the first and stops after the second. A stop asked for by the
        // callback still counts as success.
        return f.FileName != "/a/1" && f.FileName != "/a/6";
    }));
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(CommandCount(), 2u);
    EXPECT_EQ(events, (std::vector{Info("Get File List")}));
}

TEST_F(FsacListing, CallbackExceptionKeepsThePreviousAnswer) {
    Reply(Batch({Entry("/a/1"), Entry("/a/stop"), Entry("/a/throw")}));
    Reply(Batch({Entry("/a/4")}));
    std::vector<TP2KFile> list;
    // The answers are yes, no and then a throw. The throw leaves the no in force, so the listing
    // stops after one request with three of four files received.
    EXPECT_TRUE(item->GetFileList(4, &list, [&](const TP2KFile& f) -> bool {
        if (f.FileName == "/a/throw") throw std::runtime_error("handler failed");
        return f.FileName != "/a/stop";
    }));
    EXPECT_EQ(CommandCount(), 1u);
    EXPECT_EQ(list.size(), 3u);  // the record still reaches the list

    Reply(Batch({Entry("/a/throw")}));
    Reply(Batch({Entry("/a/5")}));
    int seen = 0;
    EXPECT_TRUE(item->GetFileList(2, nullptr, [&](const TP2KFile& f) -> bool {
        ++seen;
        // An int is thrown, so containing only exceptions derived from std::exception would not be
        // enough.
        if (f.FileName == "/a/throw") throw 42;
        return true;
    }));
    EXPECT_EQ(seen, 2);  // no answer before the throw: go on
}

// The number announced in the batch is capped at three, which keeps decoding within the records a
// batch can hold. The listing count does not trim a batch either: one file was asked for and all
// three are delivered.
TEST_F(FsacListing, BatchAnnouncingMoreThanThreeEntriesGivesThree) {
    Reply(Batch({Entry("/a/1"), Entry("/a/2"), Entry("/a/3"), Entry("/a/4")}, 200));
    std::vector<std::string> names;
    EXPECT_TRUE(item->GetFileList(1, nullptr, [&](const TP2KFile& f) {
        names.push_back(f.FileName);
        return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"/a/1", "/a/2", "/a/3"}));
}

TEST_F(FsacListing, ReplyLengthDoesNotDecideTheEntries) {
    // Two entries announced but only the header sent: the cleared buffer gives empty records.
    Reply(Batch({}, 2));
    std::vector<TP2KFile> list;
    // Records are decoded by the announced number, even beyond the bytes received. That relies on
    // the buffer being cleared first, or leftovers of an earlier reply could show up as files.
    EXPECT_TRUE(item->GetFileList(2, &list, nullptr));
    ASSERT_EQ(list.size(), 1u);  // the two empty names merge into one record
    EXPECT_EQ(list[0].FileName, "");
    EXPECT_EQ(list[0].Size, 0u);
}

// The first spelling and position stay, while size and attributes come from the later record. The
// size goes from 10 to 20 and the attributes from 0x01 to 0x02; they are replaced, not combined,
// which would give 0x03.
TEST_F(FsacListing, ListMergesByNameIgnoringCase) {
    Reply(Batch({Entry("/a/Photo.JPG", 0, 1, 0, 0, 10), Entry("/a/other", 0, 0, 0, 0, 5),
                 Entry("/a/PHOTO.jpg", 0, 2, 0, 0, 20)}));
    std::vector<TP2KFile> list;
    EXPECT_TRUE(item->GetFileList(3, &list, nullptr));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].FileName, "/a/Photo.JPG");
    EXPECT_EQ(list[0].Size, 20u);
    EXPECT_EQ(list[0].Attributes, 0x0002);
}

TEST(AddOrUpdateFile, UpdatesAListedNameOfOtherCaseAndAppendsANewOne) {
    std::vector<TP2KFile> list = {{1, 0, "/a/first"}, {2, 0x01, "/a/\xD4\xEE\xF2\xEE.JPG"}};  // "Фото"
    // The return value is the index of the record that was updated or appended, here 1 and below
    // 2. D4 and F4 are the two cases of one Cyrillic letter in Windows-1251, so the comparison has
    // to fold more than ASCII.
    EXPECT_EQ(AddOrUpdateFile(list, {99, 0x0400, "/A/\xF4\xEE\xF2\xEE.jpg"}), 1);             // "фото"
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].FileName, "/a/\xD4\xEE\xF2\xEE.JPG");
    EXPECT_EQ(list[1].Size, 99u);
    EXPECT_EQ(list[1].Attributes, 0x0400);

    EXPECT_EQ(AddOrUpdateFile(list, {3, 0, "/a/new"}), 2);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(GetP2KFile(list, 2)->FileName, "/a/new");
    // An index equal to the size and a negative one both give null instead of reading outside the
    // list.
    EXPECT_EQ(GetP2KFile(list, 3), nullptr);
    EXPECT_EQ(GetP2KFile(list, -1), nullptr);
}

}  // namespace
}  // namespace korvane
