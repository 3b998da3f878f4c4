// korvane-p2k as a process on the real Linux backend, with the emulated
// phone on a umockdev fake bus (tests/backend/umockdev-phone runs it there).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatedPhone.h"
#include "platform/Cp1251.h"
#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using Result = test::ProcessResult;
using test::ReadAll;

class ToolProcess : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The phone's folder, as umockdev-phone --storage wants it to exist.
        fs::create_directories(FDir / "phone");
        // The phones' upload records of the programs under test stay in the test's folder.
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(FDir); }

    // Runs the program with its output in files (no pipe can fill up).
    Result Spawn(std::vector<std::string> args) {
        return test::RunProcess(std::move(args), FDir / "stdout", FDir / "stderr");
    }

    // korvane-p2k ARGS on a bus with the phone set up by the harness options.
    Result OnBus(const std::vector<std::string>& harness, const std::vector<std::string>& args) {
        return Spawn(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, harness, KORVANE_P2K_PROGRAM, args));
    }

    // korvane-p2k ARGS on a bus with the phone set up by the harness options,
    // killed (SIGKILL) once a download's temporary below folder holds bytes;
    // false when no such temporary showed within 20 s.
    bool KilledMidFile(const std::vector<std::string>& harness, const std::vector<std::string>& args,
                       const fs::path& folder) {
        const auto partHoldsBytes = [&folder] {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().ends_with(".korvane-part") && fs::file_size(it->path(), ec) > 0)
                    return true;
            return false;
        };
        int status = 0;
        return SignalledMidFile(harness, args, partHoldsBytes, SIGKILL, status);
    }

    // korvane-p2k ARGS on a bus with the phone set up by the harness options,
    // sent `signal` once underWay tells that its transfer is under way; false
    // when it did not within 20 s. The run's output is in stdout and stderr,
    // its exit status in status.
    bool SignalledMidFile(const std::vector<std::string>& harness, const std::vector<std::string>& args,
                          const std::function<bool()>& underWay, int signal, int& status) {
        std::vector<std::string> command = {UMOCKDEV_PHONE_PROGRAM};
        command.insert(command.end(), harness.begin(), harness.end());
        command.push_back("--");
        command.push_back(KORVANE_P2K_PROGRAM);
        command.insert(command.end(), args.begin(), args.end());
        const pid_t runner = test::StartProcess(command, FDir / "stdout", FDir / "stderr");
        if (runner == 0) return false;
        bool sent = false;
        for (int i = 0; i < 2000 && !sent; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!underWay()) continue;
            if (const pid_t program = ChildOf(runner)) sent = ::kill(program, signal) == 0;
        }
        if (!sent) ::kill(runner, SIGKILL);
        int waitStatus = 0;
        waitpid(runner, &waitStatus, 0);
        status = test::ExitStatus(waitStatus);
        return sent;
    }

    static pid_t ChildOf(pid_t parent) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            pid_t itsParent = 0;
            if (stat >> pid >> name >> state >> itsParent && itsParent == parent) return std::stoi(pid);
        }
        return 0;
    }

    fs::path LocalFile(const std::string& name, std::size_t size) { return test::RandomFile(FDir / name, size); }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ToolProcess, LsPrintsTheEmulatedFilesInUtf8) {
    std::string expected;
    auto sample = emu::MakeSampleStorage();
    for (const auto& file : sample->Search("/a/", "*")) {
        char columns[32];
        std::snprintf(columns, sizeof columns, "%10u  0000  ", file.Size);
        expected += columns + Cp1251ToUtf8(file.Name) + "\n";
    }
    ASSERT_TRUE(Contains(expected, "Закат на море.jpg"));

    const Result r = OnBus({"--sample"}, {"-v", "ls", "/a/|*"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
    EXPECT_TRUE(Contains(r.Err, "debug: Open Phone [info]")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "debug: Get File List [info]")) << r.Err;
}

// One line per case: the bus, the command, and what the user is told.
TEST_F(ToolProcess, CommandsOnTheBusTellTheirOutcome) {
    struct Case {
        std::vector<std::string> Harness;
        std::vector<std::string> Args;
        int Status;
        const char* Out;
        const char* Err;
    };
    const Case cases[] = {
        {{"--sample"}, {"volumes"}, 0, "/a\n/b\n/c\n", ""},
        {{}, {"devices"}, 0, "\t/dev/bus/usb/001/002\tMotorola Test Command Interface\n", ""},
        {{"--mode", "modem"}, {"devices"}, 0, "\t/dev/ttyACM0\tMotorola USB Modem\n", ""},
        {{"--mode", "none"}, {"devices"}, 1, "", "no P2K phone or phone modem found"},
        {{"--mode", "none"}, {"ls"}, 1, "", "korvane-p2k: no P2K phone found"},
        {{"--mode", "modem"}, {"volumes"}, 1, "", "run 'korvane-p2k switch' to bring it to P2K mode"},
        {{"--mode", "modem"}, {"switch"}, 0, "the phone is in P2K mode: /dev/bus/usb/001/003\n", "AT+Mode=8 sent"},
        {{"--mode", "none"}, {"switch"}, 1, "", "no phone modem found"},
        {{}, {"switch"}, 0, "in P2K mode already", ""},
    };
    for (const auto& c : cases) {
        const Result r = OnBus(c.Harness, c.Args);
        const std::string what = ::testing::PrintToString(c.Harness) + " " + ::testing::PrintToString(c.Args);
        EXPECT_EQ(r.Status, c.Status) << what << "\n" << r.Err;
        EXPECT_TRUE(Contains(r.Out, c.Out)) << what << "\n" << r.Out;
        EXPECT_TRUE(Contains(r.Err, c.Err)) << what << "\n" << r.Err;
    }
}

TEST_F(ToolProcess, PutUploadsAMebibyteUnderACyrillicName) {
    const fs::path storage = FDir / "phone";
    const fs::path local = LocalFile("song.bin", 1 << 20);
    const Result r = OnBus({"--storage", storage.string()}, {"put", local.string(), "/a/Музыка/Песня.bin"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "-> /a/Музыка/Песня.bin (1048576 bytes)")) << r.Out;
    EXPECT_FALSE(Contains(r.Err, "%")) << "no progress bar when stderr is no terminal";
    EXPECT_EQ(ReadAll(storage / "a" / "Музыка" / "Песня.bin"), ReadAll(local));
}

TEST_F(ToolProcess, PutFailuresExitNonZeroWithTheReason) {
    const fs::path storage = FDir / "phone";
    const fs::path local = LocalFile("clip.bin", 64 * 1024);

    const Result cut =
        OnBus({"--storage", storage.string(), "--unplug-after", "10"}, {"put", local.string(), "/a/clip.bin"});
    EXPECT_EQ(cut.Status, 1);
    EXPECT_TRUE(Contains(cut.Err, "unplugged during the upload")) << cut.Err;
    // The phone kept the part it was sent; the next run that opens it removes
    // the part (the upload record says it never arrived) and says so.
    EXPECT_TRUE(Contains(cut.Err, "/a/clip.bin is incomplete on the phone")) << cut.Err;
    const Result next = OnBus({"--storage", storage.string()}, {"volumes"});
    EXPECT_EQ(next.Status, 0) << next.Err;
    EXPECT_TRUE(Contains(next.Err, "removed /a/clip.bin from the phone")) << next.Err;
    EXPECT_FALSE(fs::exists(storage / "a" / "clip.bin"));

    const Result missing = OnBus({}, {"put", (FDir / "nothing.bin").string(), "/a/x.bin"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(Contains(missing.Err, "cannot open " + (FDir / "nothing.bin").string())) << missing.Err;
}

TEST_F(ToolProcess, MistakesOnTheCommandLineNeedNoBus) {
    const Result r = Spawn({KORVANE_P2K_PROGRAM, "frobnicate"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(Contains(r.Err, "unknown command frobnicate")) << r.Err;
    // The version is the project's, with nothing else on the line.
    const Result version = Spawn({KORVANE_P2K_PROGRAM, "--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(version.Out.starts_with("korvane-p2k ") && std::count(version.Out.begin(), version.Out.end(), '.') == 2)
        << version.Out;
    // So does the fake bus's, and its help tells the control lines.
    const Result help = Spawn({UMOCKDEV_PHONE_PROGRAM, "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(Contains(help.Out, "unplug-after N")) << help.Out;
    EXPECT_TRUE(Contains(help.Out, "--timeout S (default: none)")) << help.Out;
    // A phone folder named wrongly is no new, empty phone.
    const Result missing = Spawn({UMOCKDEV_PHONE_PROGRAM, "--storage", (FDir / "nosuch").string(), "--", "true"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_TRUE(Contains(missing.Err, "no phone folder " + (FDir / "nosuch").string())) << missing.Err;
    EXPECT_FALSE(fs::exists(FDir / "nosuch"));
}

// sync through the real backend: a run cut by an unplug is finished by the
// next, and a run with nothing changed writes nothing (the phone would refuse
// its first write).
TEST_F(ToolProcess, SyncIsFinishedAfterAnUnplugAndThenWritesNothing) {
    const fs::path storage = FDir / "phone";
    fs::create_directories(FDir / "src" / "Папка");
    const std::vector<std::string> names = {"1.bin", "2.bin", "Папка/3.bin", "Папка/4.bin"};
    for (std::size_t i = 0; i < names.size(); ++i) LocalFile("src/" + names[i], 3000 + 700 * i);
    const std::vector<std::string> sync = {"sync", (FDir / "src").string(), "/a/s"};

    const Result cut = OnBus({"--storage", storage.string(), "--unplug-after", "25"}, sync);
    EXPECT_EQ(cut.Status, 1) << cut.Out << cut.Err;
    EXPECT_TRUE(Contains(cut.Err, "run sync again to finish")) << cut.Err;
    const Result rest = OnBus({"--storage", storage.string()}, sync);
    EXPECT_EQ(rest.Status, 0) << rest.Err;
    std::size_t onPhone = 0;
    for (const auto& entry : fs::recursive_directory_iterator(storage / "a" / "s")) onPhone += entry.is_regular_file();
    EXPECT_EQ(onPhone, names.size());
    for (const auto& name : names) EXPECT_EQ(ReadAll(storage / "a" / "s" / name), ReadAll(FDir / "src" / name)) << name;

    const Result same = OnBus({"--storage", storage.string(), "--refuse-write", "1"}, sync);
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_TRUE(Contains(same.Out, "0 files, 0 bytes uploaded in ")) << same.Out;
    EXPECT_TRUE(Contains(same.Out, "; 4 unchanged, 0 deleted")) << same.Out;
}

// put x /a/x && get /a/x y && cmp x y, through the real backend.
TEST_F(ToolProcess, PutThenGetGivesTheSameBytes) {
    const fs::path storage = FDir / "phone";
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{1} << 20}) {
        const std::string name = std::string("x").append(std::to_string(size));
        const fs::path x = LocalFile(name, size);
        const fs::path y = FDir / std::string("y").append(std::to_string(size));
        const Result put = OnBus({"--storage", storage.string()}, {"put", x.string(), "/a/" + name});
        ASSERT_EQ(put.Status, 0) << size << "\n" << put.Err;
        const Result get = OnBus({"--storage", storage.string()}, {"get", "/a/" + name, y.string()});
        ASSERT_EQ(get.Status, 0) << size << "\n" << get.Err;
        EXPECT_EQ(get.Out, "/a/" + name + " -> " + y.string() + " (" + std::to_string(size) + " bytes)\n");
        EXPECT_EQ(ReadAll(y), ReadAll(x)) << size;
    }
    // An empty file is an open and a close; this phone keeps it, with size 0.
    const fs::path empty = LocalFile("x0", 0);
    const Result zero = OnBus({"--storage", storage.string()}, {"put", empty.string(), "/a/x0"});
    EXPECT_EQ(zero.Status, 0) << zero.Err;
    ASSERT_TRUE(fs::exists(storage / "a" / "x0"));
    EXPECT_EQ(fs::file_size(storage / "a" / "x0"), 0u);
}

TEST_F(ToolProcess, GetRmMkdirAndDfOnTheBus) {
    const fs::path storage = FDir / "phone";
    fs::create_directories(storage / "a" / "Музыка");
    std::ofstream(storage / "a" / "Музыка" / "Песня.mp3", std::ios::binary) << "la la la";
    const fs::path local = FDir / "Песня.mp3";

    const Result get = OnBus({"--storage", storage.string()}, {"get", "/a/Музыка/Песня.mp3", local.string()});
    EXPECT_EQ(get.Status, 0) << get.Err;
    EXPECT_EQ(ReadAll(local), "la la la");
    const Result again = OnBus({"--storage", storage.string()}, {"get", "/a/Музыка/Песня.mp3", local.string()});
    EXPECT_EQ(again.Status, 1);
    EXPECT_TRUE(Contains(again.Err, "exists; -f replaces it")) << again.Err;

    const Result mkdir = OnBus({"--storage", storage.string()}, {"mkdir", "-p", "/a/Фото/2024/лето"});
    EXPECT_EQ(mkdir.Status, 0) << mkdir.Err;
    EXPECT_TRUE(fs::is_directory(storage / "a" / "Фото" / "2024" / "лето"));

    const Result rm = OnBus({"--storage", storage.string()}, {"rm", "/a/Музыка/Песня.mp3"});
    EXPECT_EQ(rm.Status, 0) << rm.Err;
    EXPECT_FALSE(fs::exists(storage / "a" / "Музыка" / "Песня.mp3"));
    const Result missing = OnBus({"--storage", storage.string()}, {"rm", "/a/Музыка/Песня.mp3"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(Contains(missing.Err, "no such file on the phone: /a/Музыка/Песня.mp3")) << missing.Err;

    const Result df = OnBus({"--storage", storage.string()}, {"df"});
    EXPECT_EQ(df.Status, 0) << df.Err;
    for (const char* volume : {"/a ", "/b ", "/c "}) EXPECT_TRUE(Contains(df.Out, volume)) << df.Out;
    EXPECT_TRUE(Contains(df.Out, " bytes free")) << df.Out;
}

TEST_F(ToolProcess, UnplugDuringADownloadLeavesNothingUnderTheName) {
    const fs::path storage = FDir / "phone";
    fs::create_directories(storage / "a");
    fs::copy_file(LocalFile("clip.bin", 64 * 1024), storage / "a" / "clip.bin");
    const fs::path into = FDir / "into";
    fs::create_directories(into);
    const Result cut = OnBus({"--storage", storage.string(), "--unplug-after", "10"},
                             {"get", "/a/clip.bin", (into / "clip.bin").string()});
    EXPECT_EQ(cut.Status, 1);
    EXPECT_TRUE(Contains(cut.Err, "unplugged during the download of /a/clip.bin")) << cut.Err;
    EXPECT_TRUE(fs::is_empty(into)) << "neither the file nor its temporary stays";
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A get killed mid-file (the phone stops answering, the program is killed)
// leaves its temporary beside the target; the next get of the same target
// removes it and puts the whole file in place.
TEST_F(ToolProcess, TheNextGetClearsTheTemporaryOfAGetKilledMidFile) {
    const fs::path storage = FDir / "phone";
    fs::create_directories(storage / "a" / "music");
    fs::copy_file(LocalFile("clip.bin", 1 << 20), storage / "a" / "music" / "clip.bin");
    const fs::path into = FDir / "into";
    const std::vector<std::vector<std::string>> commands = {
        {"get", "/a/music/clip.bin", (into / "clip.bin").string()},
        {"get", "-r", "/a/music", into.string()},
    };
    for (const auto& args : commands) {
        const std::string what = ::testing::PrintToString(args);
        fs::remove_all(into);
        fs::create_directories(into);
        ASSERT_TRUE(KilledMidFile({"--storage", storage.string(), "--stall-after", "12"}, args, into))
            << what << "\n"
            << ReadAll(FDir / "stderr");
        EXPECT_EQ(NamesIn(into), std::vector<std::string>{".clip.bin.korvane-part"}) << what;

        const Result next = OnBus({"--storage", storage.string()}, args);
        EXPECT_EQ(next.Status, 0) << what << "\n" << next.Err;
        EXPECT_EQ(NamesIn(into), std::vector<std::string>{"clip.bin"}) << what;
        EXPECT_EQ(ReadAll(into / "clip.bin"), ReadAll(FDir / "clip.bin")) << what;
    }
}

// A stop (Ctrl-C, a termination signal) in the middle of a file ends the
// transfer at its next block: the files done before stay, what the stopped
// one made is removed on either side, and the run says so and fails.
TEST_F(ToolProcess, AStopMidFileLeavesNothingOfThatFileAndKeepsTheFilesBefore) {
    const fs::path storage = FDir / "phone";
    const fs::path into = FDir / "into";
    fs::create_directories(storage / "a" / "music");
    fs::create_directories(into);
    fs::copy_file(LocalFile("a.bin", 20000), storage / "a" / "music" / "a.bin");
    fs::copy_file(LocalFile("b.bin", 2 << 20), storage / "a" / "music" / "b.bin");
    const fs::path big = LocalFile("big.bin", 2 << 20);
    const fs::path old = LocalFile("old.bin", 3000);
    fs::copy_file(old, storage / "a" / "old.bin");

    // A download shows as its temporary beside the target while it runs; the
    // phone keeps an upload to itself until its close, and the upload record
    // notes it in flight before its first block, which takes seconds to follow.
    const auto partBelow = [into] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(into, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().ends_with(".korvane-part") && fs::file_size(it->path(), ec) > 100000)
                return true;
        return false;
    };
    const auto uploadNoted = [this] {
        std::error_code ec;
        if (fs::is_empty(FDir / "state", ec) || ec) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    };
    struct Case {
        std::vector<std::string> Args;
        std::function<bool()> UnderWay;
        fs::path Watched;  // where the stopped transfer writes
        int Signal;
        std::vector<std::string> After;  // every path below Watched after the run
    };
    const auto below = [](const fs::path& folder) {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            paths.push_back(fs::relative(entry.path(), folder).generic_string());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> phoneAsBefore = {"music", "music/a.bin", "music/b.bin", "old.bin"};
    const Case cases[] = {
        {{"get", "-r", "/a/music", into.string()}, partBelow, into, SIGINT, {"a.bin"}},
        {{"put", big.string(), "/a/big.bin"}, uploadNoted, storage / "a", SIGINT, phoneAsBefore},
        // A replace keeps the old file until the new stands whole.
        {{"put", "-f", big.string(), "/a/old.bin"}, uploadNoted, storage / "a", SIGTERM, phoneAsBefore},
    };
    for (const Case& c : cases) {
        const std::string what = ::testing::PrintToString(c.Args);
        int status = 0;
        fs::remove_all(FDir / "state");
        ASSERT_TRUE(SignalledMidFile({"--storage", storage.string()}, c.Args, c.UnderWay, c.Signal, status))
            << what << "\n"
            << ReadAll(FDir / "stderr");
        const std::string err = ReadAll(FDir / "stderr");
        EXPECT_EQ(status, 1) << what << "\n" << err;
        EXPECT_TRUE(Contains(err, "korvane-p2k: interrupted\n")) << what << "\n" << err;
        EXPECT_EQ(below(c.Watched), c.After) << what << "\n" << err;
    }
    EXPECT_EQ(ReadAll(into / "a.bin"), ReadAll(FDir / "a.bin"));
    EXPECT_EQ(ReadAll(storage / "a" / "old.bin"), ReadAll(old));
}

// The emulated phone answers only the search form a phone is known to answer
// (folder, bar, name) and puts a result byte before a setting's record: the
// single-file commands and info must work against exactly that.
TEST_F(ToolProcess, SingleFileCommandsAndInfoWorkAgainstThePhonesOwnForms) {
    const fs::path storage = FDir / "phone";
    const fs::path x = LocalFile("x", 3000);
    const fs::path other = LocalFile("other", 10);
    ASSERT_EQ(OnBus({"--storage", storage.string()}, {"put", x.string(), "/a/x"}).Status, 0);

    const Result again = OnBus({"--storage", storage.string()}, {"put", other.string(), "/a/x"});
    EXPECT_EQ(again.Status, 1);
    EXPECT_TRUE(Contains(again.Err, "/a/x exists on the phone; -f replaces it")) << again.Err;
    EXPECT_EQ(ReadAll(storage / "a" / "x"), ReadAll(x)) << "the phone's file is untouched";

    const fs::path y = FDir / "y";
    std::ofstream(y) << "old";
    EXPECT_EQ(OnBus({"--storage", storage.string()}, {"get", "-f", "/a/x", y.string()}).Status, 0);
    EXPECT_EQ(ReadAll(y), ReadAll(x));

    const Result info = OnBus({"--storage", storage.string()}, {"info"});
    EXPECT_EQ(info.Status, 0) << info.Err;
    EXPECT_TRUE(Contains(info.Out, std::string("model:   ") + emu::kEmulatedModelName + "\n")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, "volumes: /a /b /c\n")) << info.Out;

    EXPECT_EQ(OnBus({"--storage", storage.string()}, {"rm", "/a/x"}).Status, 0);
    EXPECT_FALSE(fs::exists(storage / "a" / "x"));
}

// A block the phone refuses: the upload fails and nothing stands under the name.
TEST_F(ToolProcess, ARefusedSecondBlockLeavesNoFileOnThePhone) {
    const fs::path storage = FDir / "phone";
    const fs::path x = LocalFile("x", 3000);
    const Result put = OnBus({"--storage", storage.string(), "--refuse-write", "2"}, {"put", x.string(), "/a/x"});
    EXPECT_EQ(put.Status, 1);
    EXPECT_TRUE(Contains(put.Err, "the upload of " + x.string() + " to /a/x failed (refused by the phone")) << put.Err;
    EXPECT_FALSE(fs::exists(storage / "a" / "x"));
}

// ls of a folder without the bar lists it; a path with nothing under it is an
// error; put onto a folder puts the file into it, as cp does.
TEST_F(ToolProcess, LsOfAPathAndPutIntoAFolder) {
    const Result ls = OnBus({"--sample"}, {"ls", "/a/mobile/picture"});
    EXPECT_EQ(ls.Status, 0) << ls.Err;
    EXPECT_TRUE(Contains(ls.Out, "/a/mobile/picture/")) << ls.Out;
    EXPECT_FALSE(Contains(ls.Out, "/a/mobile/audio/")) << ls.Out;
    const Result none = OnBus({"--sample"}, {"ls", "/a/nosuch/"});
    EXPECT_EQ(none.Status, 1);
    EXPECT_TRUE(Contains(none.Err, "nothing on the phone under /a/nosuch/")) << none.Err;

    const fs::path storage = FDir / "phone";
    fs::create_directories(storage / "a" / "pics");
    std::ofstream(storage / "a" / "pics" / "old.jpg") << "x";
    const fs::path f = LocalFile("f.jpg", 100);
    for (const std::string target : {"/a/pics/", "/a/pics"}) {
        const Result put = OnBus({"--storage", storage.string()}, {"put", "-f", f.string(), target});
        EXPECT_EQ(put.Status, 0) << target << "\n" << put.Err;
        EXPECT_EQ(ReadAll(storage / "a" / "pics" / "f.jpg"), ReadAll(f)) << target;
    }
}

}  // namespace
}  // namespace korvane
