// Files both ways between the phone handle and the emulated phone, through the
// same seams the real backends fill: round trips, folders, free space, the
// model name, and faults in the middle of a download.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PhoneWorld.h"
#include "files/ItemFiles.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane {
namespace {

using fake::MemoryOutput;
using fake::MemoryStream;
using testing::Ansi;
using testing::Bytes;
using testing::Pattern;

// The phone with the sample files, its handle open.
class FileWorld : public testing::PhoneWorld {
protected:
    FileWorld() : PhoneWorld(emu::MakeSampleStorage()) {}

    // As a copy to the phone does it: an empty file is opened and closed, a
    // longer one uploaded.
    bool Put(const std::string& path, const Bytes& content) {
        if (content.empty()) return item->FileOpen(path, 0) && item->FileClose();
        MemoryStream stream(content);
        return item->UploadStream(&stream, path, 1024, nullptr);
    }
    // One phone file by its full path, as every front looks it up.
    std::optional<TP2KFile> Find(const std::string& path) {
        files::ItemFiles door(item);
        const files::LookUpResult found = files::LookUp(door, path);
        if (!found.File) return std::nullopt;
        return TP2KFile{found.File->Size, found.File->Attributes, found.File->Path};
    }
    std::optional<Bytes> Get(const std::string& path) {
        const auto file = Find(path);
        if (!file) return std::nullopt;
        MemoryOutput out;
        if (!item->DownloadStream(&out, *file, 1024, nullptr)) return std::nullopt;
        return out.Data;
    }
    bool PhoneFileIsClosed() {
        // The phone holds one open file: a listing and an open of another file work again.
        return item->FileOpen("/c/probe.txt", 0) && item->FileClose() && item->FileDelete("/c/probe.txt");
    }
};

TEST_F(FileWorld, PutThenGetGivesTheSameBytes) {
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 1024 * 1024};
    const std::string folder = Ansi("/a/Обмен");
    ASSERT_TRUE(item->CreateFolder(folder));
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string path = folder + Ansi("/Файл ") + std::to_string(size) + ".bin";
        const Bytes content = Pattern(size, static_cast<std::uint32_t>(size));
        ASSERT_TRUE(Put(path, content));
        const int readsBefore = phone.FsacRequests(emu::kFsacRead);
        const auto back = Get(path);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == content);
        // One read per block of 1024; a last byte alone is read with the one before it.
        EXPECT_EQ(phone.FsacRequests(emu::kFsacRead) - readsBefore, static_cast<int>((size + 1023) / 1024));
    }
    EXPECT_EQ(debug.back(), "File Download");
}

TEST_F(FileWorld, SampleFilesComeDownIntoLocalFilesUnderTheirNames) {
    const std::string path = Ansi("/a/mobile/picture/Закат на море.jpg");
    const auto file = Find(Ansi("/A/MOBILE/PICTURE/закат НА МОРЕ.JPG"));
    ASSERT_TRUE(file.has_value()) << "names compare without regard to case";
    EXPECT_EQ(file->FileName, path);
    std::vector<std::int32_t> progress;
    ASSERT_TRUE(item->DownloadFile(*file, "C:\\Закат.jpg", 1024, [&](std::int32_t done, std::int32_t total) {
        EXPECT_EQ(total, 24576);
        progress.push_back(done);
        return true;
    }));
    EXPECT_EQ(local.Files["C:\\Закат.jpg"], *phone.Storage().Read(path));
    EXPECT_EQ(progress.size(), 24u);
    EXPECT_TRUE(local.Open.empty());

    // The file is there now: a second download into it is refused unless replacing is asked for.
    local.Files["C:\\Закат.jpg"] = {1, 2, 3};
    EXPECT_FALSE(item->DownloadFile(*file, "C:\\Закат.jpg", 1024, nullptr));
    EXPECT_EQ(local.Files["C:\\Закат.jpg"], (Bytes{1, 2, 3}));
    EXPECT_TRUE(item->DownloadFile(*file, "C:\\Закат.jpg", 1024, nullptr, true));
    EXPECT_EQ(local.Files["C:\\Закат.jpg"].size(), 24576u);
}

TEST_F(FileWorld, NestedFoldersAreMadeAndRemovedLevelByLevel) {
    const std::string top = Ansi("/b/Архив");
    const std::vector<std::string> levels = {top, top + Ansi("/2006"), top + Ansi("/2006/Весна")};
    EXPECT_FALSE(item->CreateFolder(levels[2])) << "the parent is missing";
    for (const auto& level : levels) EXPECT_TRUE(item->CreateFolder(level)) << level;
    EXPECT_FALSE(item->CreateFolder(levels[1])) << "it exists";
    const std::uint32_t before = item->GetFreeSpace("/b").value_or(0);
    ASSERT_TRUE(Put(levels[2] + "/list.txt", Pattern(5000, 1)));
    EXPECT_EQ(item->GetFreeSpace("/b").value_or(0), before - 5000);
    EXPECT_FALSE(item->RemoveFolder(levels[2])) << "not empty";
    EXPECT_EQ(debug.back(), "Remove Folder is Failed - Phone refused it");
    EXPECT_FALSE(item->FileDelete(levels[2])) << "a folder is not deleted as a file";
    EXPECT_TRUE(item->FileDelete(levels[2] + "/list.txt"));
    EXPECT_FALSE(Find(levels[2] + "/list.txt").has_value());
    EXPECT_EQ(item->GetFreeSpace("/b").value_or(0), before);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) EXPECT_TRUE(item->RemoveFolder(*it)) << *it;
    EXPECT_FALSE(phone.Storage().IsFolder(top));
}

TEST_F(FileWorld, ThePhoneTellsItsModelAndFreeSpacePerVolume) {
    EXPECT_EQ(item->GetPhoneModel(), emu::kEmulatedModelName);
    for (const char* volume : {"/a", "/b", "/c"}) {
        const auto free = item->GetFreeSpace(volume);
        ASSERT_TRUE(free.has_value()) << volume;
        EXPECT_GT(*free, 0u) << volume;
    }
    EXPECT_FALSE(item->GetFreeSpace("/z").has_value());
}

TEST_F(FileWorld, ARefusedReadFailsTheDownloadClosesThePhoneFileAndLeavesNoLocalFile) {
    const std::string path = Ansi("/a/mobile/audio/Звонок.mp3");
    const auto file = Find(path);
    ASSERT_TRUE(file.has_value());
    phone.Faults().RefuseReadNumber = phone.FsacRequests(emu::kFsacRead) + 3;
    const int closes = phone.FsacRequests(emu::kFsacClose);
    const int readsBefore = phone.FsacRequests(emu::kFsacRead);
    std::vector<std::int32_t> progress;
    EXPECT_FALSE(item->DownloadFile(*file, "C:\\ring.mp3", 1024, [&](std::int32_t done, std::int32_t) {
        progress.push_back(done);
        return true;
    }));
    EXPECT_EQ(progress, (std::vector<std::int32_t>{1024, 2048})) << "progress up to the failed block";
    EXPECT_EQ(phone.FsacRequests(emu::kFsacRead) - readsBefore, 3) << "no read after the refused one";
    EXPECT_EQ(phone.FsacRequests(emu::kFsacClose) - closes, 1);
    EXPECT_TRUE(local.Files.empty());
    EXPECT_TRUE(local.Open.empty()) << "the temporary file is gone";
    EXPECT_TRUE(PhoneFileIsClosed());
}

TEST_F(FileWorld, AnUnplugInTheMiddleOfADownloadLeavesNoFileUnderTheName) {
    const std::string path = Ansi("/a/mobile/video/Прогулка.3gp");
    const auto file = Find(path);
    ASSERT_TRUE(file.has_value());
    phone.Faults().UnplugAfterCommand = phone.CommandsReceived() + 5;  // open, seek, three blocks
    local.Files["C:\\walk.3gp"];                                       // an older copy stays as it was
    std::int32_t last = 0;
    EXPECT_FALSE(item->DownloadFile(
        *file, "C:\\walk.3gp", 1024,
        [&](std::int32_t done, std::int32_t) {
            last = done;
            windows.ProcessMessages();
            return true;
        },
        true));
    EXPECT_EQ(last, 3072);
    EXPECT_EQ(local.Files["C:\\walk.3gp"], Bytes{});
    EXPECT_TRUE(local.Open.empty());
    EXPECT_EQ(component.DeviceList().Count(), 0);
    EXPECT_EQ(debug.back(), "File Download is Failed");
}

TEST_F(FileWorld, AStalledReadTimesOutAndTheNextOperationWorks) {
    const std::string path = Ansi("/b/Фото/Отпуск 2005.jpg");
    const auto file = Find(path);
    ASSERT_TRUE(file.has_value());
    phone.Faults().StallCommandNumber = phone.CommandsReceived() + 4;  // open, seek, a block, then stall
    const std::uint32_t start = clock.GetTickCount();
    MemoryOutput out;
    EXPECT_FALSE(item->DownloadStream(&out, *file, 1024, nullptr));
    EXPECT_EQ(out.Data.size(), 1024u);
    EXPECT_GE(clock.GetTickCount() - start, 2000u);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "File Read is Failed - Read Command is Error"), debug.end());
    EXPECT_TRUE(PhoneFileIsClosed());
    const auto again = Get(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *phone.Storage().Read(path));
}

}  // namespace
}  // namespace korvane
