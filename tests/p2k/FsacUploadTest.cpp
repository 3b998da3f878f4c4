// Open, write and close requests and the uploads built on them.
#include <gtest/gtest.h>

#include "P2KFixture.h"
#include "platform/fake/MemoryFileSystem.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane {
namespace {

using fake::MemoryStream;

using test::Bytes;
using test::Error;
using test::Info;

// Only the unshared read open matters to an upload.
class UploadFiles : public fake::NullFileSystem {
public:
    std::map<std::string, Bytes> Files;
    std::vector<std::string> Opened;
    int StreamsDestroyed = 0;

    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override {
        Opened.push_back(path);
        const auto it = Files.find(path);
        if (it == Files.end())
            throw FileError("Cannot open file \"" + path + "\". The process cannot access the file.");
        return std::make_unique<MemoryStream>(it->second, &StreamsDestroyed);
    }
};

Bytes Pattern(std::size_t ASize) {
    Bytes b(ASize);
    for (std::size_t i = 0; i < ASize; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return b;
}

// The 8-byte head of an open or write request followed by its bytes.
Bytes Request(std::uint8_t AProcessor, std::uint8_t AOpcode, std::uint32_t AWord, const Bytes& ATail) {
    Bytes r(8 + ATail.size(), 0);
    r[1] = AProcessor;
    r[3] = AOpcode;
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<std::uint8_t>(AWord >> (24 - 8 * i));
    std::copy(ATail.begin(), ATail.end(), r.begin() + 8);
    return r;
}

Bytes OpenRequest(std::uint8_t AMode, const std::string& AName, std::uint8_t AProcessor = 0) {
    return Request(AProcessor, 0x00, AMode, Bytes(AName.begin(), AName.end()));
}

Bytes WriteRequest(const Bytes& AData) {
    return Request(0, 0x02, static_cast<std::uint32_t>(AData.size()), AData);
}

const Bytes kCloseRequest = {0x00, 0x00, 0x00, 0x04};

struct FilesFirst {
    UploadFiles files;
};

class FsacUpload : public FilesFirst, public test::P2KPhone {
protected:
    FsacUpload() : P2KPhone(&files) {}

    // The phone accepts the open, AWrites writes and the close.
    void PhoneAccepts(int AWrites) {
        for (int i = 0; i < AWrites + 2; ++i) Reply({});
    }
    bool Upload(const Bytes& AData, std::int32_t ABlockSize, const TP2KProgressCallback& ACallback = nullptr,
                const std::string& APath = "/a/file.bin") {
        MemoryStream stream(AData);
        return item->UploadStream(&stream, APath, ABlockSize, ACallback);
    }
};

TEST_F(FsacUpload, OpenRequestCarriesModeAndName) {
    struct Case {
        TP2KAttributes Flags;
        std::uint8_t Mode;
    };
    const Case cases[] = {
        {0x0000, 0x00}, {0x0001, 0x01}, {0x0011, 0x0B}, {0x0020, 0x14}, {0x0040, 0x28},
        {0x007F, 0x3F}, {0x0080, 0xFF}, {0x0081, 0xFF}, {0xFF00, 0x00}, {0x0008, 0x08},
    };
    for (const Case& c : cases) {
        Reply({});
        EXPECT_TRUE(item->FileOpen("/a/x", c.Flags));
        EXPECT_EQ(io.Commands.back(), OpenRequest(c.Mode, "/a/x")) << c.Flags;
    }
    EXPECT_EQ(io.Commands.at(0), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x61, 0x2F, 0x78}));

    UseAP();
    Reply({});
    EXPECT_TRUE(item->FileOpen("\xC0.txt", 0));
    EXPECT_EQ(io.Commands.back(), OpenRequest(0x00, "\xC0.txt", 0x01));
}

TEST_F(FsacUpload, OpenNameLengthLimit) {
    Reply({});
    EXPECT_TRUE(item->FileOpen(std::string(256, 'n'), 0));
    EXPECT_EQ(io.Commands.back().size(), 264u);
    Reply({});
    EXPECT_TRUE(item->FileOpen("", 0));
    EXPECT_EQ(io.Commands.back().size(), 8u);
    events.clear();
    EXPECT_FALSE(item->FileOpen(std::string(257, 'n'), 0));
    EXPECT_EQ(CommandCount(), 2u);
    EXPECT_EQ(events, (std::vector{Error("File Open is Failed - FileName isn`t normal")}));
}

TEST_F(FsacUpload, OpenAndCloseSucceedOnlyOnAnEmptyReply) {
    for (const Bytes& reply : {Bytes{0x00}, Bytes{0x01}, Bytes{0x00, 0x00}}) {
        Reply(reply);
        Reply(reply);
        events.clear();
        EXPECT_FALSE(item->FileOpen("/a/x", 0));
        EXPECT_FALSE(item->FileClose());
        EXPECT_EQ(events, (std::vector{Info("File Open"), Info("File Close")}));
    }
    Reply({});
    EXPECT_TRUE(item->FileClose());
    EXPECT_EQ(io.Commands.back(), kCloseRequest);
}

TEST_F(FsacUpload, WriteRequestAndLengthLimits) {
    UseAP();
    Reply({});
    EXPECT_TRUE(item->FileWrite(0, {}));
    EXPECT_EQ(io.Commands.back(), (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
    const Bytes data = Pattern(1025);
    Reply({});
    EXPECT_TRUE(item->FileWrite(1024, data));
    EXPECT_EQ(io.Commands.back().size(), 1032u);
    EXPECT_EQ(Bytes(io.Commands.back().begin() + 4, io.Commands.back().begin() + 8), (Bytes{0x00, 0x00, 0x04, 0x00}));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, io.Commands.back().begin() + 8));

    events.clear();
    EXPECT_FALSE(item->FileWrite(1025, data));
    EXPECT_FALSE(item->FileWrite(-1, data));
    EXPECT_FALSE(item->FileWrite(10, std::span<const std::uint8_t>(data).first(9)));  // more than the buffer holds
    EXPECT_EQ(CommandCount(), 2u);
    EXPECT_EQ(events, std::vector(3, Error("File Write is Failed - Length isn`t normal")));
}

TEST_F(FsacUpload, WriteIsRefusedOnlyByTheSingleByteOne) {
    struct Case {
        Bytes Reply;
        bool Accepted;
        test::DebugEvent Event;
    };
    const Case cases[] = {
        {{0x01}, false, Error("File Write is Failed - Phone refused data")},
        {{0x00}, true, Info("File Write")},
        {{}, true, Info("File Write")},
        {{0x02}, true, Info("File Write")},
        // Only one reply byte fits the buffer; a longer refusal is still a refusal.
        {{0x01, 0x00}, false, Error("File Write is Failed - Phone refused data")},
    };
    for (const Case& c : cases) {
        Reply(c.Reply);
        events.clear();
        EXPECT_EQ(item->FileWrite(1, Bytes{0x55}), c.Accepted) << c.Reply.size();
        EXPECT_EQ(events, (std::vector{c.Event}));
    }
}

TEST_F(FsacUpload, ClosedPhoneAndFailedExchanges) {
    Stall();
    Stall();
    Stall();
    EXPECT_FALSE(item->FileOpen("/a/x", 0));
    EXPECT_FALSE(item->FileWrite(1, Bytes{1}));
    EXPECT_FALSE(item->FileClose());
    item->Close();
    events.clear();
    MemoryStream stream(Pattern(10));
    EXPECT_FALSE(item->FileOpen("/a/x", 0));
    EXPECT_FALSE(item->FileWrite(1, Bytes{1}));
    EXPECT_FALSE(item->FileClose());
    EXPECT_FALSE(item->UploadStream(&stream, "/a/x", 1024, nullptr));
    EXPECT_EQ(CommandCount(), 3u);
    EXPECT_EQ(events, (std::vector{Error("File Open is Failed - Phone isn`t open"),
                                   Error("File Write is Failed - Phone isn`t open"),
                                   Error("File Close is Failed - Phone isn`t open"),
                                   Error("File Upload is Failed - Phone isn`t open")}));
}

TEST_F(FsacUpload, FailedExchangeTexts) {
    Stall();
    Stall();
    Stall();
    EXPECT_FALSE(item->FileOpen("/a/x", 0));
    EXPECT_FALSE(item->FileWrite(1, Bytes{1}));
    EXPECT_FALSE(item->FileClose());
    EXPECT_EQ(events, (std::vector{Error("File Open is Failed - Read Command is Error"),
                                   Error("File Write is Failed - Read Command is Error"),
                                   Error("File Close is Failed - Read Command is Error")}));
}

TEST_F(FsacUpload, UploadWritesBlocksAndReportsProgress) {
    const Bytes data = Pattern(2500);
    PhoneAccepts(3);
    std::vector<std::pair<int, int>> progress;
    EXPECT_TRUE(Upload(data, 1024, [&](std::int32_t done, std::int32_t total) {
        progress.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1024, 2500}, {2048, 2500}, {2500, 2500}}));
    ASSERT_EQ(CommandCount(), 5u);
    EXPECT_EQ(io.Commands[0], OpenRequest(0x00, "/a/file.bin"));
    EXPECT_EQ(io.Commands[1], WriteRequest(Bytes(data.begin(), data.begin() + 1024)));
    EXPECT_EQ(io.Commands[2], WriteRequest(Bytes(data.begin() + 1024, data.begin() + 2048)));
    EXPECT_EQ(io.Commands[3], WriteRequest(Bytes(data.begin() + 2048, data.end())));
    EXPECT_EQ(io.Commands[4], kCloseRequest);
    EXPECT_EQ(events, (std::vector{Info("File Open"), Info("File Write"), Info("File Write"), Info("File Write"),
                                   Info("File Close"), Info("File Upload")}));
}

TEST_F(FsacUpload, SourceSmallerThanTheBlockGoesInOneWrite) {
    PhoneAccepts(1);
    EXPECT_TRUE(Upload(Pattern(500), 2048));
    EXPECT_EQ(CommandCount(), 3u);
    EXPECT_EQ(io.Commands[1].size(), 508u);
}

// A source that grows while it is sent (a log being written) holds more than
// the size the upload began with: the upload stops before the bytes past it
// and fails as the local file's fault, not the phone's.
TEST_F(FsacUpload, ASourceThatGrewFailsAsTheLocalFilesFault) {
    class Grown : public MemoryStream {
    public:
        using MemoryStream::MemoryStream;
        std::int64_t Size() override { return 2100; }
    };
    const Bytes data = Pattern(2500);
    PhoneAccepts(2);
    Grown stream(data);
    EXPECT_FALSE(item->UploadStream(&stream, "/a/file.bin", 1024, nullptr));
    EXPECT_EQ(item->LastStatus(), TP2KStatus::LocalFile);
    ASSERT_EQ(CommandCount(), 4u);
    EXPECT_EQ(io.Commands[2], WriteRequest(Bytes(data.begin() + 1024, data.begin() + 2048)));
    EXPECT_EQ(io.Commands[3], kCloseRequest);
}

// The writes carry no offset: after a block is lost every later one would
// land in the wrong place, so the upload stops at the first failed block.
TEST_F(FsacUpload, UploadStopsAtTheFirstFailedBlock) {
    {
        // A 2048-byte block is refused before it is sent.
        PhoneAccepts(0);
        std::vector<std::pair<int, int>> progress;
        EXPECT_FALSE(Upload(Pattern(2500), 2048, [&](std::int32_t d, std::int32_t t) {
            progress.emplace_back(d, t);
            return true;
        }));
        EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2500}}));
        EXPECT_EQ(io.Commands, (std::vector{OpenRequest(0, "/a/file.bin"), kCloseRequest}));
        EXPECT_EQ(events, (std::vector{Info("File Open"), Error("File Write is Failed - Length isn`t normal"),
                                       Info("File Close"), Error("File Upload is Failed")}));
    }
    io.Commands.clear();
    events.clear();
    {
        // The phone refuses the second of three blocks; the third is never sent.
        Reply({});
        Reply({});
        Reply({0x01});
        Reply({});
        EXPECT_FALSE(Upload(Pattern(2500), 1024));
        ASSERT_EQ(CommandCount(), 4u);
        EXPECT_EQ(io.Commands[3], kCloseRequest);
        EXPECT_EQ(events.back(), Error("File Upload is Failed"));
    }
    io.Commands.clear();
    {
        // A failed exchange ends it the same way.
        Reply({});
        Stall();
        Reply({});
        EXPECT_FALSE(Upload(Pattern(2500), 1024));
        EXPECT_EQ(CommandCount(), 3u);
        EXPECT_EQ(io.Commands[2], kCloseRequest);
    }
}

TEST_F(FsacUpload, BlockSizeZeroWritesNothing) {
    for (std::int32_t blockSize : {0, -5}) {
        io.Commands.clear();
        events.clear();
        PhoneAccepts(0);
        int calls = 0;
        EXPECT_FALSE(Upload(Pattern(100), blockSize, [&](std::int32_t, std::int32_t) { return ++calls, true; }));
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(io.Commands, (std::vector{OpenRequest(0, "/a/file.bin"), kCloseRequest}));
        EXPECT_EQ(events, (std::vector{Info("File Open"), Info("File Close"), Error("File Upload is Failed")}));
    }
}

TEST_F(FsacUpload, CallbackCanStopTheUpload) {
    PhoneAccepts(1);
    EXPECT_FALSE(Upload(Pattern(2500), 1024, [](std::int32_t, std::int32_t) { return false; }));
    EXPECT_EQ(io.Commands.size(), 3u);
    EXPECT_EQ(io.Commands.back(), kCloseRequest);
    EXPECT_EQ(events.back(), Error("File Upload is Failed"));

    io.Commands.clear();
    PhoneAccepts(3);
    // A no after the last block changes nothing: every byte is on the phone.
    EXPECT_TRUE(Upload(Pattern(2500), 1024, [](std::int32_t done, std::int32_t) { return done < 2500; }));
    EXPECT_EQ(io.Commands.size(), 5u);

    io.Commands.clear();
    PhoneAccepts(3);
    EXPECT_TRUE(Upload(Pattern(2500), 1024, [](std::int32_t, std::int32_t) -> bool { throw std::runtime_error("x"); }));
}

TEST_F(FsacUpload, FailedCloseFailsTheUploadEvenWithEveryByteWritten) {
    Reply({});
    Reply({});
    Reply({0x00});  // a close reply with data
    EXPECT_FALSE(Upload(Pattern(10), 1024));
    EXPECT_EQ(events,
              (std::vector{Info("File Open"), Info("File Write"), Info("File Close"),
                           Error("File Upload is Failed - file isn`t close", true), Error("File Upload is Failed")}));
}

TEST_F(FsacUpload, RefusedOpenSendsNothingElse) {
    Reply({0x01});
    EXPECT_FALSE(Upload(Pattern(10), 1024));
    EXPECT_EQ(CommandCount(), 1u);
    EXPECT_EQ(events, (std::vector{Info("File Open"), Error("File Upload is Failed - file isn`t opened")}));
}

TEST_F(FsacUpload, AbnormalSourceOrPathSendsNothing) {
    MemoryStream ok(Pattern(10));
    MemoryStream empty({});
    EXPECT_FALSE(item->UploadStream(&empty, "/a/x", 1024, nullptr));
    EXPECT_FALSE(item->UploadStream(nullptr, "/a/x", 1024, nullptr));
    EXPECT_FALSE(item->UploadStream(&ok, "", 1024, nullptr));
    EXPECT_FALSE(item->UploadStream(&ok, std::string(256, 'p'), 1024, nullptr));
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_EQ(events, std::vector(4, Error("File Upload is Failed - FileName isn`t normal")));

    PhoneAccepts(1);
    EXPECT_TRUE(item->UploadStream(&ok, std::string(255, 'p'), 1024, nullptr));
}

TEST_F(FsacUpload, SecondUploadWhileOneRunsIsRefused) {
    PhoneAccepts(3);
    bool nested = true;
    EXPECT_TRUE(Upload(Pattern(2500), 1024, [&](std::int32_t done, std::int32_t) {
        // The callback lets messages run; one of them asks for another upload.
        if (done == 1024) nested = Upload(Pattern(10), 1024);
        return true;
    }));
    EXPECT_FALSE(nested);
    EXPECT_EQ(CommandCount(), 5u);
    EXPECT_EQ(events[2], Error("File Upload is Failed - upload is already running"));
    EXPECT_EQ(events.back(), Info("File Upload"));

    // Once it is over, the next upload runs.
    PhoneAccepts(1);
    EXPECT_TRUE(Upload(Pattern(10), 1024));
}

TEST_F(FsacUpload, UploadFileOpensTheLocalFileUnshared) {
    files.Files["C:\\korvane\\drives\\a\\pic.jpg"] = Pattern(1500);
    PhoneAccepts(2);
    EXPECT_TRUE(item->UploadFile("C:\\korvane\\drives\\a\\pic.jpg", "/a/pic.jpg", 1024, nullptr));
    EXPECT_EQ(files.StreamsDestroyed, 1);
    EXPECT_EQ(io.Commands.size(), 4u);

    Reply({});
    Reply({0x01});  // refused first block: the stream is still released
    Reply({});
    EXPECT_FALSE(item->UploadFile("C:\\korvane\\drives\\a\\pic.jpg", "/a/pic.jpg", 1024, nullptr));
    EXPECT_EQ(files.StreamsDestroyed, 2);
}

TEST_F(FsacUpload, LocalOpenErrorPropagatesBeforeAnyRequest) {
    events.clear();
    EXPECT_THROW(item->UploadFile("C:\\korvane\\drives\\a\\held.jpg", "/a/held.jpg", 1024, nullptr), FileError);
    EXPECT_EQ(files.Opened, (std::vector<std::string>{"C:\\korvane\\drives\\a\\held.jpg"}));
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace korvane
