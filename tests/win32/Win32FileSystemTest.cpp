// The mirror's file work through the wide calls, with Cyrillic names.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Win32TestSupport.h"
#include "platform/win32/Win32DosDevices.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Text.h"

namespace korvane {
namespace {

using test::Ansi;
using test::ScratchFolder;

std::string ReadAll(const std::string& ansiPath) {
    HANDLE h = ::CreateFileW(AnsiToWide(ansiPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<absent>";
    std::string out(1 << 16, '\0');
    DWORD n = 0;
    ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    ::CloseHandle(h);
    out.resize(n);
    return out;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Win32FileSystemTest : public ::testing::Test {
protected:
    ScratchFolder FDir;
    Win32FileSystem FFiles;
};

TEST_F(Win32FileSystemTest, FoldersAndAPlaceholderWithCyrillicNames) {
    const std::string volume = FDir.Path() + "\\drives\\a";
    EXPECT_FALSE(FFiles.CreateDirectoryA(volume + "\\")) << "one level only: drives is missing";
    EXPECT_TRUE(FFiles.CreateDirectoryA(FDir.Path() + "\\drives"));
    EXPECT_TRUE(FFiles.CreateDirectoryA(volume + "\\"));
    EXPECT_FALSE(FFiles.CreateDirectoryA(volume + "\\")) << "exists already";

    const std::string folder = volume + "\\" + Ansi("Мелодии\\Звонки") + "\\";
    EXPECT_TRUE(FFiles.ForceDirectories(folder));
    EXPECT_TRUE(FFiles.ForceDirectories(folder)) << "all levels present is success";
    const auto attributes = FFiles.GetFileAttributesA(folder);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_NE(*attributes & kFileAttributeDirectory, 0u);

    // Size 40, the path cut to it, filler zeros, then CR LF.
    const std::string path = folder + Ansi("ёлка.mp3");
    auto out = FFiles.CreateForWrite(path);
    const std::string head = path.substr(0, 10);
    out->Write(Bytes(head));
    out->WriteZeros(30);
    out->Write(Bytes("\r\n"));
    out->Close();
    EXPECT_EQ(ReadAll(path), head + std::string(30, '\0') + "\r\n");

    // Rewriting truncates.
    auto again = FFiles.CreateForWrite(path);
    again->Write(Bytes("\r\n"));
    again->Close();
    EXPECT_EQ(ReadAll(path), "\r\n");
}

TEST_F(Win32FileSystemTest, ASearchReportsNamesInTheCodePageAndHonoursTheAttributeMask) {
    const std::string root = FDir.Path();
    ASSERT_TRUE(FFiles.CreateDirectoryA(root + "\\" + Ansi("Папка")));
    FFiles.CreateForWrite(root + "\\" + Ansi("Файл.txt"))->Close();
    FFiles.CreateForWrite(root + "\\hidden.txt")->Close();
    ASSERT_TRUE(FFiles.SetFileAttributesA(root + "\\hidden.txt", kFileAttributeHidden | kFileAttributeReadOnly));

    auto list = [&](std::uint32_t mask) {
        std::map<std::string, std::uint32_t> found;
        FindEntry e;
        auto search = FFiles.FindFirstFileA(root + "\\*.*", mask, e);
        if (!search) return found;
        do found[e.Name] = e.Attributes;
        while (search->FindNextFileA(e));
        return found;
    };
    const auto all = list(63);
    ASSERT_EQ(all.count(Ansi("Папка")), 1u);
    EXPECT_EQ(all.at(Ansi("Папка")) & kFileAttributeDirectory, kFileAttributeDirectory);
    ASSERT_EQ(all.count(Ansi("Файл.txt")), 1u);
    ASSERT_EQ(all.count("hidden.txt"), 1u);
    EXPECT_EQ(all.at("hidden.txt") & (kFileAttributeHidden | kFileAttributeReadOnly),
              kFileAttributeHidden | kFileAttributeReadOnly);
    EXPECT_EQ(all.count("."), 1u);

    const auto plain = list(kFileAttributeArchive);
    EXPECT_EQ(plain.count(Ansi("Папка")), 0u) << "folders only when asked for";
    EXPECT_EQ(plain.count("hidden.txt"), 0u) << "hidden entries only when asked for";
    EXPECT_EQ(plain.count(Ansi("Файл.txt")), 1u);

    FindEntry e;
    EXPECT_EQ(FFiles.FindFirstFileA(root + "\\" + Ansi("нет") + "\\*.*", 63, e), nullptr);
}

TEST_F(Win32FileSystemTest, AReadOnlyFileIsDeletedOnceItsAttributesAreReset) {
    const std::string file = FDir.Path() + "\\" + Ansi("защищён.txt");
    FFiles.CreateForWrite(file)->Close();
    ASSERT_TRUE(FFiles.SetFileAttributesA(file, kFileAttributeReadOnly));
    EXPECT_FALSE(FFiles.DeleteFileA(file));
    ASSERT_TRUE(FFiles.SetFileAttributesA(file, kFileAttributeArchive));
    EXPECT_TRUE(FFiles.DeleteFileA(file));
    EXPECT_FALSE(FFiles.GetFileAttributesA(file).has_value());

    const std::string folder = FDir.Path() + "\\" + Ansi("пустая");
    ASSERT_TRUE(FFiles.CreateDirectoryA(folder));
    FFiles.CreateForWrite(folder + "\\f")->Close();
    EXPECT_FALSE(FFiles.RemoveDirectoryA(folder)) << "not empty";
    EXPECT_TRUE(FFiles.DeleteFileA(folder + "\\f"));
    EXPECT_TRUE(FFiles.RemoveDirectoryA(folder));
}

TEST_F(Win32FileSystemTest, AnUnsharedOpenIsRefusedWhileTheFileIsInUse) {
    const std::string file = FDir.Path() + "\\" + Ansi("песня.mp3");
    {
        auto out = FFiles.CreateForWrite(file);
        out->Write(Bytes("0123456789"));
        // Still being written by someone else: an upload must not start on it.
        try {
            FFiles.OpenReadUnshared(file);
            ADD_FAILURE() << "opened a file that is being written";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        out->Close();
    }
    auto in = FFiles.OpenReadUnshared(file);
    EXPECT_EQ(in->Size(), 10);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(in->Read(buffer), 4u);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'0', '1', '2', '3'}));
    EXPECT_THROW(FFiles.OpenReadUnshared(file), FileError) << "no read sharing either";
    EXPECT_FALSE(FFiles.DeleteFileA(file)) << "no delete sharing while the upload reads";
    in.reset();
    EXPECT_THROW(FFiles.OpenReadUnshared(FDir.Path() + "\\absent"), FileError);
    EXPECT_THROW(FFiles.CreateForWrite(FDir.Path() + "\\" + Ansi("нет\\файла")), FileError);
}

// Every entry of a folder but "." and "..".
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(AnsiToWide(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = WideToAnsi(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Win32FileSystemTest, APendingFileShowsUnderItsNameOnlyOnceCommitted) {
    const std::string name = FDir.Path() + "\\" + Ansi("Песня.mp3");
    {
        auto pending = FFiles.CreatePendingFile(name, false);
        pending->Write(Bytes("abc"));
        EXPECT_EQ(ReadAll(name), "<absent>");
        EXPECT_EQ(NamesIn(FDir.Path()).size(), 1u) << "only the temporary file";
        pending->Commit();
    }
    EXPECT_EQ(ReadAll(name), "abc");
    EXPECT_EQ(NamesIn(FDir.Path()), std::vector<std::string>{Ansi("Песня.mp3")});
    const auto attributes = FFiles.GetFileAttributesA(name);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(*attributes & kFileAttributeHidden, 0u) << "the hidden mark stays with the temporary name";

    // An existing file is refused without replacing, and an abandoned file leaves nothing.
    EXPECT_THROW(FFiles.CreatePendingFile(name, false), FileError);
    EXPECT_THROW(FFiles.CreatePendingFile(FDir.Path() + "\\missing\\f.txt", false), FileError);
    {
        auto abandoned = FFiles.CreatePendingFile(name, true);
        abandoned->Write(Bytes("xyz"));
    }
    EXPECT_EQ(ReadAll(name), "abc");
    EXPECT_EQ(NamesIn(FDir.Path()).size(), 1u);
    auto replacing = FFiles.CreatePendingFile(name, true);
    replacing->Write(Bytes("new"));
    replacing->Commit();
    EXPECT_EQ(ReadAll(name), "new");
}

// A name the code page lacks a character of is found, opened, renamed and
// deleted through its escape, so the mirror can tell the user of it and
// keep it at the teardown.
TEST_F(Win32FileSystemTest, ANameOutsideTheCodePageLeadsBackToItsOwnFile) {
    const std::wstring wide = AnsiToWide(FDir.Path()) + L"\\emo\U0001F600.txt";
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, "hi", 2, &n, nullptr);
    ::CloseHandle(h);
    std::vector<std::string> names;
    FindEntry entry;
    if (auto search = FFiles.FindFirstFileA(FDir.Path() + "\\*", 0, entry)) do {
            if (entry.Name != "." && entry.Name != "..") names.push_back(entry.Name);
        } while (search->FindNextFileA(entry));
    ASSERT_EQ(names, std::vector<std::string>{"emo\x98u1F600;.txt"});
    const std::string path = FDir.Path() + "\\" + names[0];
    EXPECT_EQ(FFiles.OpenReadUnshared(path)->Size(), 2);
    ASSERT_TRUE(FFiles.MoveFileA(path, FDir.Path() + "\\kept\x98u1F600;.txt"));
    EXPECT_EQ(FFiles.OpenReadUnshared(FDir.Path() + "\\kept\x98u1F600;.txt")->Size(), 2);
    EXPECT_NE(::GetFileAttributesW((AnsiToWide(FDir.Path()) + L"\\kept\U0001F600.txt").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "the character itself, not its escape, names the file";
    EXPECT_TRUE(FFiles.DeleteFileA(FDir.Path() + "\\kept\x98u1F600;.txt"));
    EXPECT_TRUE(NamesIn(FDir.Path()).empty());
}

// A device or a pipe named as a destination is written into, as cp writes
// into one; it never becomes a file of that name, and a pipe nobody serves
// is refused.
TEST_F(Win32FileSystemTest, ADestinationThatIsADeviceOrAPipeIsWrittenIntoNeverReplaced) {
    const std::string pipeName = "\\\\.\\pipe\\korvane-destination-" + std::to_string(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                       0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    {
        auto pipe = FFiles.CreateDestination(pipeName, true, false);
        pipe->Write(Bytes("abc"));
        pipe->Commit();
    }
    char got[8] = {};
    DWORD n = 0;
    EXPECT_TRUE(::ReadFile(server, got, sizeof got, &n, nullptr));
    EXPECT_EQ(std::string(got, n), "abc");
    ::CloseHandle(server);
    EXPECT_THROW(FFiles.CreateDestination(pipeName, true, false), FileError) << "a pipe nobody serves";

    // NUL opened by its bare name, from the folder where a file of that name would land.
    struct InFolder {
        std::wstring Before;
        explicit InFolder(const std::string& folder) : Before(::GetCurrentDirectoryW(0, nullptr), L'\0') {
            Before.resize(::GetCurrentDirectoryW(static_cast<DWORD>(Before.size()), Before.data()));
            ::SetCurrentDirectoryW(AnsiToWide(folder).c_str());
        }
        ~InFolder() { ::SetCurrentDirectoryW(Before.c_str()); }
    } here(FDir.Path());
    auto null = FFiles.CreateDestination("NUL", true, false);
    null->Write(Bytes("gone"));
    null->Commit();
    EXPECT_TRUE(NamesIn(FDir.Path()).empty()) << "neither a file NUL nor a temporary beside it";
    EXPECT_THROW(FFiles.CreateDestination("NUL", false, false), FileError) << "without replace it is there already";

    // A plain file is still written through a pending file.
    auto plain = FFiles.CreateDestination(FDir.Path() + "\\plain.txt", false, false);
    plain->Write(Bytes("x"));
    EXPECT_EQ(ReadAll(FDir.Path() + "\\plain.txt"), "<absent>");
    plain->Commit();
    EXPECT_EQ(ReadAll(FDir.Path() + "\\plain.txt"), "x");
}

TEST_F(Win32FileSystemTest, CurrentDirectoryHasNoTrailingBackslashAndRealPathsResolveToThemselves) {
    const std::string cwd = FFiles.GetCurrentDirectoryA();
    ASSERT_FALSE(cwd.empty());
    EXPECT_NE(cwd.back(), '\\');
    EXPECT_EQ(FFiles.ResolvePath(FDir.Path() + "\\a"), FDir.Path() + "\\a");
}

TEST_F(Win32FileSystemTest, ADriveLetterPathResolvesThroughItsDefinition) {
    const std::string target = FDir.Path() + "\\drives\\a\\";
    ASSERT_TRUE(::DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, "x:", target.c_str()));
    EXPECT_EQ(FFiles.ResolvePath("x:\\" + Ansi("Мелодии\\a.mp3")), target + Ansi("Мелодии\\a.mp3"));
    EXPECT_EQ(FFiles.ResolvePath("x:\\"), target);
    ::DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "x:", target.c_str());
}

class Win32MirrorLettersTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* letter : {"x:", "z:"}) FDos.DefineDosDeviceA(kDddRemoveDefinition, letter, Target(letter));
    }
    std::string Target(const char* letter) const {
        return FDir.Path() + (letter[0] == 'x' ? "\\drives\\a\\" : "\\drives\\c\\");
    }
    ScratchFolder FDir;
    Win32DosDevices FDos;
    Win32FileSystem FFiles{&FDos};
};

TEST_F(Win32MirrorLettersTest, AMirrorLetterLeadsToItsFolderEvenWhereTheSystemKeepsTheLetterForItself) {
    // Wine's z: is the host's root and refuses a second definition: the
    // placeholders must still land in the mirror, never in that root.
    ASSERT_TRUE(FFiles.ForceDirectories(Target("z:")));
    FDos.DefineDosDeviceA(kDddRawTargetPath, "z:", Target("z:"));
    FDos.DefineDosDeviceA(kDddNoBroadcastSystem, "z:", Target("z:"));
    const std::string folder = "z:\\" + Ansi("Документы") + "\\";
    ASSERT_TRUE(FFiles.ForceDirectories(folder));
    auto out = FFiles.CreateForWrite(folder + Ansi("Список.txt"));
    out->Write(Bytes("\r\n"));
    out->Close();
    const std::string real = Target("z:") + Ansi("Документы\\Список.txt");
    EXPECT_EQ(ReadAll(real), "\r\n");
    EXPECT_EQ(FFiles.ResolvePath(folder), Target("z:") + Ansi("Документы") + "\\");
    FindEntry e;
    EXPECT_NE(FFiles.FindFirstFileA(folder + "*.*", 63, e), nullptr);
    EXPECT_TRUE(FFiles.DeleteFileA(folder + Ansi("Список.txt")));
    EXPECT_TRUE(FFiles.RemoveDirectoryA("z:\\" + Ansi("Документы")));

    // Real paths, upper-case letters included, are left to the system.
    const std::string cwd = FFiles.GetCurrentDirectoryA();
    EXPECT_EQ(FFiles.ResolvePath(cwd + "\\a"), cwd + "\\a");

    FDos.DefineDosDeviceA(kDddRemoveDefinition, "z:", Target("z:"));
    EXPECT_FALSE(FDos.DefinedTarget("z:").has_value());
    EXPECT_NE(FFiles.ResolvePath("z:\\a"), Target("z:") + "a") << "removed: the letter is the system's again";
}

TEST_F(Win32MirrorLettersTest, NothingIsMadeThroughALetterWhoseFolderIsMissing) {
    // The working folder has no drives: the letters lead nowhere and every
    // placeholder fails, instead of a mirror appearing where none was asked for.
    FDos.DefineDosDeviceA(kDddRawTargetPath, "x:", Target("x:"));
    EXPECT_FALSE(FFiles.ForceDirectories("x:\\mobile\\picture\\"));
    EXPECT_THROW(FFiles.CreateForWrite("x:\\abc.txt"), FileError);
    EXPECT_FALSE(FFiles.GetFileAttributesA(FDir.Path() + "\\drives").has_value());
}

}  // namespace
}  // namespace korvane
