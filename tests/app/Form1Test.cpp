// Korvane's main window against the emulated phone: start-up, mirror build,
// upload, teardown and the mode-switch poll, with the re-entrance the boxes
// and the upload's message pumping bring.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "AppWorld.h"
#include "app/Texts.h"
#include "platform/linux/HostPaths.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using emu::PhoneMode;

constexpr std::uint32_t kShcneRename = 0x1, kShcneCreate = 0x2, kShcneDelete = 0x4, kShcneMkDir = 0x8;

std::string Placeholder(const std::string& mirrorPath, std::size_t size) {
    std::string content = mirrorPath.substr(0, std::min(size, mirrorPath.size()));
    content.resize(size, '\0');
    return content + "\r\n";
}

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + i % 23);
    return data;
}

std::unique_ptr<emu::IPhoneStorage> PhoneWith(const std::vector<std::pair<std::string, std::size_t>>& files) {
    auto storage = emu::MakeMemoryStorage();
    for (const auto& [name, size] : files) {
        const std::string content = Pattern(size);
        storage->Write(name, std::vector<std::uint8_t>(content.begin(), content.end()));
    }
    return storage;
}

std::vector<std::string> BalloonTextsOf(const AppWorld& world) {
    std::vector<std::string> texts;
    for (const auto& b : world.App.Tray->Balloons) texts.push_back(b.Text);
    return texts;
}

std::string PhoneFile(emu::EmulatedPhone& phone, const std::string& name) {
    const auto content = phone.Storage().Read(name);
    return content ? std::string(content->begin(), content->end()) : std::string("<missing>");
}

TEST(Form1StartUp, ShowsTheWindowsAndPollsWithoutAPhone) {
    AppWorld world;
    world.Start();
    EXPECT_TRUE(world.App.MainWindow->Shown);
    EXPECT_TRUE(world.App.Tray->Started);
    EXPECT_FALSE(world.Copy->Visible());
    EXPECT_EQ(world.App.Timer->Interval, 100u);
    EXPECT_TRUE(world.App.Timer->Enabled);
    world.App.Timer->Tick();
    world.Process();

    // Button1 shows the copy window with its designed content, also after it was closed.
    world.App.MainWindow->ClickButton1();
    EXPECT_TRUE(world.Copy->Visible());
    EXPECT_EQ(world.App.CopyWindow->Label1Caption(), "Копирование файла: ");
    EXPECT_EQ(world.App.CopyWindow->Label2Caption(), "0%");
    EXPECT_EQ(world.App.CopyWindow->ProgressMax(), 100);
    world.Copy->SetVisible(false);
    world.App.MainWindow->ClickButton1();
    EXPECT_TRUE(world.Copy->Visible());

    // An arrival with no phone in the list creates the volume folders and nothing else.
    world.Main->MotoP2KMode1Arrival(*world.Main->MotoP2KMode1);
    EXPECT_EQ(HostTree(world.Host("drives")), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(world.App.Tray->Balloons.empty());
    EXPECT_TRUE(world.App.Boxes.Boxes.empty());
}

TEST(MirrorBuild, ArrivalBuildsPlaceholdersLettersAndTheFolderList) {
    AppWorld world;
    world.Start();
    world.Plug(PhoneWith({{"/a/abc.txt", 3}, {"/b/d/f.txt", 10}, {"/c/note.txt", 0}, {"/a/big.bin", 10'000'000}}));
    world.Process();

    EXPECT_EQ(ReadHostFile(world.Host("drives/a/abc.txt")), std::string("x:\\\r\n"));
    EXPECT_EQ(ReadHostFile(world.Host("drives/b/d/f.txt")), Placeholder("y:\\d\\f.txt", 10));
    EXPECT_EQ(ReadHostFile(world.Host("drives/c/note.txt")), std::string("\r\n"));
    // The filler is a hole: ten megabytes of placeholder take next to no disk.
    struct stat st {};
    ASSERT_EQ(::stat(world.Host("drives/a/big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10'000'002);
    EXPECT_LT(st.st_blocks * 512, 1'000'000);

    const std::string cwd = world.Cwd();
    const std::vector<std::string> folders{cwd + "\\drives\\a\\", cwd + "\\drives\\b\\d", cwd + "\\drives\\c\\"};
    EXPECT_EQ(world.Main->ListedFolders(), folders);
    // What is watched is every folder of the mirror: the three volume roots.
    const std::vector<std::string> roots{cwd + "\\drives\\a\\", cwd + "\\drives\\b\\", cwd + "\\drives\\c\\"};
    EXPECT_EQ(world.Main->ShellNotify1->PathList(), roots);
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    ASSERT_EQ(world.App.Boxes.Boxes.size(), 1u);
    // Shown in the host's form, line breaks as the list has them.
    EXPECT_EQ(world.App.Boxes.Boxes[0].Text,
              world.Host("drives/a/") + "\r\n" + world.Host("drives/b/d") + "\r\n" + world.Host("drives/c/") + "\r\n");
    EXPECT_FALSE(world.App.Boxes.Boxes[0].Error);

    ASSERT_EQ(world.App.Tray->Balloons.size(), 2u);
    const Balloon& found = world.App.Tray->Balloons[0];
    EXPECT_EQ(found.Title, "Korvane");
    EXPECT_EQ(found.Text, "Телефон найден!\n\rИдёт чтение файлов...");
    EXPECT_EQ(found.Icon, BalloonIcon::Info);
    EXPECT_EQ(found.TimeoutSeconds, 10);
    EXPECT_EQ(world.App.Tray->Balloons[1].Text, "Файловая система готова!");
    EXPECT_TRUE(world.Copy->Visible());

    EXPECT_EQ(world.Files.ResolvePath("x:\\abc.txt"), world.Host("drives/a/abc.txt"));
    EXPECT_EQ(world.Files.ResolvePath("z:\\note.txt"), world.Host("drives/c/note.txt"));
}

// A phone on the bus that this user cannot open: the device refuses every
// open for the reason given, as the system does for a node without access or
// one another program holds.
class RefusingIo : public IDeviceIo {
public:
    RefusingIo(IDeviceIo& bus, DeviceError why) : FBus(bus), FWhy(why) {}
    Handle CreateFileA(const std::string& path) override {
        FPaths.push_back(path);
        return kInvalidHandle;
    }
    DeviceError LastOpenError() const override { return FWhy; }
    bool CloseHandle(Handle handle) override { return FBus.CloseHandle(handle); }
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override {
        return FBus.DeviceIoControl(handle, code, input, output, timeoutMs);
    }
    std::vector<std::string> FPaths;

private:
    IDeviceIo& FBus;
    DeviceError FWhy;
};

TEST(MirrorBuild, APhoneThatWillNotOpenIsNamedWithWhatStandsInTheWay) {
    struct Case {
        DeviceError Why;
        std::string SystemSays;  // what the system's checks find; empty: nothing
        std::string Shown;       // after the notice's first words
    } cases[] = {
        {DeviceError::AccessDenied, "this user may not read and write /dev/bus/usb/001/002: copy the rule",
         "this user may not read and write /dev/bus/usb/001/002: copy the rule"},
        {DeviceError::Busy, "korvane-mount (pid 4242) holds /dev/bus/usb/001/002: unmount it first",
         "korvane-mount (pid 4242) holds /dev/bus/usb/001/002: unmount it first"},
        // Checks that find nothing leave the phone's own failure to say it.
        {DeviceError::Busy, "", DescribeFailure(TP2KStatus::Busy, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        AppWorld world;
        RefusingIo io(world.Bus, c.Why);
        Platform& s = *world.Services;
        world.Services = std::make_unique<Platform>(
            Platform{s.Clock, s.Enumeration, s.Windows, io, s.Serial, s.DosDevices, s.Shell, s.Files});
        std::vector<std::string> asked;
        world.Services->WhyPhoneWillNotOpen = [&](const std::string& devicePath) {
            asked.push_back(devicePath);
            return c.SystemSays;
        };
        world.Start();
        world.Plug(PhoneWith({{"/a/abc.txt", 3}}));
        world.Process();

        // One notice instead of the found and failure notices, naming the
        // device the program tried.
        EXPECT_EQ(BalloonTextsOf(world), std::vector<std::string>{texts::kPhoneWillNotOpen + c.Shown});
        EXPECT_EQ(world.App.Tray->Balloons.back().Icon, BalloonIcon::Error);
        ASSERT_FALSE(io.FPaths.empty());
        EXPECT_EQ(asked, std::vector<std::string>{io.FPaths.back()});
        EXPECT_TRUE(world.App.Boxes.Boxes.empty());
        EXPECT_FALSE(fs::exists(world.Host("drives/a/abc.txt")));
    }
}

TEST(MirrorBuild, FolderListFollowsTheListingOrder) {
    struct Case {
        std::vector<std::string> order;
        std::vector<std::string> folders;  // below CWD\drives\a\ .
    };
    const Case cases[] = {
        {{"/a/mobile/picture/sun.jpg", "/a/mobile/moon.jpg"}, {"mobile\\picture"}},
        {{"/a/mobile/moon.jpg", "/a/mobile/picture/sun.jpg"}, {"mobile", "mobile\\picture"}},
        // A folder that comes back after another is found in the list, not added twice.
        {{"/a/mobile/moon.jpg", "/a/music/song.mp3", "/a/mobile/picture/sun.jpg", "/a/music/tune.mp3",
          "/a/mobile/star.jpg"},
         {"mobile", "music", "mobile\\picture"}},
    };
    for (const auto& c : cases) {
        AppWorld world;
        world.Start();
        auto storage = std::make_unique<ListedStorage>();
        for (const auto& name : c.order) storage->Add(name, name.ends_with("sun.jpg") ? 1000 : 5);
        world.Plug(std::move(storage));
        world.Process();

        EXPECT_EQ(ReadHostFile(world.Host("drives/a/mobile/picture/sun.jpg")),
                  Placeholder("x:\\mobile\\picture\\sun.jpg", 1000));
        EXPECT_EQ(ReadHostFile(world.Host("drives/a/mobile/moon.jpg")), Placeholder("x:\\mobile\\moon.jpg", 5));
        std::vector<std::string> expected;
        std::string box;
        for (const auto& f : c.folders) {
            expected.push_back(world.Cwd() + "\\drives\\a\\" + f);
            std::string shown = f;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            box += world.Host("drives/a/" + shown) + "\r\n";
        }
        EXPECT_EQ(world.Main->ListedFolders(), expected) << c.order[0];
        ASSERT_EQ(world.App.Boxes.Boxes.size(), 1u);
        EXPECT_EQ(world.App.Boxes.Boxes[0].Text, box);
    }
}

TEST(MirrorBuild, PhoneWithoutFilesStillHasItsVolumesWatched) {
    AppWorld world;
    world.Start();
    world.Plug(PhoneWith({}));
    world.Process();
    ASSERT_EQ(world.App.Boxes.Boxes.size(), 1u);
    EXPECT_EQ(world.App.Boxes.Boxes[0].Text, "");
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    EXPECT_EQ(world.App.Tray->Balloons.back().Text, texts::kFileSystemReady);
    EXPECT_EQ(world.App.Tray->Balloons.size(), 2u);
    EXPECT_TRUE(world.Copy->Visible());
}

TEST(MirrorBuild, HostileNamesNeverLeaveTheVolumeFolders) {
    const char* hostile[] = {
        "/a/../escape.txt",
        "/a/x/../../../escape.txt",
        "/a/..",
        "/a/.",
        "/a//escape.txt",
        "/a/x//escape.txt",
        "/a/x\\..\\..\\..\\escape.txt",
        "/a/..\\escape.txt",
        "/a/c:escape.txt",
        "/a/c:\\escape.txt",
        "/a/\\\\host\\share\\escape.txt",
        "/a/CON",
        "/a/nul.txt",
        "/a/com1.jpg",
        "/a/LPT9",
        "/a/ctl\x01name.txt",
        "/a/new\nline.txt",
        "/a/trail.",
        "/a/dir /blank-folder.txt",
        "/a/what?.txt",
        "/a/pipe|.txt",
        "/a/\x98.txt",
        "/a/folder/",
        "/a/",
        "/A/upper.txt",
        "/e/d/other-volume.txt",
    };
    AppWorld world;
    world.Start();
    auto storage = std::make_unique<ListedStorage>();
    storage->VolumeNames = {"/a", "/b", "/c", "/e"};
    for (const char* name : hostile) {
        emu::IPhoneStorage::File f;
        f.Name = name;
        f.Size = 4;
        storage->Listing.push_back({std::string(name).starts_with("/e/") ? "/e/" : "/a/", f});
    }
    storage->Add("/a/ok.txt", 4);
    world.Plug(std::move(storage));
    world.Process();

    EXPECT_EQ(HostTree(world.Host("drives")), (std::vector<std::string>{"a", "a/ok.txt", "b", "c"}));
    for (const auto& entry : HostTree(world.Folder.Root()))
        EXPECT_TRUE(entry.starts_with("drives") || entry.starts_with("dos")) << entry;
    EXPECT_EQ(world.Main->ListedFolders(), (std::vector<std::string>{world.Cwd() + "\\drives\\a\\"}));
}

TEST(MirrorBuild, PlaceholdersAreNeverWrittenThroughALink) {
    AppWorld world;
    world.Start();
    WriteHostFile(world.Host("outside/victim.txt"), "keep");
    fs::create_directories(world.Host("drives/a"));
    fs::create_directory_symlink(world.Host("outside"), world.Host("drives/a/mobile"));
    fs::create_directories(world.Host("drives/b"));
    fs::create_symlink(world.Host("outside/victim.txt"), world.Host("drives/b/victim.txt"));
    world.Plug(PhoneWith({{"/a/mobile/victim.txt", 50}, {"/b/victim.txt", 50}, {"/c/fine.txt", 1}}));
    world.Process();

    EXPECT_EQ(ReadHostFile(world.Host("outside/victim.txt")), std::string("keep"));
    EXPECT_EQ(HostTree(world.Host("outside")), (std::vector<std::string>{"victim.txt"}));
    EXPECT_EQ(ReadHostFile(world.Host("drives/c/fine.txt")), Placeholder("z:\\fine.txt", 1));
}

TEST(MirrorBuild, PastTheNotifierLimitEveryFolderIsStillWatched) {
    AppWorld world;
    world.Start();
    std::vector<std::pair<std::string, std::size_t>> files;
    char name[32];
    for (int i = 0; i < 1030; ++i) {
        std::snprintf(name, sizeof name, "/a/f%04d/x.txt", i);
        files.push_back({name, 0});
    }
    world.Plug(PhoneWith(files));
    world.Process();

    EXPECT_EQ(world.Main->ListedFolders().size(), 1030u);
    EXPECT_EQ(world.Main->ShellNotify1->PathList().size(), 3u);
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    EXPECT_TRUE(HostExists(world.Host("drives/a/f1029/x.txt")));
}

TEST(MirrorBuild, SecondArrivalOverAWatchedMirrorUploadsNothing) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}, {"/b/d/f.txt", 7}}));
    world.Process();
    ASSERT_TRUE(world.Main->ShellNotify1->Active());
    world.PumpShell();

    // A second phone arrives: the build runs again over the watched mirror.
    world.Plug(PhoneWith({}));
    world.Process();
    world.PumpShell();

    EXPECT_EQ(phone.FsacRequests(0x0000), 0);
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 2u);  // the two builds' folder lists, no upload box
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
    EXPECT_EQ(world.Main->ShellNotify1->PathList().size(), 3u);
}

TEST(Upload, CopyIntoTheMirrorUploadsTheSameBytesWithProgress) {
    AppWorld world(AppWorld::ShellKind::Inotify);
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.PumpShell();
    world.P2KDebug.clear();

    const std::string content = Pattern(2500);
    WriteHostFile(world.Files.ResolvePath("x:\\mobile\\new.jpg"), content);
    world.PumpShell();

    EXPECT_EQ(PhoneFile(phone, "/a/mobile/new.jpg"), content);
    // The copy window was left open by the build, so the box comes first.
    ASSERT_EQ(world.App.Boxes.Boxes.size(), 2u);
    EXPECT_TRUE(world.App.Boxes.Boxes[1].Error);
    EXPECT_EQ(world.App.Boxes.Boxes[1].Text, "Можно копировать только один файл в одно время!");

    const auto& steps = world.App.CopyWindow->Steps;
    ASSERT_EQ(steps.size(), 3u);
    const int positions[] = {1024, 2048, 2500};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(steps[i].Position, positions[i]);
        EXPECT_EQ(steps[i].Max, 2500);
    }
    EXPECT_EQ(steps[0].Label1, "Копирование файла  1/ 2 kB");
    EXPECT_EQ(steps[2].Label1, "Копирование файла  2/ 2 kB");
    // The percentage is the bar's: whole percent reached, 100% only at the end.
    EXPECT_EQ(steps[0].Label2, "40%");
    EXPECT_EQ(steps[1].Label2, "81%");
    EXPECT_EQ(steps[2].Label2, "100%");
    // The room left is asked first: a file that cannot fit is not sent.
    EXPECT_EQ(world.P2KDebug, (std::vector<std::string>{"Get Free Space", "File Open", "File Write", "File Write",
                                                        "File Write", "File Close", "File Upload"}));
    EXPECT_EQ(world.App.Tray->Balloons.size(), 2u);  // no failure notice
}

// An empty file in the mirror is sent as an open and a close; where the
// phone then lists nothing of size 0 it is not copied, as any failed upload.
TEST(Upload, AnEmptyFileReachesThePhoneOnlyWhereThePhoneKeepsIt) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the phone keeps it" : "the phone keeps nothing");
        AppWorld world(AppWorld::ShellKind::Inotify);
        world.Start();
        auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
        phone.Faults().EmptyCloseLeavesNothing = !kept;
        world.Process();
        world.PumpShell();
        const std::size_t balloonsBefore = world.App.Tray->Balloons.size();

        WriteHostFile(world.Files.ResolvePath("x:\\mobile\\empty.txt"), "");
        world.PumpShell();

        const auto stored = phone.Storage().Read("/a/mobile/empty.txt");
        EXPECT_EQ(stored.has_value(), kept);
        if (stored) {
            EXPECT_TRUE(stored->empty());
        }
        const auto texts = BalloonTextsOf(world);
        ASSERT_EQ(texts.size(), balloonsBefore + (kept ? 0 : 1));
        if (!kept) {
            EXPECT_TRUE(texts.back().starts_with(texts::kNotCopied)) << texts.back();
        }
    }
}

TEST(Upload, ReportedPathsReachTheirVolumeAndOnlyCreationsUpload) {
    struct Case {
        std::string reported;  // CWD is put in front of a path starting with '\'
        std::uint32_t event;
        std::string phoneName;  // empty: no upload
    };
    const Case cases[] = {
        {"y:\\d\\f.txt", kShcneCreate, "/b/d/f.txt"},
        {"Y:\\d\\g.txt", kShcneCreate, "/b/d/g.txt"},
        {"\\drives\\c\\h.txt", kShcneCreate, "/c/h.txt"},
        {"\\drives\\a\\mobile\\i.jpg", kShcneCreate, "/a/mobile/i.jpg"},
        {"x:\\mobile\\j.jpg", kShcneDelete, ""},
        {"x:\\mobile\\k.jpg", kShcneRename, ""},
        {"x:\\mobile\\l", kShcneMkDir, ""},
        {"e:\\m.txt", kShcneCreate, ""},
        {"\\drives\\d\\n.txt", kShcneCreate, ""},
        {"\\elsewhere\\o.txt", kShcneCreate, ""},
        {"x:\\mobile\\q?.jpg", kShcneCreate, ""},
    };
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}, {"/b/d/e.txt", 5}, {"/c/p.txt", 5}}));
    world.Process();
    world.Copy->SetVisible(false);  // no box before the uploads
    const std::string cwd = world.Cwd();
    for (const auto& c : cases) {
        const std::string reported = c.reported.starts_with("\\") ? cwd + c.reported : c.reported;
        std::string host = world.Files.ResolvePath(reported);
        if (host.empty()) host = world.Host("drives/x-" + std::to_string(&c - cases));
        WriteHostFile(host, "data " + c.reported);
        const int opens = phone.FsacRequests(0x0000);
        world.Notify(reported, c.event);
        if (c.phoneName.empty()) {
            EXPECT_EQ(phone.FsacRequests(0x0000), opens) << c.reported;
        } else {
            EXPECT_EQ(PhoneFile(phone, c.phoneName), "data " + c.reported);
        }
    }
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 1u);  // the build's only
}

TEST(Upload, FilesReportedDuringAnUploadWaitTheirTurnInOrder) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
        WriteHostFile(world.Host(std::string("drives/a/mobile/") + name), Pattern(3000) + name);

    bool posted = false;
    world.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress&) {
        if (posted) return;
        posted = true;
        // Reported while the first upload pumps messages between two blocks.
        for (const char* name : {"x:\\mobile\\two.jpg", "x:\\mobile\\three.jpg"}) {
            Message m = world.FakeShell->NotifyMessage(kWmShellNotify, kShcneCreate, world.FakeShell->MakePidl(name));
            world.Windows.PostMessageA(world.Main->ShellNotify1->WindowHandleOf(), std::move(m));
        }
    };
    world.P2KDebug.clear();
    world.Notify("x:\\mobile\\one.jpg");

    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
        EXPECT_EQ(PhoneFile(phone, std::string("/a/mobile/") + name), Pattern(3000) + name);
    // Never a second open before the running upload has ended.
    std::vector<std::string> outline;
    for (const auto& text : world.P2KDebug)
        if (text == "File Open" || text == "File Upload") outline.push_back(text);
    EXPECT_EQ(outline, (std::vector<std::string>{"File Open", "File Upload", "File Open", "File Upload", "File Open",
                                                 "File Upload"}));
    EXPECT_FALSE(world.Main->Uploading());
}

TEST(Upload, AnArrivalDuringAnUploadBuildsOnceTheUploadHasEnded) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Host("drives/a/mobile/new.jpg"), Pattern(3000));
    bool plugged = false;
    world.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress&) {
        if (plugged) return;
        plugged = true;
        world.Plug(PhoneWith({}));  // arrives while the upload pumps messages
    };
    world.P2KDebug.clear();
    world.Notify("x:\\mobile\\new.jpg");

    EXPECT_EQ(PhoneFile(phone, "/a/mobile/new.jpg"), Pattern(3000));
    const auto& debug = world.P2KDebug;
    const auto uploaded = std::find(debug.begin(), debug.end(), "File Upload");
    const auto listed = std::find(debug.begin(), debug.end(), "Get Drives");
    ASSERT_NE(listed, debug.end());
    EXPECT_LT(uploaded, listed);
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 2u);
    EXPECT_TRUE(world.Main->ShellNotify1->Active());
}

TEST(Upload, FailuresAreShown) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);

    // The phone refuses a block.
    phone.Faults().RefuseWriteNumber = 1;
    WriteHostFile(world.Host("drives/a/mobile/refused.jpg"), Pattern(2000));
    world.Notify("x:\\mobile\\refused.jpg");
    ASSERT_EQ(world.App.Tray->Balloons.size(), 3u);
    const Balloon& failed = world.App.Tray->Balloons[2];
    EXPECT_EQ(failed.Title, "Korvane");
    EXPECT_EQ(failed.Text, "Файл не скопирован: " + world.Host("drives/a/mobile/refused.jpg"));
    EXPECT_EQ(failed.Icon, BalloonIcon::Error);
    EXPECT_EQ(failed.TimeoutSeconds, 10);

    // No part of the refused file stays on the phone.
    EXPECT_EQ(phone.Storage().Read("/a/mobile/refused.jpg"), std::nullopt);

    // The local file is gone before its turn (a temporary file): passed over without a word.
    world.Notify("x:\\mobile\\vanished.jpg");
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 1u);
    EXPECT_EQ(world.App.Tray->Balloons.size(), 3u);
    EXPECT_FALSE(world.Main->Uploading());
}

// A message posted to a window of the test's own, run when the program lets
// its messages run.
struct Posted {
    Posted(AppWorld& world, std::function<void()> run) : World(world) {
        Window = world.Windows.AllocateHWnd([run = std::move(run)](Message&) { run(); });
    }
    ~Posted() { World.Windows.DeallocateHWnd(Window); }
    void Post() { World.Windows.PostMessageA(Window, Message{}); }
    AppWorld& World;
    WindowHandle Window = 0;
};

void PostShellReport(AppWorld& world, std::uint32_t event, const std::string& path1, const std::string& path2 = "") {
    Message m = world.FakeShell->NotifyMessage(kWmShellNotify, event, world.FakeShell->MakePidl(path1),
                                               path2.empty() ? nullptr : world.FakeShell->MakePidl(path2));
    world.Windows.PostMessageA(world.Main->ShellNotify1->WindowHandleOf(), std::move(m));
}

// Enough files for the listing to let messages run several times.
std::vector<std::pair<std::string, std::size_t>> ManyFiles(int count) {
    std::vector<std::pair<std::string, std::size_t>> files;
    for (int i = 0; i < count; ++i) files.push_back({"/a/many/f" + std::to_string(i) + ".jpg", 4});
    return files;
}

TEST(BuildReentrance, ARemovalDuringAStalledCommandEndsTheBuildWithoutItsBox) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith(ManyFiles(30)));
    // The search of /a never gets its answer; the unplug waits in the queue
    // behind the arrival, for the first time the program lets messages run.
    phone.Faults().StallCommandNumber = 2;
    bool duringTheBuild = false;
    Posted unplug(world, [&] {
        duringTheBuild = world.Main->Building();
        phone.Unplug();
    });
    unplug.Post();
    world.Process();

    EXPECT_TRUE(duringTheBuild);
    EXPECT_EQ(world.App.Boxes.Boxes.size(), 0u);
    EXPECT_EQ(BalloonTextsOf(world), (std::vector<std::string>{texts::kPhoneFound, texts::kPhoneRemoved}));
    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{});
    EXPECT_FALSE(world.Main->ShellNotify1->Active());
}

TEST(BuildReentrance, ARemovalDuringALongListingWritesNothingMore) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith(ManyFiles(300)));
    phone.Faults().UnplugAfterCommand = 40;
    world.Process();

    EXPECT_EQ(world.App.Boxes.Boxes.size(), 0u);
    EXPECT_EQ(BalloonTextsOf(world), (std::vector<std::string>{texts::kPhoneFound, texts::kPhoneRemoved}));
    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{});
}

// Over a watched mirror, a second arrival and a file the user copied are
// reported while the build lists: the file goes once the mirror is built,
// and the arrival builds after that, never inside the running build.
TEST(BuildReentrance, AnArrivalAndAReportDuringTheBuildWaitForItsEnd) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith(ManyFiles(300)));
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Host("drives/a/new.jpg"), Pattern(3000));
    // The folder lists shown, not the box that says one file goes at a time.
    const auto folderLists = [&] {
        return std::count_if(world.App.Boxes.Boxes.begin(), world.App.Boxes.Boxes.end(),
                             [](const Box& box) { return !box.Error; });
    };
    std::ptrdiff_t listsAtUpload = 0;
    world.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress&) {
        if (listsAtUpload == 0) listsAtUpload = folderLists();
    };
    // The notifier is off while the build writes placeholders: the report
    // comes as a shell report handled from the build's messages would.
    bool duringTheBuild = false;
    Posted report(world, [&] {
        duringTheBuild = world.Main->Building();
        world.Main->ShellNotify1Notify(*world.Main->ShellNotify1, neCreate, "x:\\new.jpg", "");
    });
    report.Post();
    world.Windows.BroadcastDeviceChange(kP2KInterfaceClass, kDbtDeviceArrival);
    const auto before = BalloonTextsOf(world);

    world.Main->MotoP2KMode1Arrival(*world.Main->MotoP2KMode1);

    EXPECT_TRUE(duringTheBuild);
    EXPECT_EQ(PhoneFile(phone, "/a/new.jpg"), Pattern(3000));
    EXPECT_EQ(listsAtUpload, 2) << "uploaded after the second build's folder list, before the third's";
    EXPECT_EQ(folderLists(), 3);
    auto balloons = BalloonTextsOf(world);
    balloons.erase(balloons.begin(), balloons.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(balloons, (std::vector<std::string>{texts::kPhoneFound, texts::kFileSystemReady, texts::kPhoneFound,
                                                  texts::kFileSystemReady}));
    EXPECT_FALSE(world.Main->Building());
}

// A folder renamed while its files wait for an upload: they go under the
// new name, and nothing under the old one is touched on the phone.
TEST(FolderRename, QueuedFilesFollowTheirFolder) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Host("drives/a/first.jpg"), Pattern(3000));
    WriteHostFile(world.Host("drives/a/dir/one.jpg"), Pattern(2000));
    WriteHostFile(world.Host("drives/a/dir/sub/two.jpg"), Pattern(1000));
    Posted rename(world, [&] {
        fs::rename(world.Host("drives/a/dir"), world.Host("drives/a/moved"));
        PostShellReport(world, kShcneRenameFolder, "x:\\dir", "x:\\moved");
    });
    PostShellReport(world, kShcneCreate, "x:\\first.jpg");
    PostShellReport(world, kShcneCreate, "x:\\dir\\one.jpg");
    PostShellReport(world, kShcneCreate, "x:\\dir\\sub\\two.jpg");
    rename.Post();
    const std::size_t balloons = world.App.Tray->Balloons.size();
    world.Process();

    EXPECT_EQ(PhoneFile(phone, "/a/first.jpg"), Pattern(3000));
    EXPECT_EQ(PhoneFile(phone, "/a/moved/one.jpg"), Pattern(2000));
    EXPECT_EQ(PhoneFile(phone, "/a/moved/sub/two.jpg"), Pattern(1000));
    EXPECT_EQ(PhoneFile(phone, "/a/dir/one.jpg"), "<missing>");
    EXPECT_EQ(world.App.Tray->Balloons.size(), balloons) << "no file was refused";
    EXPECT_EQ(phone.FsacRequests(emu::kFsacDelete), 0) << "nothing deleted on the phone";
}

TEST(Teardown, RemovalDeletesTheVolumeFoldersAndEveryLetter) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/picture/sun.jpg", 1000}, {"/a/moon.jpg", 5}}));
    world.Process();
    // A second build stacks the letters' definitions once more.
    world.Main->MotoP2KMode1Arrival(*world.Main->MotoP2KMode1);
    world.Files.SetFileAttributesA("x:\\moon.jpg", kFileAttributeReadOnly);
    const std::size_t boxes = world.App.Boxes.Boxes.size();

    phone.Unplug();
    world.Process();

    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{});
    EXPECT_TRUE(HostExists(world.Host("drives")));
    EXPECT_EQ(world.App.Boxes.Boxes.size(), boxes);
    const Balloon& gone = world.App.Tray->Balloons.back();
    EXPECT_EQ(gone.Text, "Телефон отключен!");
    EXPECT_EQ(gone.Icon, BalloonIcon::Error);
    EXPECT_FALSE(world.Main->ShellNotify1->Active());
    EXPECT_TRUE(world.Main->ShellNotify1->PathList().empty());
    for (char letter : {'x', 'y', 'z'}) EXPECT_FALSE(world.Dos.HostTargetOf(letter).has_value()) << letter;
}

TEST(Teardown, RemovalWhileTheBuildsBoxIsOpen) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.App.Boxes.WhileOpen = [&](const Box&) {
        phone.Unplug();
        world.Process();
    };
    world.Process();

    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{});
    EXPECT_FALSE(world.Main->ShellNotify1->Active());
    EXPECT_TRUE(world.Main->ShellNotify1->PathList().empty());
    std::vector<std::string> texts;
    for (const auto& b : world.App.Tray->Balloons) texts.push_back(b.Text);
    // The mirror is gone: it is neither watched nor called ready.
    EXPECT_EQ(texts, (std::vector<std::string>{texts::kPhoneFound, texts::kPhoneRemoved}));
    EXPECT_FALSE(world.Dos.HostTargetOf('x').has_value());
}

TEST(Teardown, RemovalInTheMiddleOfAnUpload) {
    AppWorld world;
    world.Services->RecordFolder = HostToSystemPath(world.Host("state"));
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/mobile/moon.jpg", 5}}));
    world.Process();
    world.Copy->SetVisible(false);
    WriteHostFile(world.Host("drives/a/mobile/big.jpg"), Pattern(5000));
    world.App.CopyWindow->OnProgress = [&](const FakeCopyWindow::Progress& p) {
        if (p.Position == 1024) phone.Unplug();  // handled by the progress call's message pumping
    };
    world.Notify("x:\\mobile\\big.jpg");

    // The file that did not reach the phone is kept outside the mirror.
    const std::string kept = world.Main->KeptFolder();
    ASSERT_FALSE(kept.empty());
    const std::string keptHost = world.Files.ResolvePath(kept);
    EXPECT_EQ(ReadHostFile(keptHost + "/x/mobile/big.jpg"), Pattern(5000));
    EXPECT_FALSE(HostExists(world.Host("drives/a")));
    EXPECT_EQ(world.App.CopyWindow->Steps.back().Position, 1024);
    EXPECT_EQ(world.App.Tray->Balloons.back().Text, "Файл не скопирован: " + world.Host("drives/a/mobile/big.jpg"));
    EXPECT_FALSE(world.Main->Uploading());
    // The phone kept the part it was sent; plugged in again, it loses it
    // before it is mirrored.
    EXPECT_EQ(phone.Storage().Read("/a/mobile/big.jpg")->size(), 1024u);
    phone.Plug(emu::PhoneMode::P2K);
    world.Process();
    EXPECT_EQ(phone.Storage().Read("/a/mobile/big.jpg"), std::nullopt);
    EXPECT_FALSE(HostExists(world.Host("drives/a/mobile/big.jpg")));
    EXPECT_TRUE(HostExists(world.Host("drives/a/mobile/moon.jpg")));
}

TEST(Teardown, DeleteTreeClearsReadOnlyFoldersAndNeverFollowsLinks) {
    AppWorld world;
    WriteHostFile(world.Host("outside/keep.txt"), "keep");
    fs::permissions(world.Host("outside/keep.txt"), fs::perms::owner_read);
    WriteHostFile(world.Host("outside2/keep2.txt"), "keep2");
    WriteHostFile(world.Host("drives/a/ro/inner.txt"), "x");
    fs::permissions(world.Host("drives/a/ro"), fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(world.Host("outside"), world.Host("drives/a/folderlink"));
    fs::create_symlink(world.Host("outside/keep.txt"), world.Host("drives/a/filelink"));
    WriteHostFile(world.Host("drives/a/sub/file.txt"), "y");
    fs::create_directory_symlink(world.Host("outside"), world.Host("drives/a/sub/deeplink"));
    // A volume folder that is itself a link.
    fs::create_directory_symlink(world.Host("outside2"), world.Host("drives/b"));

    const std::string cwd = world.Cwd();
    EXPECT_TRUE(DeleteTree(world.Files, world.App.Boxes, cwd + "\\drives\\a"));
    EXPECT_TRUE(DeleteTree(world.Files, world.App.Boxes, cwd + "\\drives\\b"));

    EXPECT_EQ(HostTree(world.Host("drives")), std::vector<std::string>{});
    EXPECT_EQ(HostTree(world.Host("outside")), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(fs::status(world.Host("outside/keep.txt")).permissions(), fs::perms::owner_read);
    EXPECT_EQ(HostTree(world.Host("outside2")), std::vector<std::string>{"keep2.txt"});
    EXPECT_TRUE(world.App.Boxes.Boxes.empty());
}

TEST(ModeSwitch, PollSwitchesOnlyTheFirstModemAndTheRoadEndsInAMirror) {
    AppWorld world;
    world.Start();
    auto& first = world.Plug(PhoneWith({{"/a/first.txt", 1}}), PhoneMode::Modem);
    auto& second = world.Plug(PhoneWith({{"/a/second.txt", 1}}), PhoneMode::Modem);
    auto& p2k = world.Plug(PhoneWith({}), PhoneMode::P2K);
    first.SetSwitchDelayMs(300);
    second.SetSwitchDelayMs(300);
    world.Process();
    world.App.Boxes.Boxes.clear();

    world.App.Timer->Tick();
    EXPECT_EQ(first.ModemLines(), std::vector<std::string>{"AT+Mode=8"});
    EXPECT_TRUE(second.ModemLines().empty());
    EXPECT_TRUE(p2k.ModemLines().empty());

    // The first has left the bus; the next tick finds the second.
    world.Process();
    world.App.Timer->Tick();
    EXPECT_EQ(first.ModemLines().size(), 1u);
    EXPECT_EQ(second.ModemLines(), std::vector<std::string>{"AT+Mode=8"});

    // Both come back in P2K mode; their arrivals rebuild the mirror from the first phone listed.
    world.Clock.AdvanceMs(300);
    world.App.Timer->Tick();
    world.Process();
    EXPECT_EQ(first.Mode(), PhoneMode::P2K);
    EXPECT_FALSE(world.App.Boxes.Boxes.empty());
    world.App.Timer->Tick();
    EXPECT_EQ(first.ModemLines().size(), 1u);
    EXPECT_EQ(second.ModemLines().size(), 1u);
}

// A phone that restarts boots as its USB modem: the program switches it as
// at any arrival and mirrors it again.
TEST(ModeSwitch, APhoneThatRestartsComesBackAsAModemAndIsSwitchedAndMirroredAgain) {
    AppWorld world;
    world.Start();
    auto& phone = world.Plug(PhoneWith({{"/a/first.txt", 1}}), PhoneMode::P2K);
    phone.SetSwitchDelayMs(300);
    world.Process();
    world.App.Boxes.Boxes.clear();
    ASSERT_TRUE(fs::exists(world.Host("drives/a/first.txt")));

    phone.Unplug();
    phone.ReturnAfterDelay(PhoneMode::Modem);
    world.Process();
    EXPECT_FALSE(fs::exists(world.Host("drives/a/first.txt")));
    world.Clock.AdvanceMs(300);
    phone.Advance(300);
    world.Process();
    ASSERT_EQ(phone.Mode(), PhoneMode::Modem);

    world.App.Timer->Tick();
    EXPECT_EQ(phone.ModemLines(), std::vector<std::string>{"AT+Mode=8"});
    world.Clock.AdvanceMs(300);
    phone.Advance(300);
    world.App.Timer->Tick();
    world.Process();
    EXPECT_EQ(phone.Mode(), PhoneMode::P2K);
    EXPECT_TRUE(fs::exists(world.Host("drives/a/first.txt")));
}

TEST(CopyProgress, LabelFieldsAreRoundedAndRightAligned) {
    struct Case {
        std::int32_t done, total;
        const char* fields;
    };
    const Case cases[] = {
        {1024, 2500, " 1/ 2"}, {2500, 2500, " 2/ 2"}, {10240, 20480, "10/20"},
        {0, 500, " 0/ 0"},     {1536, 3072, " 2/ 3"}, {1048576, 1048576, "1024/1024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyProgressCaption(c.done, c.total), std::string("Копирование файла ") + c.fields + " kB")
            << c.done << "/" << c.total;
}

}  // namespace
}  // namespace korvane::testing
