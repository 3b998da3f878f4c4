// Read, seek, download, delete, folders, free space, file lookup and the model
// name, byte for byte on the wire.
#include <gtest/gtest.h>

#include <map>

#include "P2KFixture.h"
#include "p2k/MotoSysUtils.h"
#include "platform/ByteOrder.h"
#include "platform/fake/MemoryFileSystem.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane {
namespace {

using fake::MemoryOutput;

using test::Bytes;
using test::Error;
using test::Info;

// "00 01 0a" -> {0x00, 0x01, 0x0A}.
Bytes Hex(std::string AText) {
    std::erase(AText, ' ');
    return HexToBytes(AText);
}

Bytes Cat(Bytes AHead, const Bytes& ATail) {
    AHead.insert(AHead.end(), ATail.begin(), ATail.end());
    return AHead;
}

Bytes Text(const std::string& AText) {
    return Bytes(AText.begin(), AText.end());
}

Bytes Pattern(std::size_t ASize, std::uint8_t AFirst = 7) {
    Bytes b(ASize);
    for (std::size_t i = 0; i < ASize; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + AFirst);
    return b;
}

Bytes ReadRequest(std::uint32_t ACount) {
    Bytes r = Hex("00 00 00 01 00 00 00 00");
    be::Put32(r, 4, ACount);
    return r;
}

Bytes SeekRequest(std::int32_t AOffset, std::uint8_t AWhence) {
    Bytes r = Hex("00 00 00 03 00 00 00 00");
    be::Put32(r, 4, static_cast<std::uint32_t>(AOffset));
    r.push_back(AWhence);
    return r;
}

using PendingFiles = fake::PendingMemoryFiles;

struct FilesFirst {
    PendingFiles files;
};

class FsacDownload : public FilesFirst, public test::P2KPhone {
protected:
    FsacDownload() : P2KPhone(&files) {}

    // The phone answers the open and the seek to 0, then the given blocks, then the close.
    void PhoneServes(const Bytes& AContent, std::size_t ABlock) {
        Reply({});
        Reply({});
        for (std::size_t at = 0; at < AContent.size(); at += ABlock) {
            const std::size_t n = std::min(ABlock, AContent.size() - at);
            // A last byte alone is read with the byte before it.
            if (n == 1 && at > 0) {
                Reply({});
                Reply({AContent[at - 1], AContent[at]});
            } else {
                Reply(Bytes(AContent.begin() + static_cast<std::ptrdiff_t>(at),
                            AContent.begin() + static_cast<std::ptrdiff_t>(at + n)));
            }
        }
        Reply({});
    }
    // The command id of the Nth command written.
    std::uint16_t CommandId(std::size_t AIndex) const {
        const auto writes = io.CallsOf(&test::IoCall::IsWrite);
        return be::Get16(writes.at(AIndex).Input, 10);
    }
};

// Each operation's request on the wire, and how its reply is read.
TEST_F(FsacDownload, RequestsAndRepliesOnTheWire) {
    struct Case {
        const char* Name;
        std::function<std::string(TMotoP2KModemItem&)> Call;  // the result as text
        Bytes Request;
        Bytes ReplyData;
        std::string Result;
        std::string Event;
    };
    Bytes buffer(1024);
    const Bytes freeSpace = Cat(Hex("00 00 00 0B 00 00 00 2F 00 61 00 00"), Bytes(244, 0));
    const std::vector<Case> cases = {
        {"read",
         [&](auto& i) { return std::to_string(i.FileRead(3, buffer)); },
         ReadRequest(3),
         {1, 2, 3},
         "3",
         "File Read"},
        {"read at the end",
         [&](auto& i) { return std::to_string(i.FileRead(1024, buffer)); },
         ReadRequest(1024),
         {},
         "0",
         "File Read"},
        {"seek from the start",
         [](auto& i) { return std::to_string(i.FileSeek(1023)); },
         SeekRequest(1023, 0),
         {},
         "1",
         "File Seek"},
        {"seek back from the end",
         [](auto& i) { return std::to_string(i.FileSeek(-2, soFromEnd)); },
         SeekRequest(-2, 2),
         {},
         "1",
         "File Seek"},
        {"seek from here",
         [](auto& i) { return std::to_string(i.FileSeek(5, soFromCurrent)); },
         SeekRequest(5, 1),
         {},
         "1",
         "File Seek"},
        {"delete",
         [](auto& i) { return std::to_string(i.FileDelete("/a/x")); },
         Hex("00 00 00 05 2F 61 2F 78"),
         {},
         "1",
         "File Delete"},
        {"make folder",
         [](auto& i) { return std::to_string(i.CreateFolder("/a/d")); },
         Hex("00 00 00 0E 00 00 00 10 2F 61 2F 64"),
         {},
         "1",
         "Create Folder"},
        {"remove folder",
         [](auto& i) { return std::to_string(i.RemoveFolder("/a/d")); },
         Hex("00 00 00 0F 00 00 00 10 2F 61 2F 64"),
         {},
         "1",
         "Remove Folder"},
        {"free space", [](auto& i) { return std::to_string(i.GetFreeSpace("/a").value_or(0)); }, freeSpace,
         Hex("00 10 02 00"), "1049088", "Get Free Space"},
        {"refused delete",
         [](auto& i) { return std::to_string(i.FileDelete("/a/x")); },
         Hex("00 00 00 05 2F 61 2F 78"),
         {0x01},
         "0",
         "File Delete is Failed - Phone refused it"},
        {"refused folder",
         [](auto& i) { return std::to_string(i.CreateFolder("/a/d")); },
         Hex("00 00 00 0E 00 00 00 10 2F 61 2F 64"),
         {0x01},
         "0",
         "Create Folder is Failed - Phone refused it"},
        {"refused seek",
         [](auto& i) { return std::to_string(i.FileSeek(9)); },
         SeekRequest(9, 0),
         {0x01},
         "0",
         "File Seek is Failed - Phone refused to seek"},
        {"refused read",
         [&](auto& i) { return std::to_string(i.FileRead(3, buffer)); },
         ReadRequest(3),
         {0x01},
         "-1",
         "File Read is Failed - Phone refused to read"},
        {"one byte 01 is data",
         [&](auto& i) { return std::to_string(i.FileRead(1, buffer)); },
         ReadRequest(1),
         {0x01},
         "1",
         "File Read"},
        {"free space not four bytes",
         [](auto& i) { return std::to_string(i.GetFreeSpace("/a").has_value()); },
         freeSpace,
         {0x01},
         "0",
         "Get Free Space is Failed - Recv Data is Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        io.Commands.clear();
        events.clear();
        Reply(c.ReplyData);
        EXPECT_EQ(c.Call(*item), c.Result);
        ASSERT_EQ(io.Commands.size(), 1u);
        EXPECT_EQ(io.Commands[0], c.Request);
        EXPECT_EQ(CommandId(io.CallsOf(&test::IoCall::IsWrite).size() - 1), 0x004A);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Text, c.Event);
        EXPECT_EQ(events[0].Type, c.Event.find("Failed") != std::string::npos ? dtError : dtInfo);
    }
}

TEST_F(FsacDownload, TheAPSelectorAndCyrillicPathsTravelAsTheyAre) {
    UseAP();
    Reply({});
    EXPECT_TRUE(item->CreateFolder("/a/\xCF\xE0\xEF\xEA\xE0"));  // "Папка" in Windows-1251
    EXPECT_EQ(io.Commands.back(), Cat(Hex("00 01 00 0E 00 00 00 10"), Text("/a/\xCF\xE0\xEF\xEA\xE0")));
    Reply({});
    EXPECT_TRUE(item->FileSeek(0));
    EXPECT_EQ(io.Commands.back(), Hex("00 01 00 03 00 00 00 00 00"));
    Reply(Hex("00 00 00 00"));
    EXPECT_EQ(item->GetFreeSpace("/b"), 0u);
    EXPECT_EQ(Bytes(io.Commands.back().begin(), io.Commands.back().begin() + 12),
              Hex("00 01 00 0B 00 00 00 2F 00 62 00 00"));
}

// Nothing is sent for a closed phone or arguments the phone cannot take.
TEST_F(FsacDownload, RefusesWithoutSending) {
    Bytes buffer(1024);
    MemoryOutput out;
    const TP2KFile file{10, 0, "/a/f"};
    EXPECT_EQ(item->FileRead(0, buffer), -1);
    EXPECT_EQ(item->FileRead(1025, buffer), -1);
    EXPECT_EQ(item->FileRead(8, std::span(buffer).first(4)), -1) << "more than the buffer holds";
    EXPECT_FALSE(item->FileSeek(0, static_cast<TP2KSeekOrigin>(3)));
    EXPECT_FALSE(item->FileDelete(""));
    EXPECT_FALSE(item->FileDelete("/a/" + std::string(254, 'x')));
    EXPECT_FALSE(item->CreateFolder("/a/d/"));
    EXPECT_FALSE(item->RemoveFolder(""));
    EXPECT_FALSE(item->GetFreeSpace("").has_value());
    EXPECT_FALSE(item->DownloadStream(&out, file, 0, nullptr));
    EXPECT_FALSE(item->DownloadStream(&out, file, 1025, nullptr));
    EXPECT_FALSE(item->DownloadStream(nullptr, file, 1024, nullptr));
    EXPECT_EQ(events[0], Error("File Read is Failed - Length isn`t normal"));
    EXPECT_EQ(events[9], Error("File Download is Failed - Block size isn`t normal"));
    EXPECT_EQ(CommandCount(), 0u);

    item->Close();
    events.clear();
    EXPECT_EQ(item->FileRead(1, buffer), -1);
    EXPECT_FALSE(item->FileSeek(0));
    EXPECT_FALSE(item->FileDelete("/a/x"));
    EXPECT_FALSE(item->CreateFolder("/a/d"));
    EXPECT_FALSE(item->RemoveFolder("/a/d"));
    EXPECT_FALSE(item->GetFreeSpace("/a").has_value());
    EXPECT_EQ(item->GetPhoneModel(), "");
    EXPECT_FALSE(item->DownloadStream(&out, file, 1024, nullptr));
    EXPECT_FALSE(item->DownloadFile(file, "C:\\f", 1024, nullptr));
    EXPECT_EQ(CommandCount(), 0u);
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0], Error("File Read is Failed - Phone isn`t open"));
    EXPECT_EQ(events[6], Error("Get Phone Model is Failed - Phone isn`t open"));
    EXPECT_TRUE(files.Files.empty());
    EXPECT_EQ(files.Abandoned, 0) << "no local file is made for a closed phone";
}

TEST_F(FsacDownload, ModelNameIsSettingRecordInSixteenBitCharacters) {
    // " E1 Ёж " with padding blanks and a zero character that ends it.
    // The record follows the result byte 00.
    Reply(Hex("00 00 20 00 45 00 31 00 20 04 01 04 36 00 20 00 00 00 41"));
    EXPECT_EQ(item->GetPhoneModel(), "E1 \xA8\xE6");
    EXPECT_EQ(CommandId(0), 0x0020);
    EXPECT_EQ(io.Commands[0], Hex("01 17 00 01 00 00 00 00"));
    EXPECT_EQ(events.back(), Info("Get Phone Model"));

    Reply({});
    EXPECT_EQ(item->GetPhoneModel(), "");
    EXPECT_EQ(events.back(), Error("Get Phone Model is Failed - Recv Data is Error"));
    // A phone that keeps its name elsewhere refuses the setting: a refusal, not a broken exchange.
    Reply(Hex("05"));
    EXPECT_EQ(item->GetPhoneModel(), "");
    EXPECT_EQ(item->LastStatus(), TP2KStatus::Refused);
    Stall();
    EXPECT_EQ(item->GetPhoneModel(), "");
    EXPECT_EQ(events.back(), Error("Get Phone Model is Failed - Read Command is Error"));
}

// Blocks of the asked size, progress after each, the last byte never read alone.
TEST_F(FsacDownload, DownloadReadsBlocksAndReportsEach) {
    struct Case {
        std::size_t Size;
        std::int32_t Block;
        std::vector<Bytes> Reads;  // the read and seek requests between the seek to 0 and the close
    };
    const std::vector<Case> cases = {
        {0, 1024, {}},
        {1024, 1024, {ReadRequest(1024)}},
        {1025, 1024, {ReadRequest(1024), SeekRequest(1023, 0), ReadRequest(2)}},
        {2500, 1024, {ReadRequest(1024), ReadRequest(1024), ReadRequest(452)}},
        {3, 2, {ReadRequest(2), SeekRequest(1, 0), ReadRequest(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        io.Commands.clear();
        events.clear();
        // Every byte 01, the phone's refusal, so data can never pass for one.
        const Bytes content(c.Size, 0x01);
        PhoneServes(content, static_cast<std::size_t>(c.Block));
        MemoryOutput out;
        std::vector<std::pair<int, int>> progress;
        const TP2KFile file{static_cast<std::uint32_t>(c.Size), 0x0105, "/a/f.bin"};
        EXPECT_TRUE(item->DownloadStream(&out, file, c.Block, [&](std::int32_t ADone, std::int32_t ATotal) {
            progress.emplace_back(ADone, ATotal);
            return true;
        }));
        EXPECT_EQ(out.Data, content);
        // The open mode is the listing's second flag byte (attribute bits 0..3).
        std::vector<Bytes> expected = {Cat(Hex("00 00 00 00 00 00 00 05"), Text("/a/f.bin")), SeekRequest(0, 0)};
        expected.insert(expected.end(), c.Reads.begin(), c.Reads.end());
        expected.push_back(Hex("00 00 00 04"));
        EXPECT_EQ(io.Commands, expected);
        const std::size_t blocks = (c.Size + c.Block - 1) / c.Block;
        ASSERT_EQ(progress.size(), blocks);
        if (blocks) {
            EXPECT_EQ(progress.back(), std::make_pair(int(c.Size), int(c.Size)));
        }
        EXPECT_EQ(events.back(), Info("File Download"));
    }
}

// A file of one byte is read with a request for two too: a one-byte answer 01
// is the phone's refusal, so a file that holds just that byte cannot be told
// from one and fails instead of passing a refusal off as data.
TEST_F(FsacDownload, AOneByteFileIsAskedForTwoBytesAndALoneOneIsARefusal) {
    const TP2KFile file{1, 0, "/a/f.bin"};
    for (const std::uint8_t byte : {std::uint8_t{'Z'}, std::uint8_t{0x01}}) {
        SCOPED_TRACE(int(byte));
        io.Commands.clear();
        PhoneServes(Bytes{byte}, 1024);
        MemoryOutput out;
        EXPECT_EQ(item->DownloadStream(&out, file, 1024, nullptr), byte != 0x01);
        EXPECT_EQ(io.Commands.at(2), ReadRequest(2));
        EXPECT_EQ(io.Commands.back(), Hex("00 00 00 04")) << "the file is closed either way";
        if (byte != 0x01) {
            EXPECT_EQ(out.Data, Bytes{byte});
        } else {
            EXPECT_EQ(item->LastStatus(), TP2KStatus::Refused);
        }
    }
}

// Whatever stops a download, the phone's file is closed and nothing more is read.
TEST_F(FsacDownload, DownloadStopsAtTheFirstFailureAndStillCloses) {
    const Bytes content = Pattern(3000);
    const TP2KFile file{3000, 0, "/a/f"};
    struct Case {
        const char* Name;
        std::function<void()> Phone;
        bool Stop = false;  // the callback answers false after the first block
        bool FailLocal = false;
        std::size_t Delivered;
        std::string Reason;
    };
    const Bytes first(content.begin(), content.begin() + 1024);
    const std::vector<Case> cases = {
        {"refused read",
         [&] {
             Reply({});
             Reply({});
             Reply(first);
             Reply({0x01});
             Reply({});
         },
         false, false, 1024, "File Read is Failed - Phone refused to read"},
        {"stalled read",
         [&] {
             Reply({});
             Reply({});
             Reply(first);
             Stall();
             Reply({});
         },
         false, false, 1024, "File Read is Failed - Read Command is Error"},
        {"short file",
         [&] {
             Reply({});
             Reply({});
             Reply(first);
             Reply({1, 2});
             Reply({});
         },
         false, false, 1024, "File Download is Failed - file is shorter than listed"},
        {"refused seek",
         [&] {
             Reply({});
             Reply({0x01});
             Reply({});
         },
         false, false, 0, "File Seek is Failed - Phone refused to seek"},
        {"stopped",
         [&] {
             Reply({});
             Reply({});
             Reply(first);
             Reply({});
         },
         true, false, 1024, ""},
        {"local write fails",
         [&] {
             Reply({});
             Reply({});
             Reply(first);
             Reply({});
         },
         false, true, 0, "File Download is Failed - local file isn`t written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        io.Commands.clear();
        io.Replies.clear();
        events.clear();
        c.Phone();
        MemoryOutput out;
        out.FailWrites = c.FailLocal;
        EXPECT_FALSE(item->DownloadStream(&out, file, 1024, [&](std::int32_t, std::int32_t) { return !c.Stop; }));
        EXPECT_EQ(out.Data.size(), c.Delivered);
        EXPECT_EQ(io.Commands.back(), Hex("00 00 00 04")) << "the phone file is closed";
        EXPECT_TRUE(io.Replies.empty()) << "no request after the failure but the close";
        EXPECT_EQ(events.back(), Error("File Download is Failed"));
        if (!c.Reason.empty()) {
            EXPECT_NE(std::find(events.begin(), events.end(), Error(c.Reason)), events.end()) << c.Reason;
        }
    }
}

TEST_F(FsacDownload, RefusedOpenSendsNothingMore) {
    Reply({0x01});
    MemoryOutput out;
    EXPECT_FALSE(item->DownloadStream(&out, TP2KFile{5, 0, "/a/f"}, 1024, nullptr));
    EXPECT_EQ(CommandCount(), 1u);
    EXPECT_EQ(events.back(), Error("File Download is Failed - file isn`t opened"));
}

TEST_F(FsacDownload, DownloadFileCommitsOnlyACompleteFile) {
    const Bytes content = Pattern(1500);
    const TP2KFile file{1500, 0, "/a/f"};
    PhoneServes(content, 1024);
    EXPECT_TRUE(item->DownloadFile(file, "C:\\in\\f", 1024, nullptr));
    EXPECT_EQ(files.Files["C:\\in\\f"], content);

    // A failed block: nothing appears under the name.
    Reply({});
    Reply({});
    Reply({0x01});
    Reply({});
    EXPECT_FALSE(item->DownloadFile(file, "C:\\in\\g", 1024, nullptr));
    EXPECT_EQ(files.Files.count("C:\\in\\g"), 0u);
    EXPECT_EQ(files.Abandoned, 1);

    // An existing file is left alone unless replacing is asked for; the phone is not asked.
    io.Commands.clear();
    files.Files["C:\\in\\h"] = {9};
    EXPECT_FALSE(item->DownloadFile(file, "C:\\in\\h", 1024, nullptr));
    EXPECT_EQ(files.Files["C:\\in\\h"], Bytes{9});
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_EQ(events.back().Text.rfind("File Download is Failed - local file isn`t created", 0), 0u);
    PhoneServes(content, 1024);
    EXPECT_TRUE(item->DownloadFile(file, "C:\\in\\h", 1024, nullptr, true));
    EXPECT_EQ(files.Files["C:\\in\\h"], content);
}

}  // namespace
}  // namespace korvane
