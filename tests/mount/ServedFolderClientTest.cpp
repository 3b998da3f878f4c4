// The phone's files through a folder that serves them (korvane-p2k beside
// Korvane), against a plain folder laid out as the served files show the
// phone: the phone's one search form, its refusals where the layer above
// reads them, and names in Windows-1251 on the phone side, UTF-8 on the host.
// The served files themselves, with the kernel: tests/app/served_files.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/Transfers.h"
#include "mount/linux/ServedFolderClient.h"
#include "platform/Cp1251.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane::mount {
namespace {

namespace fs = std::filesystem;

class ServedFolder : public ::testing::Test {
protected:
    fs::path FRoot;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-served-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FRoot = pattern;
        Put("a/mobile/sun.jpg", 10);
        Put("a/mobile/picture/Фото.JPG", 3);
        Put("a/mobile/picture/notes.txt", 1);
        Put("a/mobilex/other.jpg", 2);
        fs::create_directories(FRoot / "a" / "empty");
        fs::create_directories(FRoot / "b");
    }
    void TearDown() override { fs::remove_all(FRoot); }

    void Put(const std::string& utf8, std::size_t size) {
        fs::create_directories((FRoot / utf8).parent_path());
        std::ofstream(FRoot / utf8) << std::string(size, 'x');
    }
    std::vector<std::string> Found(ServedFolderClient& files, const std::string& patternUtf8) {
        std::vector<std::string> found;
        EXPECT_TRUE(files.Search(Utf8ToCp1251(patternUtf8), [&](const files::PhoneEntry& entry) {
            found.push_back(Cp1251ToUtf8(entry.Path) + " " + std::to_string(entry.Size));
        }));
        return found;
    }
};

TEST_F(ServedFolder, SearchFindsFilesBelowTheFolderByWildcardIgnoringCase) {
    ServedFolderClient files(FRoot.string());
    using List = std::vector<std::string>;
    EXPECT_EQ(Found(files, "/a/mobile/|*"),
              (List{"/a/mobile/picture/notes.txt 1", "/a/mobile/picture/Фото.JPG 3", "/a/mobile/sun.jpg 10"}));
    EXPECT_EQ(Found(files, "/a/|*.jpg"),
              (List{"/a/mobile/picture/Фото.JPG 3", "/a/mobile/sun.jpg 10", "/a/mobilex/other.jpg 2"}));
    EXPECT_EQ(Found(files, "/a/mobile/picture/|фото.jpg"), (List{"/a/mobile/picture/Фото.JPG 3"}));
    // The one form the phone answers; a folder that is not there holds nothing.
    for (const char* nothing : {"/a/mobile", "/a/nosuch/|*", "/|*", "|*", "/a/|", "/a/empty/|*"})
        EXPECT_EQ(Found(files, nothing), List{}) << nothing;
}

TEST_F(ServedFolder, FilesAndFoldersAnswerAsThePhoneDoes) {
    ServedFolderClient files(FRoot.string());
    // The phone refuses to delete what is not there; a folder that is there
    // and one that is not empty are told for what they are.
    EXPECT_FALSE(files.Delete("/a/nosuch.jpg"));
    EXPECT_EQ(files.LastStatus(), TP2KStatus::Refused);
    EXPECT_FALSE(files.MakeFolder("/a/mobile"));
    EXPECT_EQ(files.LastStatus(), TP2KStatus::Exists);
    EXPECT_FALSE(files.RemoveFolder("/a/mobile"));
    EXPECT_EQ(files.LastStatus(), TP2KStatus::NotEmpty);
    EXPECT_TRUE(files.MakeFolder(Utf8ToCp1251("/a/Папка")));
    EXPECT_TRUE(fs::is_directory(FRoot / "a" / "Папка"));
    EXPECT_TRUE(files.RemoveFolder(Utf8ToCp1251("/a/Папка")));

    // One open file at a time.
    ASSERT_TRUE(files.OpenRead("/a/mobile/sun.jpg", 0));
    EXPECT_FALSE(files.OpenWrite("/a/new.bin"));
    EXPECT_EQ(files.LastStatus(), TP2KStatus::Refused);
    std::uint8_t block[1024];
    EXPECT_EQ(files.Read(block), 10);
    EXPECT_EQ(files.Read(block), 0);
    EXPECT_TRUE(files.Close());
    EXPECT_FALSE(files.Close());
    EXPECT_FALSE(files.OpenRead("/a/nosuch.jpg", 0));
    EXPECT_EQ(files.LastStatus(), TP2KStatus::NotFound);
}

TEST_F(ServedFolder, AnUploadThroughTheLayerLandsUnderItsHostName) {
    ServedFolderClient files(FRoot.string());
    const std::vector<std::uint8_t> bytes(3000, 7);
    fake::MemoryStream source(bytes);
    files::PutOptions options;
    options.Exists = true;  // deleted first, its absence no failure
    options.Replace = files::ReplacePolicy::DeleteFirst;
    const files::TransferResult result = files::PutFile(files, source, Utf8ToCp1251("/a/Новый.bin"), options);
    ASSERT_TRUE(result.Ok()) << result.Text();
    EXPECT_EQ(fs::file_size(FRoot / "a" / "Новый.bin"), bytes.size());
}

}  // namespace
}  // namespace korvane::mount
