// The mirror keeps its promise: every file the user puts into x:, y: or z:
// by the usual means reaches the phone, or the user is told; nothing of the
// user's is lost when the mirror goes. End to end over real files and the
// inotify notifier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "AppWorld.h"
#include "app/Texts.h"
#include "files/UploadRecord.h"
#include "platform/linux/HostPaths.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, char seed = 'A') {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i % 23);
    return data;
}

std::string Placeholder(const std::string& mirrorPath, std::size_t size) {
    std::string content = mirrorPath.substr(0, std::min(size, mirrorPath.size()));
    content.resize(size, '\0');
    return content + "\r\n";
}

// The not-copied notice for a mirror file, its path as the user sees it.
std::string NotCopied(AppWorld& world, const std::string& drivePath) {
    return texts::kNotCopied + world.Files.DisplayPath(drivePath);
}

// The phone's files in memory; every write the phone commits is recorded in order.
class RecordingStorage : public emu::IPhoneStorage {
public:
    explicit RecordingStorage(std::vector<std::string>& log) : FLog(log), FInner(emu::MakeMemoryStorage()) {}
    std::vector<std::string> Volumes() override { return FInner->Volumes(); }
    std::vector<File> Search(const std::string& prefix, const std::string& wildcard) override {
        return FInner->Search(prefix, wildcard);
    }
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override { return FInner->Read(name); }
    bool Write(const std::string& name, const std::vector<std::uint8_t>& content) override {
        FLog.push_back(name);
        return FInner->Write(name, content);
    }
    bool Delete(const std::string& name) override { return FInner->Delete(name); }
    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override { return FInner->FreeSpace(volume); }

private:
    std::vector<std::string>& FLog;
    std::unique_ptr<emu::IPhoneStorage> FInner;
};

// A world over inotify with a mirror built for these phone files.
struct Mirrored {
    // prefix: how the working folder's name starts (a long one makes long host paths).
    explicit Mirrored(const std::vector<std::pair<std::string, std::size_t>>& files, bool copyWindow = false,
                      const std::string& prefix = "korvane-app")
        : World(AppWorld::Setup{.Shell = AppWorld::ShellKind::Inotify, .Prefix = prefix}) {
        World.Start();
        auto storage = std::make_unique<RecordingStorage>(Committed);
        for (const auto& [name, size] : files) {
            const std::string content = Pattern(size);
            storage->Write(name, std::vector<std::uint8_t>(content.begin(), content.end()));
        }
        Committed.clear();
        Phone = &World.Plug(std::move(storage));
        World.Process();
        World.PumpShell();
        World.Copy->SetVisible(copyWindow);
        Balloons = World.App.Tray->Balloons.size();
        Boxes = World.App.Boxes.Boxes.size();
    }
    std::string Mirror(const std::string& drivePath) { return World.Files.ResolvePath(drivePath); }
    std::optional<std::string> OnPhone(const std::string& name) {
        const auto content = Phone->Storage().Read(name);
        if (!content) return std::nullopt;
        return std::string(content->begin(), content->end());
    }
    // Balloons and boxes since the mirror was built.
    std::vector<std::string> NewBalloons() const {
        std::vector<std::string> texts;
        for (std::size_t i = Balloons; i < World.App.Tray->Balloons.size(); ++i)
            texts.push_back(World.App.Tray->Balloons[i].Text);
        return texts;
    }
    std::size_t NewBoxes() const { return World.App.Boxes.Boxes.size() - Boxes; }

    AppWorld World;
    std::vector<std::string> Committed;
    emu::EmulatedPhone* Phone = nullptr;
    std::size_t Balloons = 0;
    std::size_t Boxes = 0;
};

const std::vector<std::pair<std::string, std::size_t>> kSamplePhone = {
    {"/a/mobile/picture/sun.jpg", 1000}, {"/a/mobile/moon.jpg", 5}, {"/a/mob/old.jpg", 7}, {"/c/note.txt", 0}};

// A run killed in the middle of an upload left part of a file on the phone
// and the name in flight in the phone's record: the next build removes the
// part before it lists the phone, so the mirror never shows it, and every
// upload of this run is noted in the record.
TEST(MirrorPromise, APartAnInterruptedUploadLeftIsGoneBeforeTheMirrorIsBuilt) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    world.Services->RecordFolder = HostToSystemPath(world.Host("state"));
    const std::string recordPath =
        world.Services->RecordFolder + "\\" + files::RecordFileName(emu::kEmulatedModelName, {"/a", "/b", "/c"});
    files::UploadRecord killed(world.Files, recordPath);
    killed.Load();
    killed.Sending("/a/clip.bin", 5000);
    ASSERT_TRUE(killed.Saved());

    world.Start();
    auto storage = emu::MakeMemoryStorage();
    storage->Write("/a/clip.bin", std::vector<std::uint8_t>(2048, 7));
    storage->Write("/a/keep.bin", std::vector<std::uint8_t>(10, 1));
    emu::EmulatedPhone& phone = world.Plug(std::move(storage));
    world.Process();
    world.PumpShell();
    EXPECT_FALSE(phone.Storage().Read("/a/clip.bin").has_value());
    EXPECT_TRUE(phone.Storage().Read("/a/keep.bin").has_value());
    EXPECT_FALSE(std::filesystem::exists(world.Files.ResolvePath("x:\\clip.bin")));
    EXPECT_TRUE(std::filesystem::exists(world.Files.ResolvePath("x:\\keep.bin")));

    const std::string content = Pattern(1500, 3);
    world.Copy->SetVisible(false);
    WriteHostFile(world.Files.ResolvePath("x:\\new.jpg"), content);
    world.PumpShell();
    files::UploadRecord after(world.Files, recordPath);
    after.Load();
    const auto entry = after.Find("/a/new.jpg");
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->InFlight);
    EXPECT_EQ(entry->Hash,
              files::HashBytes(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    EXPECT_TRUE(after.InFlight().empty());
}

// A run killed with its mirror in place, one file sent and another cut off
// mid-upload; started again with the phone attached: the file that reached
// the phone is judged by the phone's record and not kept, the cut one is
// kept and its part is gone from the phone, nothing else of the phone's is
// touched, and the build's last balloon says both beside the ready notice.
TEST(MirrorPromise, ARestartAfterAKillJudgesTheLeftMirrorByThePhonesRecord) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    world.Services->RecordFolder = HostToSystemPath(world.Host("state"));
    world.Start();
    auto storage = emu::MakeMemoryStorage();
    storage->Write("/a/theirs.txt", std::vector<std::uint8_t>(12, 4));
    emu::EmulatedPhone& phone = world.Plug(std::move(storage));
    world.Process();
    world.PumpShell();
    world.Copy->SetVisible(false);
    const std::string sent = Pattern(3000, 5);
    WriteHostFile(world.Files.ResolvePath("x:\\sent.jpg"), sent);
    world.PumpShell();
    ASSERT_TRUE(phone.Storage().Read("/a/sent.jpg").has_value());

    // The kill: no teardown. The cut upload had sent 2 KiB of 5000 bytes.
    world.Copy.reset();
    world.Main.reset();
    const std::string cut = Pattern(5000, 9);
    WriteHostFile(world.Host("drives/a/cut.bin"), cut);
    phone.Storage().Write("/a/cut.bin", std::vector<std::uint8_t>(cut.begin(), cut.begin() + 2048));
    files::UploadRecord killed(world.Files, world.Services->RecordFolder + "\\" +
                                                files::RecordFileName(emu::kEmulatedModelName, {"/a", "/b", "/c"}));
    killed.Load();
    killed.Sending("/a/cut.bin", 5000);

    world.Start();
    world.Process();
    world.PumpShell();
    const std::string kept = world.Files.ResolvePath(world.Main->KeptFolder());
    EXPECT_EQ(HostTree(kept), (std::vector<std::string>{"x", "x/cut.bin"}));
    EXPECT_EQ(ReadHostFile(kept + "/x/cut.bin"), cut);
    EXPECT_FALSE(phone.Storage().Read("/a/cut.bin").has_value());
    const auto onPhone = phone.Storage().Read("/a/sent.jpg");
    EXPECT_TRUE(onPhone && std::string(onPhone->begin(), onPhone->end()) == sent);
    EXPECT_TRUE(phone.Storage().Read("/a/theirs.txt").has_value());
    // The new mirror shows what the phone holds.
    EXPECT_TRUE(HostExists(world.Host("drives/a/sent.jpg")));
    EXPECT_FALSE(HostExists(world.Host("drives/a/cut.bin")));
    ASSERT_FALSE(world.App.Tray->Balloons.empty());
    EXPECT_EQ(world.App.Tray->Balloons.back().Text,
              std::string(texts::kFileSystemReady) + "\n" + texts::kKeptFiles + "1" + texts::kKeptWhere +
                  world.Files.DisplayPath(world.Main->KeptFolder()) + "\n" + texts::kPartsRemoved + "/a/cut.bin");
}

TEST(MirrorPromise, ACopyAnywhereInTheMirrorReachesThePhone) {
    struct Case {
        const char* what;
        const char* drivePath;
        const char* phoneName;
    };
    // The listing put mobile\picture in the folder list, so neither the
    // volume root, mobile nor the prefix sibling mob was watched before.
    const Case cases[] = {
        {"the volume root", "x:\\root.jpg", "/a/root.jpg"},
        {"a parent of a listed folder", "x:\\mobile\\new.jpg", "/a/mobile/new.jpg"},
        {"a listed folder", "x:\\mobile\\picture\\new.jpg", "/a/mobile/picture/new.jpg"},
        {"a prefix sibling", "x:\\mob\\new.jpg", "/a/mob/new.jpg"},
        {"a new folder", "x:\\brand\\new\\f.jpg", "/a/brand/new/f.jpg"},
        {"a volume without files", "y:\\d\\f.txt", "/b/d/f.txt"},
    };
    Mirrored m(kSamplePhone);
    for (const auto& c : cases) {
        const std::string content = Pattern(1500, c.what[2]);
        WriteHostFile(m.Mirror(c.drivePath), content);
        m.World.PumpShell();
        EXPECT_EQ(m.OnPhone(c.phoneName), content) << c.what;
    }
    // Folders the phone lacked were asked for one level at a time.
    EXPECT_GE(m.Phone->FsacRequests(0x000E), 2);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
    EXPECT_EQ(m.NewBoxes(), 0u);
}

TEST(MirrorPromise, ASaveThroughATemporaryNameUploadsTheFinalNameOnly) {
    Mirrored m(kSamplePhone);
    const std::string content = Pattern(3000);
    const std::string temp = m.Mirror("x:\\mobile\\.new.jpg.part");
    WriteHostFile(temp, content);
    fs::rename(temp, m.Mirror("x:\\mobile\\new.jpg"));
    m.World.PumpShell();

    EXPECT_EQ(m.OnPhone("/a/mobile/new.jpg"), content);
    EXPECT_EQ(m.OnPhone("/a/mobile/.new.jpg.part"), std::nullopt);
    EXPECT_EQ(m.Committed, std::vector<std::string>{"/a/mobile/new.jpg"});
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
    EXPECT_EQ(m.NewBoxes(), 0u);
}

TEST(MirrorPromise, AFileCopiedOverAPlaceholderReplacesThePhonesFileOnceTheNewOneIsWhole) {
    Mirrored m(kSamplePhone);
    const std::optional<std::string> old = m.OnPhone("/a/mobile/picture/sun.jpg");
    const std::string content = Pattern(2500, 'a');
    // What the phone holds under the name when the new content's last block went.
    std::optional<std::string> underTheName;
    m.World.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress& p) {
        if (p.Position == 2500) underTheName = m.OnPhone("/a/mobile/picture/sun.jpg");
    };
    // cp over an existing file writes it in place.
    WriteHostFile(m.Mirror("x:\\mobile\\picture\\sun.jpg"), content);
    m.World.PumpShell();

    ASSERT_TRUE(old);
    EXPECT_EQ(underTheName, old) << "the old file stays until the new content stands whole beside it";
    EXPECT_EQ(m.OnPhone("/a/mobile/picture/sun.jpg"), content);
    EXPECT_EQ(m.OnPhone("/a/mobile/picture/~korvane.new"), std::nullopt);
    EXPECT_EQ(m.OnPhone("/a/mobile/moon.jpg"), Pattern(5));
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
}

// A phone without room for the new content beside the old file: the old one
// goes first, the only way the new one fits.
TEST(MirrorPromise, AReplaceOnAPhoneWithoutRoomForBothDeletesTheOldFirst) {
    Mirrored m({{"/a/big.bin", 30u << 20}});
    const std::string content = Pattern(20u << 20, 'n');
    WriteHostFile(m.Mirror("x:\\big.bin"), content);
    m.World.PumpShell();

    EXPECT_TRUE(m.OnPhone("/a/big.bin") == content);
    EXPECT_EQ(m.OnPhone("/a/~korvane.new"), std::nullopt);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
}

TEST(MirrorPromise, PlaceholdersStillPlaceholdersNeverUpload) {
    Mirrored m(kSamplePhone);
    const std::string sun = m.Mirror("x:\\mobile\\picture\\sun.jpg");
    const std::string moon = m.Mirror("x:\\mobile\\moon.jpg");
    const std::string placeholder = *ReadHostFile(sun);
    // An editor saves it unchanged: a new file under a temporary name, renamed over it.
    WriteHostFile(sun + ".swp", placeholder);
    fs::rename(sun + ".swp", sun);
    // Renamed, copied elsewhere, moved into another folder.
    fs::rename(moon, m.Mirror("x:\\mobile\\moon2.jpg"));
    fs::copy_file(sun, m.Mirror("x:\\copy.jpg"));
    fs::create_directories(m.Mirror("x:\\later"));
    fs::rename(m.Mirror("x:\\mobile\\moon2.jpg"), m.Mirror("x:\\later\\moon3.jpg"));
    // Written again with the same bytes.
    WriteHostFile(m.Mirror("x:\\mob\\old.jpg"), Placeholder("x:\\mob\\old.jpg", 7));
    m.World.PumpShell();

    EXPECT_EQ(m.Phone->FsacRequests(0x0000), 0) << "no file opened on the phone";
    EXPECT_EQ(m.Phone->FsacRequests(0x0005), 0) << "no file deleted on the phone";
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
    EXPECT_EQ(m.NewBoxes(), 0u);
}

// The phone has no rename: a folder renamed or moved in the mirror after its
// files went is sent again under its new path, its placeholders stay
// placeholders, and nothing is deleted on the phone.
TEST(MirrorPromise, AFolderRenamedAfterItsFilesWentIsSentUnderItsNewPath) {
    struct Case {
        const char* what;
        const char* to;       // the folder's new place, below drives
        const char* newPath;  // the phone path of its files now
    };
    const Case cases[] = {
        {"renamed", "a/renamed", "/a/renamed/"},
        {"moved into another folder", "a/mob/deeper", "/a/mob/deeper/"},
        {"moved to another volume", "b/mobile", "/b/mobile/"},
    };
    for (const auto& c : cases) {
        Mirrored m(kSamplePhone);
        const std::string content = Pattern(3000, 'n');
        WriteHostFile(m.Mirror("x:\\mobile\\new.jpg"), content);
        m.World.PumpShell();
        ASSERT_EQ(m.OnPhone("/a/mobile/new.jpg"), content) << c.what;

        fs::rename(m.World.Host("drives/a/mobile"), m.World.Host(std::string("drives/") + c.to));
        m.World.PumpShell();

        const std::string moved = c.newPath;
        EXPECT_EQ(m.OnPhone(moved + "new.jpg"), content) << c.what;
        EXPECT_EQ(m.Committed, (std::vector<std::string>{"/a/mobile/new.jpg", moved + "new.jpg"})) << c.what;
        EXPECT_EQ(m.OnPhone("/a/mobile/new.jpg"), content) << c.what;
        EXPECT_EQ(m.Phone->FsacRequests(0x0005), 0) << c.what << ": nothing deleted on the phone";
        EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{}) << c.what;
    }
}

TEST(MirrorPromise, ABatchCopiedWhileTheCopyWindowIsVisibleArrivesWholeInOrderWithOneBox) {
    Mirrored m(kSamplePhone, /*copyWindow=*/true);
    std::vector<std::string> expected;
    char name[32];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "f%02d.jpg", 19 - i);  // names against the order of completion
        WriteHostFile(m.Mirror(std::string("x:\\mobile\\") + name), Pattern(1100 + i, 'a' + i % 20));
        expected.push_back(std::string("/a/mobile/") + name);
        ::usleep(2000);
    }
    m.World.PumpShell();

    EXPECT_EQ(m.Committed, expected);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(m.OnPhone(expected[i]), Pattern(1100 + i, 'a' + i % 20)) << expected[i];
    ASSERT_EQ(m.NewBoxes(), 1u);
    EXPECT_EQ(m.World.App.Boxes.Boxes.back().Text, texts::kOneFileAtATime);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
}

TEST(MirrorPromise, AFileWrittenInTwoOpensReachesThePhoneAsItEnded) {
    Mirrored m(kSamplePhone);
    const std::string path = m.Mirror("x:\\mobile\\two.txt");
    WriteHostFile(path, "first half, ");
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "second half";
    }
    // Made empty first (touch), written later.
    const std::string touched = m.Mirror("x:\\mobile\\touched.txt");
    WriteHostFile(touched, "");
    m.World.PumpShell();
    WriteHostFile(touched, "written after the touch");
    m.World.PumpShell();

    EXPECT_EQ(m.OnPhone("/a/mobile/two.txt"), std::string("first half, second half"));
    EXPECT_EQ(m.OnPhone("/a/mobile/touched.txt"), std::string("written after the touch"));
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
}

// Names the phone cannot hold are told at once by their own names and why,
// touch no phone file, and are kept at the teardown with the other files that
// did not reach the phone, which then takes down the whole mirror.
TEST(MirrorPromise, ANameThePhoneCannotHoldIsToldByItsNameAndKeptAtTheTeardown) {
    Mirrored m({{"/a/mobile/sub/b.jpg", 9}, {"/a/mobile/moon.jpg", 5}});
    const std::string mobile = m.Mirror("x:\\mobile");
    const std::string shown = m.World.Host("drives/a/mobile/");
    struct Case {
        std::string Name;  // below drives/a/mobile, host form
        std::string Told;  // the balloon's reason
    };
    const Case cases[] = {
        // Legal on Linux: one name holding a backslash, beside the folder sub.
        {"sub\\b.jpg", std::string(texts::kNameHas) + "«\\»"},
        {"emo\xF0\x9F\x98\x80.txt", std::string(texts::kNameHas) + "«\xF0\x9F\x98\x80»"},
        // "é" decomposed: an "e" and a combining accent that Windows-1251 lacks.
        {"cafe\xCC\x81.txt", std::string(texts::kNameHas) + "«\xCC\x81»"},
        {"\xE6\x97\xA5/in.jpg", std::string(texts::kNameHas) + "«\xE6\x97\xA5»"},
        {"what?.txt", texts::kNameRefused},
        // The name a replace gives its new content, which the next replace there deletes.
        {"~korvane.new", texts::kNameRefused},
    };
    for (const auto& c : cases) WriteHostFile(mobile + "/" + c.Name, "kept: " + c.Name);
    m.World.PumpShell();

    EXPECT_EQ(m.OnPhone("/a/mobile/sub/b.jpg"), Pattern(9));
    EXPECT_EQ(m.Phone->FsacRequests(0x0000), 0);
    EXPECT_EQ(m.Phone->FsacRequests(0x0005), 0);
    auto balloons = m.NewBalloons();
    std::sort(balloons.begin(), balloons.end());
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(texts::kCannotBeStored + shown + c.Name + c.Told);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(balloons, expected);
    const auto debug = std::count_if(m.World.P2KDebug.begin(), m.World.P2KDebug.end(), [](const std::string& text) {
        return text.find("the phone cannot hold the name /a/mobile/") != std::string::npos;
    });
    EXPECT_EQ(debug, static_cast<long>(std::size(cases)));

    m.Phone->Unplug();
    m.World.Process();
    EXPECT_EQ(m.NewBoxes(), 0u);
    for (const char* volume : {"drives/a", "drives/b", "drives/c"}) EXPECT_FALSE(HostExists(m.World.Host(volume)));
    const std::string kept = m.World.Files.ResolvePath(m.World.Main->KeptFolder());
    for (const auto& c : cases) EXPECT_EQ(ReadHostFile(kept + "/x/mobile/" + c.Name), "kept: " + c.Name) << c.Name;
    const std::string removed = m.World.App.Tray->Balloons.back().Text;
    EXPECT_NE(removed.find(std::string(texts::kKeptFiles) + std::to_string(std::size(cases))), std::string::npos)
        << removed;
}

// The limit is the phone's path of 255 characters, whatever the length of
// the host path: a file 300 bytes deep on the host reaches the phone, one
// whose phone path is a character too long is told and kept.
TEST(MirrorPromise, APathIsJudgedByItsLengthOnThePhoneOnly) {
    Mirrored m({{"/a/x.jpg", 5}}, false, "korvane-app-" + std::string(120, 'w'));
    // "/a/" and 13 folders of 17 characters: 237, a file name to each limit.
    std::string folders;
    for (int i = 0; i < 13; ++i) folders += "/" + std::string(16, static_cast<char>('a' + i));
    const std::string fits = std::string(255 - 3 - folders.size(), 'f');
    const std::string over = std::string(256 - 3 - folders.size(), 'o');
    const std::string deep = m.World.Host("drives/a") + folders;
    WriteHostFile(deep + "/" + fits, "fits");
    WriteHostFile(deep + "/" + over, "too long");
    ASSERT_GE((deep + "/" + fits).size(), 300u);
    m.World.PumpShell();

    EXPECT_EQ(m.OnPhone("/a" + folders + "/" + fits), std::string("fits"));
    EXPECT_EQ(m.OnPhone("/a" + folders + "/" + over), std::nullopt);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{texts::kCannotBeStored + m.World.Host("drives/a") + folders +
                                                        "/" + over + texts::kPathTooLong});

    m.Phone->Unplug();
    m.World.Process();
    const std::string kept = m.World.Files.ResolvePath(m.World.Main->KeptFolder());
    EXPECT_EQ(ReadHostFile(kept + "/x" + folders + "/" + over), std::string("too long"));
    EXPECT_FALSE(HostExists(m.World.Host("drives/a")));
}

// A file the phone's free space cannot take is not sent at all, and the
// notice says why.
TEST(MirrorPromise, AFileTooBigForTheRoomLeftIsNotSentAndSaysSo) {
    Mirrored m(kSamplePhone);
    const std::uint32_t free = *m.Phone->Storage().FreeSpace("/c");
    WriteHostFile(m.Mirror("z:\\big.bin"), std::string(free + 1, 'b'));
    m.World.PumpShell();
    EXPECT_EQ(m.OnPhone("/c/big.bin"), std::nullopt);
    EXPECT_EQ(m.Phone->FsacRequests(emu::kFsacOpen), 0);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{NotCopied(m.World, "z:\\big.bin") + texts::kNoRoom});
}

TEST(MirrorPromise, ARefusedBlockLeavesNoPartialFileAndTheUnplugKeepsTheFile) {
    Mirrored m(kSamplePhone);
    m.Phone->Faults().RefuseWriteNumber = 2;
    const std::string content = Pattern(3000, 'k');
    WriteHostFile(m.Mirror("x:\\mobile\\refused.jpg"), content);
    m.World.PumpShell();

    EXPECT_EQ(m.OnPhone("/a/mobile/refused.jpg"), std::nullopt);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{NotCopied(m.World, "x:\\mobile\\refused.jpg")});

    // A file that did reach the phone, and one the user changed afterwards.
    m.Phone->Faults().RefuseWriteNumber.reset();
    WriteHostFile(m.Mirror("x:\\done.txt"), "on the phone");
    WriteHostFile(m.Mirror("y:\\changed.txt"), "first");
    m.World.PumpShell();
    ASSERT_EQ(m.OnPhone("/a/done.txt"), std::string("on the phone"));
    m.World.Main->ShellNotify1->SetActive(false);  // the change is not uploaded
    WriteHostFile(m.Mirror("y:\\changed.txt"), "second, not on the phone");

    m.Phone->Unplug();
    m.World.Process();

    const std::string kept = m.World.Files.ResolvePath(m.World.Main->KeptFolder());
    EXPECT_TRUE(kept.find("/drives/" + std::string(texts::kKeptFolderName) + "/") != std::string::npos) << kept;
    EXPECT_EQ(ReadHostFile(kept + "/x/mobile/refused.jpg"), content);
    EXPECT_EQ(ReadHostFile(kept + "/y/changed.txt"), std::string("second, not on the phone"));
    EXPECT_EQ(HostTree(kept),
              (std::vector<std::string>{"x", "x/mobile", "x/mobile/refused.jpg", "y", "y/changed.txt"}));
    for (const char* volume : {"drives/a", "drives/b", "drives/c"}) EXPECT_FALSE(HostExists(m.World.Host(volume)));
    const std::string removed = m.World.App.Tray->Balloons.back().Text;
    EXPECT_TRUE(removed.starts_with(texts::kPhoneRemoved)) << removed;
    EXPECT_NE(removed.find(std::string(texts::kKeptFiles) + "2"), std::string::npos) << removed;
    EXPECT_NE(removed.find(texts::kKeptFolderName), std::string::npos) << removed;
}

TEST(MirrorPromise, AnUploadThatCannotStartInTimeIsReported) {
    Mirrored m(kSamplePhone);
    m.World.Main->Uploads().StartTimeoutMs = 500;
    const std::string path = m.Mirror("x:\\mobile\\held.jpg");
    WriteHostFile(path, Pattern(2000));
    // Another program holds the file without sharing it.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    m.World.PumpShell();
    ::close(fd);

    EXPECT_EQ(m.OnPhone("/a/mobile/held.jpg"), std::nullopt);
    EXPECT_EQ(m.Phone->FsacRequests(0x0000), 0);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{NotCopied(m.World, "x:\\mobile\\held.jpg")});
}

// A file system mounted for the test; unmounted on every way out.
struct Mount {
    std::string Where;
    bool Ok = false;
    Mount(const std::string& source, const std::string& where, const char* type, unsigned long flags,
          const char* options = nullptr)
        : Where(where) {
        Ok = ::mount(source.c_str(), where.c_str(), type, flags, options) == 0;
    }
    ~Mount() {
        if (Ok) ::umount2(Where.c_str(), MNT_DETACH);
    }
};

TEST(MirrorPromise, ATeardownNeverCrossesIntoAFileSystemMountedInTheMirror) {
    Mirrored m(kSamplePhone);
    WriteHostFile(m.World.Host("outside/precious.txt"), "precious");
    WriteHostFile(m.World.Host("outside/deeper/more.txt"), "more");
    fs::create_directories(m.Mirror("x:\\mnt"));
    Mount bind(m.World.Host("outside"), m.Mirror("x:\\mnt"), nullptr, MS_BIND);
    if (!bind.Ok) GTEST_SKIP() << "no bind mounts here";

    m.Phone->Unplug();
    m.World.Process();

    EXPECT_EQ(ReadHostFile(m.World.Host("outside/precious.txt")), std::string("precious"));
    EXPECT_EQ(ReadHostFile(m.World.Host("outside/deeper/more.txt")), std::string("more"));
    EXPECT_EQ(m.World.Main->KeptFiles(), 0);
    // Only the mount point and the folders above it stay.
    EXPECT_EQ(HostTree(m.World.Host("drives/a")),
              (std::vector<std::string>{"mnt", "mnt/deeper", "mnt/deeper/more.txt", "mnt/precious.txt"}));
}

TEST(MirrorPromise, WithoutAWritableDrivesFolderTheMirrorIsNotCalledReady) {
    struct Case {
        const char* what;
        const char* notice;
    };
    const Case cases[] = {
        {"missing", texts::kNoDrivesFolder},
        {"read-only", texts::kMirrorNotWritten},
        {"full", texts::kMirrorNotWritten},
    };
    for (const auto& c : cases) {
        AppWorld world(AppWorld::ShellKind::Inotify);
        const std::string drives = world.Host("drives");
        std::unique_ptr<Mount> mount;
        if (std::string(c.what) == "missing") {
            fs::remove(drives);
        } else if (std::string(c.what) == "read-only") {
            // The tests may run as root, whom permissions do not stop.
            mount = std::make_unique<Mount>("tmpfs", drives, "tmpfs", MS_RDONLY, "size=1m");
        } else {
            // Room for the volume folders and a few files only.
            mount = std::make_unique<Mount>("tmpfs", drives, "tmpfs", 0, "size=1m,nr_inodes=8");
        }
        if (mount && !mount->Ok) {
            std::printf("skipped %s: no tmpfs mounts here\n", c.what);
            continue;
        }
        world.Start();
        std::vector<std::pair<std::string, std::size_t>> files;
        for (int i = 0; i < 12; ++i) files.push_back({"/a/f" + std::to_string(i) + ".jpg", 10});
        auto storage = emu::MakeMemoryStorage();
        for (const auto& [name, size] : files) storage->Write(name, std::vector<std::uint8_t>(size, 'z'));
        world.Plug(std::move(storage));
        world.Process();

        std::vector<std::string> texts;
        for (const auto& b : world.App.Tray->Balloons) texts.push_back(b.Text);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(texts::kFileSystemReady)), 0) << c.what;
        EXPECT_EQ(texts.back(), c.notice) << c.what;
        EXPECT_EQ(world.App.Tray->Balloons.back().Icon, BalloonIcon::Error) << c.what;
        world.Main.reset();
    }
}

TEST(MirrorPromise, APlaceholderCutShortByAFullDiskIsNotLeftNorKeptAsTheUsers) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    // Room for four pages: the placeholders after the fourth find none.
    Mount full("tmpfs", world.Host("drives"), "tmpfs", 0, "size=16k");
    if (!full.Ok) GTEST_SKIP() << "no tmpfs mounts here";
    world.Start();
    auto storage = emu::MakeMemoryStorage();
    for (int i = 0; i < 8; ++i) storage->Write("/a/f" + std::to_string(i) + ".jpg", std::vector<std::uint8_t>(10, 'z'));
    auto& phone = world.Plug(std::move(storage));
    world.Process();
    EXPECT_EQ(world.App.Tray->Balloons.back().Text, texts::kMirrorNotWritten);

    // What is in the mirror is whole placeholders only.
    int placeholders = 0;
    for (const auto& name : HostTree(world.Host("drives/a"))) {
        EXPECT_EQ(ReadHostFile(world.Host("drives/a/" + name)), Placeholder("x:\\" + name, 10)) << name;
        ++placeholders;
    }
    EXPECT_GT(placeholders, 0);
    EXPECT_LT(placeholders, 8);

    phone.Unplug();
    world.Process();
    EXPECT_EQ(world.Main->KeptFiles(), 0);
    EXPECT_FALSE(HostExists(world.Host("drives/a")));
    for (const auto& box : world.App.Boxes.Boxes)
        EXPECT_EQ(box.Text.find(texts::kCannotDelete), std::string::npos) << box.Text;
}

TEST(MirrorPromise, APhonePresentAtStartIsMirroredAfterAnEarlierMirrorIsTakenDown) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    // What an earlier run left: a placeholder, a file of the user's; its
    // drive letters are gone (the session ended).
    WriteHostFile(world.Host("drives/a/old/gone.jpg"), Placeholder("x:\\old\\gone.jpg", 40));
    WriteHostFile(world.Host("drives/a/old/mine.txt"), "the user's only copy");
    fs::create_directories(world.Host("drives/c"));
    auto& phone = world.Plug(emu::MakeSampleStorage());
    world.Start();
    world.Process();
    world.PumpShell();

    const std::string kept = world.Files.ResolvePath(world.Main->KeptFolder());
    EXPECT_EQ(ReadHostFile(kept + "/x/old/mine.txt"), std::string("the user's only copy"));
    EXPECT_EQ(HostTree(kept), (std::vector<std::string>{"x", "x/old", "x/old/mine.txt"}));
    EXPECT_FALSE(HostExists(world.Host("drives/a/old")));
    // The phone was mirrored as if it had just arrived.
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    // The kept files are told with the ready notice, not replaced by the build's balloons.
    EXPECT_EQ(world.App.Tray->Balloons.back().Text, std::string(texts::kFileSystemReady) + "\n" + texts::kKeptFiles +
                                                        "1" + texts::kKeptWhere +
                                                        world.Files.DisplayPath(world.Main->KeptFolder()));
    EXPECT_FALSE(HostTree(world.Host("drives/a")).empty());
    EXPECT_EQ(phone.FsacRequests(0x0000), 0);
    // And it takes uploads.
    world.Copy->SetVisible(false);
    WriteHostFile(world.Files.ResolvePath("x:\\fresh.txt"), "fresh");
    world.PumpShell();
    const auto fresh = phone.Storage().Read("/a/fresh.txt");
    EXPECT_TRUE(fresh && std::string(fresh->begin(), fresh->end()) == "fresh");
}

TEST(MirrorPromise, ABuildOverTheMirrorNeverWritesOverTheUsersFile) {
    AppWorld world;  // reports are not delivered: the file never reaches the phone
    world.Start();
    auto& phone = world.Plug(emu::MakeSampleStorage());
    world.Process();
    const auto listing = HostTree(world.Host("drives/a"));
    const std::string file = world.Host("drives/a/" + listing.back());
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    WriteHostFile(file, "the user's new version");

    world.Main->MotoP2KMode1Arrival(*world.Main->MotoP2KMode1);
    EXPECT_EQ(ReadHostFile(file), std::string("the user's new version"));

    phone.Unplug();
    world.Process();
    EXPECT_EQ(world.Main->KeptFiles(), 1);
    EXPECT_EQ(ReadHostFile(world.Files.ResolvePath(world.Main->KeptFolder()) + "/x/" + listing.back()),
              std::string("the user's new version"));
}

TEST(MirrorPromise, AnUpdateOfAFileAlreadyOnThePhoneSendsItAgainOnlyWhenWritten) {
    AppWorld world;  // the shell's reports as the Windows shell gives them: a create, then an update
    world.Start();
    auto& phone = world.Plug(emu::MakeSampleStorage());
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Files.ResolvePath("x:\\copied.txt"), "whole");
    world.Notify("x:\\copied.txt", 0x2);
    world.Notify("x:\\copied.txt", 0x2000);
    EXPECT_EQ(phone.FsacRequests(0x0000), 1);

    ::usleep(2000);
    WriteHostFile(world.Files.ResolvePath("x:\\copied.txt"), "written again");
    world.Notify("x:\\copied.txt", 0x2000);
    // A replace: written beside the old file first, then under its name.
    EXPECT_EQ(phone.FsacRequests(0x0000), 3);
    const auto stored = phone.Storage().Read("/a/copied.txt");
    EXPECT_TRUE(stored && std::string(stored->begin(), stored->end()) == "written again");
}

// Asked to end in the middle of an upload: it stops at its next block, the
// part goes from the phone, the rest of the batch waits for no one, and the
// teardown that follows keeps the file; nobody is told it was not copied.
TEST(MirrorPromise, AQuitInTheMiddleOfAnUploadStopsItAtOnceWithNoPartLeft) {
    Mirrored m(kSamplePhone);
    const int writesBefore = m.Phone->FsacRequests(emu::kFsacWrite);
    m.World.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress& p) {
        if (p.Position == 2048) m.World.App.Quit(0);
    };
    WriteHostFile(m.Mirror("x:\\mobile\\big.jpg"), Pattern(10000));
    ::usleep(2000);
    WriteHostFile(m.Mirror("x:\\mobile\\next.jpg"), Pattern(100));
    m.World.PumpShell();

    EXPECT_EQ(m.Phone->FsacRequests(emu::kFsacWrite) - writesBefore, 2) << "no block after the quit";
    EXPECT_EQ(m.OnPhone("/a/mobile/big.jpg"), std::nullopt);
    EXPECT_EQ(m.OnPhone("/a/mobile/next.jpg"), std::nullopt);
    EXPECT_EQ(m.NewBalloons(), std::vector<std::string>{});
    // As the program does once its loop ended.
    m.World.Main->MotoP2KMode1Remove(*m.World.Main->MotoP2KMode1);
    EXPECT_EQ(m.World.Main->KeptFiles(), 2);
}

// Asked to end while the build's folder list is open: the build ends there,
// nothing is watched or served, and no later box opens.
TEST(MirrorPromise, AQuitWithTheBuildsBoxOpenEndsTheBuild) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    world.Start();
    world.App.Boxes.WhileOpen = [&](const Box&) { world.App.Quit(0); };
    world.Plug(emu::MakeSampleStorage());
    world.Process();
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 1u);
    EXPECT_FALSE(world.Main->ShellNotify1->Active());
    EXPECT_FALSE(world.Copy->Visible());
}

TEST(MirrorPromise, APostponedArrivalIsBuiltOnlyIfThePhoneIsStillThere) {
    Mirrored m(kSamplePhone);
    WriteHostFile(m.Mirror("x:\\mobile\\big.jpg"), Pattern(5000));
    emu::EmulatedPhone* second = nullptr;
    m.World.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress& p) {
        if (p.Position != 1024 || second) return;
        // Arrives and goes again while the upload pumps messages.
        second = &m.World.Plug(emu::MakeSampleStorage());
        m.World.Process();
        m.Phone->Unplug();
        second->Unplug();
        m.World.Process();
    };
    m.World.PumpShell();

    ASSERT_NE(second, nullptr);
    for (const char* volume : {"drives/a", "drives/b", "drives/c"}) EXPECT_FALSE(HostExists(m.World.Host(volume)));
    EXPECT_FALSE(m.World.Main->ShellNotify1->Active());
    EXPECT_EQ(second->FsacRequests(0x000A), 0) << "the second phone was never listed";
}

}  // namespace
}  // namespace korvane::testing
