// The emulated phone's reading, seeking, deleting, folders, free space and
// settings, on every kind of storage, at the FSAC level.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "RawHost.h"
#include "emulator/EmulatedPhone.h"
#include "platform/Cp1251.h"

namespace korvane::emu {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::BytesOf;
using test::RawHost;

const Bytes kFailure{0x01};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes FolderParams(const std::string& name) {
    return Concat(RawHost::Be32(0x10), BytesOf(name));
}

Bytes FreeSpaceParams(const std::string& volume) {
    Bytes params{0, 0};
    for (const char c : volume) params.insert(params.end(), {0, static_cast<std::uint8_t>(c)});
    params.insert(params.end(), {0, 0});
    params.resize(252, 0);  // the host pads the request to 256 bytes
    return params;
}

std::uint32_t Be32Of(const Bytes& data) {
    return data.size() == 4 ? std::uint32_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3] : 0xFFFFFFFF;
}

struct StorageKind {
    const char* Name;
    std::function<std::unique_ptr<IPhoneStorage>(const fs::path&)> Make;
};

void PrintTo(const StorageKind& AKind, std::ostream* AOut) {
    *AOut << AKind.Name;
}

class EveryStorage : public ::testing::TestWithParam<StorageKind> {
protected:
    void SetUp() override {
        folder = MakeOwnFolder();
        phone = std::make_unique<EmulatedPhone>(GetParam().Make(folder));
        host = std::make_unique<RawHost>(*phone);
    }
    void TearDown() override {
        host.reset();
        phone.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void Put(const std::string& name, const Bytes& content) {
        ASSERT_EQ(host->Open(name).Length(), 0) << name;
        for (std::size_t at = 0; at < content.size(); at += 1024) {
            const auto end = content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), at + 1024));
            ASSERT_EQ(host->Write(Bytes(content.begin() + static_cast<std::ptrdiff_t>(at), end)).Length(), 0) << name;
        }
        ASSERT_EQ(host->Close().Length(), 0) << name;
    }
    Bytes Ok() const { return {}; }

    // One new folder right in the temporary folder: a parameterised test's
    // name holds a slash, which as a path would make a folder inside another
    // and leave the outer one behind.
    static fs::path MakeOwnFolder() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        std::random_device random;
        for (;;) {
            const fs::path path =
                fs::temp_directory_path() / ("korvane-fileops-" + name + "-" + std::to_string(random()));
            if (fs::create_directory(path)) return path;
        }
    }

    fs::path folder;
    std::unique_ptr<EmulatedPhone> phone;
    std::unique_ptr<RawHost> host;
};

TEST_P(EveryStorage, SeekMovesTheReadPositionWithinTheFile) {
    Put("/a/seek.bin", {10, 11, 12, 13, 14, 15});
    host->Open("/a/seek.bin");
    const auto seek = [&](std::int32_t offset, std::uint8_t whence) {
        Bytes params = RawHost::Be32(static_cast<std::uint32_t>(offset));
        params.push_back(whence);
        return host->Fsac(kFsacSeek, params).Data();
    };
    const auto read = [&](std::uint32_t n) { return host->Fsac(kFsacRead, RawHost::Be32(n)).Data(); };
    EXPECT_EQ(seek(4, 0), Ok());
    EXPECT_EQ(read(1), Bytes{14});
    EXPECT_EQ(seek(-3, 1), Ok());
    EXPECT_EQ(read(2), (Bytes{12, 13}));
    EXPECT_EQ(seek(-1, 2), Ok());
    EXPECT_EQ(read(1024), Bytes{15});
    EXPECT_EQ(seek(6, 0), Ok()) << "the end itself is a place";
    EXPECT_EQ(seek(7, 0), kFailure) << "past the end";
    EXPECT_EQ(seek(-1, 0), kFailure) << "before the start";
    EXPECT_EQ(seek(0, 3), kFailure) << "no such origin";
    EXPECT_EQ(read(0), kFailure);
    EXPECT_EQ(read(1025), kFailure) << "more than one block";
    host->Close();
    EXPECT_EQ(seek(0, 0), kFailure) << "no open file";
}

TEST_P(EveryStorage, NamesCompareWithoutRegardToCase) {
    const std::string name = Utf8ToCp1251("/a/Папка/Файл.TXT");
    const std::string other = Utf8ToCp1251("/a/пАПКА/фАЙЛ.txt");
    Put(name, BytesOf("first"));
    Put(other, BytesOf("second"));
    const std::string folderName = Utf8ToCp1251("/a/Папка/");
    const auto listed = phone->Storage().Search(folderName, "*");
    ASSERT_EQ(listed.size(), 1u) << "one file on the phone";
    EXPECT_EQ(listed[0].Name, name) << "it keeps the name it was made with";
    host->Open(other);
    EXPECT_EQ(host->Fsac(kFsacRead, RawHost::Be32(100)).Data(), BytesOf("second"));
    EXPECT_EQ(host->Fsac(kFsacDelete, BytesOf(name)).Data(), kFailure) << "it is the open file";
    host->Close();
    EXPECT_EQ(host->Fsac(kFsacDelete, BytesOf(Utf8ToCp1251("/a/ПАПКА/ФАЙЛ.TXT"))).Length(), 0);
    EXPECT_TRUE(phone->Storage().Search(folderName, "*").empty());
}

TEST_P(EveryStorage, FoldersAreMadeOneLevelAtATimeAndRemovedOnlyWhenEmpty) {
    const auto mkdir = [&](const std::string& n) { return host->Fsac(kFsacCreateFolder, FolderParams(n)).Data(); };
    const auto rmdir = [&](const std::string& n) { return host->Fsac(kFsacRemoveFolder, FolderParams(n)).Data(); };
    const std::string top = Utf8ToCp1251("/b/Музыка");
    EXPECT_EQ(mkdir(top + "/2005/Лето"), kFailure) << "a missing parent";
    EXPECT_EQ(mkdir(top), Ok());
    EXPECT_EQ(mkdir(top), kFailure) << "it exists";
    EXPECT_EQ(mkdir(Utf8ToCp1251("/b/МУЗЫКА")), kFailure) << "it exists under another case";
    EXPECT_EQ(mkdir(top + "/2005"), Ok());
    EXPECT_EQ(mkdir(top + "/2005/Лето"), Ok());
    EXPECT_TRUE(phone->Storage().IsFolder(top + "/2005/Лето"));
    Put(top + "/2005/song.mp3", BytesOf("la"));
    EXPECT_EQ(mkdir(top + "/2005/song.mp3"), kFailure) << "a file has the name";
    EXPECT_EQ(host->Fsac(kFsacDelete, BytesOf(top + "/2005")).Data(), kFailure) << "delete takes no folder";
    EXPECT_EQ(host->Open(top + "/2005").Data(), kFailure) << "a folder cannot be opened";
    EXPECT_EQ(rmdir(top + "/2005"), kFailure) << "not empty";
    EXPECT_EQ(rmdir(top + "/2005/song.mp3"), kFailure) << "not a folder";
    EXPECT_EQ(rmdir(top + "/2005/Лето"), Ok());
    EXPECT_EQ(rmdir(top + "/2005/Лето"), kFailure) << "gone already";
    EXPECT_EQ(host->Fsac(kFsacDelete, BytesOf(top + "/2005/song.mp3")).Length(), 0);
    EXPECT_EQ(rmdir(top + "/2005"), Ok());
    EXPECT_EQ(rmdir(top), Ok());
    EXPECT_FALSE(phone->Storage().IsFolder(top));
    EXPECT_EQ(rmdir("/b"), kFailure) << "a volume stays";
    EXPECT_EQ(mkdir("/x/new"), kFailure) << "no such volume";
}

TEST_P(EveryStorage, OnAPhoneWhoseRemoveFolderTakesItsFilesEverythingBelowGoes) {
    phone->Faults().RemoveFolderWithFiles = true;
    const auto mkdir = [&](const std::string& n) { return host->Fsac(kFsacCreateFolder, FolderParams(n)).Data(); };
    const auto rmdir = [&](const std::string& n) { return host->Fsac(kFsacRemoveFolder, FolderParams(n)).Data(); };
    const std::string top = Utf8ToCp1251("/b/Музыка");
    const std::string sibling = Utf8ToCp1251("/b/Музыка 2/keep.mp3");  // its name starts like the folder's
    ASSERT_EQ(mkdir(top), Ok());
    ASSERT_EQ(mkdir(top + "/2005"), Ok());
    ASSERT_EQ(mkdir(top + "/2005/empty"), Ok());
    Put(top + "/top.mp3", BytesOf("a"));
    Put(top + "/2005/song.mp3", BytesOf("b"));
    Put(sibling, BytesOf("c"));

    host->Open(top + "/2005/song.mp3");
    EXPECT_EQ(rmdir(Utf8ToCp1251("/b/МУЗЫКА")), kFailure) << "a file below it is open";
    host->Close();
    EXPECT_EQ(rmdir(top + "/top.mp3"), kFailure) << "not a folder";
    EXPECT_EQ(rmdir("/b"), kFailure) << "a volume stays";
    EXPECT_EQ(rmdir(Utf8ToCp1251("/b/МУЗЫКА")), Ok()) << "found under another case";

    EXPECT_FALSE(phone->Storage().IsFolder(top));
    EXPECT_FALSE(phone->Storage().IsFolder(top + "/2005/empty"));
    EXPECT_FALSE(phone->Storage().Read(top + "/2005/song.mp3"));
    const auto left = phone->Storage().Search("/b/", "*.mp3");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Name, sibling);
    EXPECT_EQ(mkdir(top), Ok()) << "the name is free again";
}

TEST_P(EveryStorage, FreeSpaceShrinksAsFilesAreWritten) {
    const auto free = [&](const std::string& v) {
        return Be32Of(host->Fsac(kFsacFreeSpace, FreeSpaceParams(v)).Data());
    };
    const std::uint32_t before = free("/a");
    ASSERT_NE(before, 0xFFFFFFFF);
    EXPECT_GT(before, 1u << 20) << "room for a few files";
    Put("/a/big.bin", Bytes(100000, 7));
    EXPECT_EQ(free("/a"), before - 100000);
    EXPECT_NE(free("/b"), 0xFFFFFFFF);
    EXPECT_EQ(host->Fsac(kFsacFreeSpace, FreeSpaceParams("/q")).Data(), kFailure);
}

TEST_P(EveryStorage, TheRefusedReadIsTheNthAndTheFileStaysOpen) {
    Put("/c/r.bin", Bytes(3000, 5));
    phone->Faults().RefuseReadNumber = 2;
    host->Open("/c/r.bin");
    EXPECT_EQ(host->Fsac(kFsacRead, RawHost::Be32(1024)).Data().size(), 1024u);
    EXPECT_EQ(host->Fsac(kFsacRead, RawHost::Be32(1024)).Data(), kFailure);
    EXPECT_EQ(host->Fsac(kFsacRead, RawHost::Be32(1024)).Data().size(), 1024u);
    EXPECT_EQ(host->Close().Length(), 0);
}

// A file the phone keeps: its delete is refused with result 0x70 and the
// byte 01, whatever the case of the name, and the file stays; others go.
TEST_P(EveryStorage, TheDeleteOfAFileThePhoneKeepsIsRefusedWithTheGenericFailure) {
    Put("/c/keep.txt", Bytes(10, 1));
    Put("/c/other.txt", Bytes(10, 2));
    phone->Faults().RefuseDeleteOf = "/c/KEEP.txt";
    const auto refused = host->Fsac(kFsacDelete, BytesOf("/c/keep.txt"));
    EXPECT_EQ(refused.Result(), kResultRejected);
    EXPECT_EQ(refused.Data(), kFailure);
    EXPECT_TRUE(phone->Storage().Read("/c/keep.txt"));
    EXPECT_EQ(host->Fsac(kFsacDelete, BytesOf("/c/other.txt")).Length(), 0);
    EXPECT_FALSE(phone->Storage().Read("/c/other.txt"));
}

INSTANTIATE_TEST_SUITE_P(Storages, EveryStorage,
                         ::testing::Values(StorageKind{"Memory", [](const fs::path&) { return MakeMemoryStorage(); }},
                                           StorageKind{"Folder",
                                                       [](const fs::path& p) { return MakeFolderStorage(p.string()); }},
                                           StorageKind{"Sample", [](const fs::path&) { return MakeSampleStorage(); }}),
                         [](const auto& AParam) { return std::string(AParam.param.Name); });

TEST(EmulatedPhoneSettings, AResultByteComesFirstAndASettingThePhoneLacksIsRefusedByIt) {
    Bytes model{0x00};
    for (const char c : std::string(kEmulatedModelName)) model.insert(model.end(), {0, static_cast<std::uint8_t>(c)});
    const struct {
        const char* What;
        Bytes Request;
        std::uint8_t Result;
        Bytes Data;
    } cases[] = {
        {"the model name", {0x01, 0x17, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, kResultData, model},
        {"another setting", {0x01, 0x18, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, kResultData, {0x01}},
        {"another record", {0x01, 0x17, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, kResultData, {0x01}},
        {"the name kept by other phones", {0x28, 0x27, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, kResultData, {0x01}},
        {"a request too short to name a setting", {0x01, 0x17, 0x00, 0x01}, kResultRejected, {}},
    };
    EmulatedPhone phone{MakeMemoryStorage()};
    RawHost host{phone};
    for (const auto& c : cases) {
        const auto e = host.Send(kCommandReadSetting, c.Request);
        EXPECT_EQ(e.Status(), 1) << c.What;
        EXPECT_EQ(e.Result(), c.Result) << c.What;
        EXPECT_EQ(e.Length(), c.Data.size()) << c.What;
        EXPECT_EQ(e.Data(), c.Data) << c.What;
    }
}

}  // namespace
}  // namespace korvane::emu
