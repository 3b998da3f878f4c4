// The phone's storages: a host folder keeps Cyrillic names readable on both
// sides and never lets a phone name reach outside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "emulator/EmulatedPhone.h"
#include "platform/Cp1251.h"

namespace korvane::emu {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Ansi(const char* utf8) {
    return Utf8ToCp1251(utf8);
}
fs::path U8(const char* utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8)));
}
std::string Utf8Of(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        Path = fs::temp_directory_path() / ("korvane-emu-" + std::to_string(random()));
        fs::create_directories(Path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    std::string Utf8() const { return Utf8Of(Path); }
    fs::path Path;
};

std::vector<std::string> Names(const std::vector<IPhoneStorage::File>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.Name);
    return names;
}

TEST(FolderStorage, PhoneNamesAreWindows1251AndHostNamesUtf8) {
    TempFolder root;
    auto storage = MakeFolderStorage(root.Utf8());
    EXPECT_EQ(storage->Volumes(), (std::vector<std::string>{"/a", "/b", "/c"}));

    const std::string name = Ansi("/a/mobile/Картинки/Ёжик.jpg");
    ASSERT_TRUE(storage->Write(name, {1, 2, 3}));
    EXPECT_TRUE(fs::is_regular_file(root.Path / "a" / "mobile" / U8("Картинки") / U8("Ёжик.jpg")));
    EXPECT_EQ(storage->Read(name), (Bytes{1, 2, 3}));

    // A file the user puts into the folder shows up under its Windows-1251 name; one
    // whose name has no such form is left out, since the phone could not address it.
    std::ofstream(root.Path / "b" / U8("Заметки.txt")) << "1234";
    std::ofstream(root.Path / "b" / U8("日本.txt")) << "x";
    const auto found = storage->Search("/b/", "*");
    ASSERT_EQ(Names(found), (std::vector<std::string>{Ansi("/b/Заметки.txt")}));
    EXPECT_EQ(found[0].Size, 4u);

    EXPECT_EQ(Names(storage->Search("/a/", "*.JPG")), (std::vector<std::string>{name}));
    EXPECT_TRUE(storage->Delete(name));
    EXPECT_FALSE(storage->Read(name));
    EXPECT_TRUE(storage->Search("/a/", "*").empty());
}

// The folder's volumes hold what the memory's do: a write past the room left
// is refused, and the room a file gives back when written over counts.
TEST(FolderStorage, AVolumeHoldsNoMoreThanItsCapacity) {
    TempFolder root;
    auto storage = MakeFolderStorage(root.Utf8());
    const Bytes most(kVolumeCapacityC - 10, 7);
    ASSERT_TRUE(storage->Write("/c/most.bin", most));
    EXPECT_EQ(storage->FreeSpace("/c"), 10u);
    EXPECT_FALSE(storage->Write("/c/more.bin", Bytes(11, 1)));
    EXPECT_FALSE(fs::exists(root.Path / "c" / "more.bin"));
    EXPECT_TRUE(storage->Write("/c/more.bin", Bytes(10, 1)));
    EXPECT_TRUE(storage->Write("/c/most.bin", Bytes(kVolumeCapacityC - 10, 8)));
    EXPECT_FALSE(storage->Write("/c/most.bin", Bytes(kVolumeCapacityC - 9, 8)));
    EXPECT_EQ(storage->Read("/c/most.bin"), Bytes(kVolumeCapacityC - 10, 8));
}

TEST(FolderStorage, NamesThatCouldLeaveTheFolderAreRefused) {
    TempFolder root;
    const fs::path storageRoot = root.Path / "phone";
    auto storage = MakeFolderStorage(Utf8Of(storageRoot));
    const std::vector<std::string> names{"/a/../escaped.txt",
                                         "/a/../../escaped.txt",
                                         "/a/..",
                                         "/../escaped.txt",
                                         "/a/./x",
                                         "/a//x",
                                         "/a/b\\..\\..\\x",
                                         "a/escaped.txt",
                                         "/d/escaped.txt",
                                         "/a/x:stream",
                                         "/a/CON",
                                         "/a/nul.txt",
                                         "/a/trailing.",
                                         std::string("/a/x\0/../../y", 13),
                                         "/a/\x01name"};
    for (const auto& name : names) {
        EXPECT_FALSE(storage->Write(name, {1})) << name;
        EXPECT_FALSE(storage->Read(name)) << name;
        EXPECT_FALSE(storage->Delete(name)) << name;
    }
    // Nothing appeared beside the storage folder or at the top of it.
    std::vector<fs::path> outside;
    for (const auto& entry : fs::directory_iterator(root.Path)) outside.push_back(entry.path().filename());
    EXPECT_EQ(outside, std::vector<fs::path>{"phone"});
    std::vector<fs::path> top;
    for (const auto& entry : fs::directory_iterator(storageRoot)) top.push_back(entry.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<fs::path>{"a", "b", "c"}));
}

TEST(FolderStorage, SymbolicLinksInsideTheFolderAreNotFollowed) {
    TempFolder root;
    const fs::path outside = root.Path / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    auto storage = MakeFolderStorage(Utf8Of(root.Path / "phone"));
    std::error_code ec;
    fs::create_directory_symlink(outside, root.Path / "phone" / "a" / "link", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

    EXPECT_FALSE(storage->Write("/a/link/planted.txt", {1}));
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(storage->Read("/a/link/secret.txt"));
    EXPECT_FALSE(storage->Delete("/a/link/secret.txt"));
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    EXPECT_TRUE(storage->Search("/a/", "*").empty());
}

TEST(MemoryStorage, RefusesNamesOutsideTheVolumesAndFilesOverFolders) {
    auto storage = MakeMemoryStorage();
    EXPECT_TRUE(storage->Write("/a/dir/file", {}));
    const std::vector<std::string> refused{"/a/dir", "/a/dir/file/below", "/x/file", "/a/../b/file", "/a/dir//f"};
    for (const auto& name : refused) EXPECT_FALSE(storage->Write(name, {})) << name;
    EXPECT_TRUE(storage->Write("/a/dir/file", {9})) << "a file may be written again";
    EXPECT_EQ(storage->Read("/a/dir/file"), Bytes{9});
}

TEST(SampleStorage, HoldsNestedFoldersWithCyrillicNamesOnEveryVolume) {
    auto storage = MakeSampleStorage();
    const auto a = Names(storage->Search("/a/", "*"));
    EXPECT_GE(a.size(), 6u);
    EXPECT_NE(std::find(a.begin(), a.end(), Ansi("/a/mobile/audio/Звонок.mp3")), a.end());
    EXPECT_EQ(storage->Search("/a/mobile/picture/", "*").size(), 3u);
    EXPECT_FALSE(storage->Search("/b/", "*").empty());
    EXPECT_FALSE(storage->Search("/c/", "*").empty());

    TempFolder root;
    auto folder = MakeFolderStorage(root.Utf8());
    EXPECT_EQ(FillSampleStorage(*folder),
              static_cast<int>(storage->Search("/a/", "*").size() + storage->Search("/b/", "*").size() +
                               storage->Search("/c/", "*").size()));
    EXPECT_TRUE(fs::exists(root.Path / "a" / "mobile" / "audio" / U8("Звонок.mp3")));
}

TEST(PhoneNames, WildcardMatchesLikeThePhone) {
    const struct {
        const char* Pattern;
        const char* Name;
        bool Match;
    } cases[] = {
        {"*", "", true},      {"*", "a.b", true},   {"*.jpg", "x.JPG", true}, {"*.jpg", "x.jpeg", false},
        {"a?c", "abc", true}, {"a?c", "ac", false}, {"*a*b", "xaxxb", true},  {"обои*", "ОБОИ.mp3", true},
        {"ё*", "Ёлка", true}, {"a*", "ba", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(Ansi(c.Pattern), Ansi(c.Name)), c.Match) << c.Pattern << " " << c.Name;
}

}  // namespace
}  // namespace korvane::emu
