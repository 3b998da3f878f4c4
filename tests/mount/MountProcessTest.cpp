// korvane-mount with the real kernel FUSE: the program runs on the real
// Linux backend with the emulated phone on a umockdev fake bus (through
// umockdev-phone, whose control FIFO unplugs and plugs the phone); the
// checks are plain processes (ls, cat, cp, mv, df ...) against the mount,
// compared with the phone's store, a host folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Result = test::ProcessResult;
using test::ReadAll;

void WriteBytes(const fs::path& path, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class MountProcess : public ::testing::Test {
protected:
    fs::path FDir, FStore, FMount, FControl, FLocal, FData;
    pid_t FRunner = 0;

    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "/dev/fuse is missing or not usable here: the mount tests need the kernel's FUSE";
        char pattern[] = "/tmp/korvane-mount-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The phones' upload records of the programs under test stay in the test's folder.
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
        FStore = FDir / "store";
        FMount = FDir / "mnt";
        FControl = FDir / "control";
        FLocal = FDir / "local";
        FData = FDir / "data";
        for (const char* volume : {"a", "b", "c"}) fs::create_directories(FStore / volume);
        fs::create_directories(FMount);
        fs::create_directories(FLocal);
        ASSERT_EQ(mkfifo(FControl.c_str(), 0600), 0);
    }

    void TearDown() override {
        if (FRunner > 0) {
            Shell("fusermount3 -u " + Quote(FMount.string()) + " 2>/dev/null || umount -l " + Quote(FMount.string()));
            // The mount ends when unmounted, and the runner with it.
            int status = 0;
            for (int i = 0; i < 100 && waitpid(FRunner, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
            if (waitpid(FRunner, &status, WNOHANG) == 0) {
                kill(FRunner, SIGKILL);
                waitpid(FRunner, &status, 0);
            }
        }
        if (!FDir.empty()) fs::remove_all(FDir);
    }

    // The kernel's table, not statfs: that would ask the phone for its free space.
    bool Mounted() {
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point;
        std::string rest;
        while (mounts >> device >> point && std::getline(mounts, rest))
            if (point == FMount.string() && rest.find("fuse") != std::string::npos) return true;
        return false;
    }

    // Starts the mount in the foreground under the runner, the phone set up
    // by the runner's options harness too; true once mounted.
    bool StartMount(const std::vector<std::string>& harness = {}) {
        std::vector<std::string> args{
            UMOCKDEV_PHONE_PROGRAM, "--storage", FStore.string(), "--control", FControl.string(), "--timeout", "120"};
        args.insert(args.end(), harness.begin(), harness.end());
        args.insert(args.end(), {"--", KORVANE_MOUNT_PROGRAM, "-f", FMount.string()});
        const fs::path out = FDir / "mount.out", err = FDir / "mount.err";
        // What the mount keeps of failed uploads stays in the test's folder.
        std::vector<std::string> environment = test::EnvironmentWithout("XDG_DATA_HOME=");
        environment.push_back("XDG_DATA_HOME=" + FData.string());
        FRunner = test::StartProcess(std::move(args), out, err, &environment);
        if (FRunner == 0) return false;
        for (int i = 0; i < 200; ++i) {
            if (Mounted()) return true;
            int status = 0;
            if (waitpid(FRunner, &status, WNOHANG) == FRunner) {
                FRunner = 0;
                ADD_FAILURE() << "the mount ended: " << ReadAll(err);
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "not mounted after 10 s: " << ReadAll(err);
        return false;
    }

    // A plain shell command (no preload), at most 60 s.
    Result Shell(const std::string& command) {
        std::string full = "timeout 60 sh -c " + Quote(command);
        // Without the umockdev preload: the checks are ordinary programs.
        std::vector<std::string> environment = test::EnvironmentWithout("LD_PRELOAD=");
        return test::RunProcess({"/bin/sh", "-c", full}, FDir / "sh.out", FDir / "sh.err", &environment);
    }

    void Control(const std::string& line) { std::ofstream(FControl) << line << "\n"; }

    // Waits until the command succeeds (true) or fails (false), at most 10 s.
    bool WaitFor(const std::string& command, bool success) {
        for (int i = 0; i < 100; ++i) {
            if ((Shell(command).Status == 0) == success) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The files the mount kept of uploads that failed, waiting up to 10 s
    // (the last close of a file is told to the mount after close() returned).
    std::vector<fs::path> Kept(std::size_t expected) {
        std::vector<fs::path> kept;
        for (int i = 0; i < 100 && kept.size() < expected; ++i) {
            if (i) std::this_thread::sleep_for(100ms);
            kept.clear();
            std::error_code ec;
            for (fs::recursive_directory_iterator it(FData, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file()) kept.push_back(it->path());
        }
        return kept;
    }

    // The korvane-mount that the runner started.
    pid_t MountPid() const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            pid_t parent = 0;
            if (stat >> pid >> name >> state >> parent && parent == FRunner) return std::stoi(pid);
        }
        return 0;
    }

    std::string M(const std::string& relative) const { return Quote((FMount / relative).string()); }
    std::string S(const std::string& relative) const { return Quote((FStore / relative).string()); }
    std::string L(const std::string& relative) const { return Quote((FLocal / relative).string()); }
};

TEST_F(MountProcess, ListsReadsAndCopiesOutWhatThePhoneHolds) {
    const std::vector<std::size_t> sizes{0, 1, 1023, 1024, 1025, 1 << 20};
    for (std::size_t size : sizes) WriteBytes(FStore / "a" / "files" / ("f" + std::to_string(size)), size, size);
    WriteBytes(FStore / "a" / "mobile" / "Фото" / "лето.jpg", 3000, 7);
    WriteBytes(FStore / "b" / "notes.txt", 12, 8);
    ASSERT_TRUE(StartMount());

    const Result ls = Shell("ls -R " + M(""));
    ASSERT_EQ(ls.Status, 0) << ls.Err;
    for (const char* name : {"a:", "b", "c", "files", "f1025", "mobile", "Фото", "лето.jpg", "notes.txt"})
        EXPECT_NE(ls.Out.find(name), std::string::npos) << name << " in\n" << ls.Out;

    for (std::size_t size : sizes) {
        const std::string name = "a/files/f" + std::to_string(size);
        const Result cat = Shell("cat " + M(name) + " > " + L("out") + " && cmp " + L("out") + " " + S(name));
        EXPECT_EQ(cat.Status, 0) << name << ": " << cat.Err << cat.Out;
    }
    const Result size = Shell("stat -c %s " + M("a/files/f1025"));
    EXPECT_EQ(size.Out, "1025\n");
    const Result cp =
        Shell("cp -r " + M("a/mobile") + " " + L("mobile") + " && diff -r " + L("mobile") + " " + S("a/mobile"));
    EXPECT_EQ(cp.Status, 0) << cp.Err << cp.Out;
    const Result df = Shell("df " + M("a"));
    EXPECT_EQ(df.Status, 0) << df.Err;
}

// A time limit asked of the runner ends the mount as Ctrl+C would: told,
// unmounted, the status 124; without one the mount runs on (the other tests
// give one of 120 s only as a guard).
TEST_F(MountProcess, ARunnersTimeLimitIsToldAndLeavesNoMountBehind) {
    ASSERT_TRUE(StartMount({"--timeout", "2"}));
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 300 && (ended = waitpid(FRunner, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(ended, FRunner) << "the runner still runs 15 s after its limit";
    FRunner = 0;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 124);
    EXPECT_FALSE(Mounted());
    const std::string err = ReadAll(FDir / "mount.err");
    EXPECT_NE(err.find("the time limit of 2 s (--timeout) is up"), std::string::npos) << err;
    EXPECT_EQ(err.find("is killed"), std::string::npos) << err;
}

TEST_F(MountProcess, WritesFoldersRemovalsAndMovesReachThePhone) {
    WriteBytes(FLocal / "in.bin", 5000, 1);
    WriteBytes(FLocal / "big.bin", 300000, 2);
    ASSERT_TRUE(StartMount());

    Result r = Shell("cp " + L("in.bin") + " " + M("a/in.bin") + " && cmp " + L("in.bin") + " " + S("a/in.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    // Written over: the phone gets the new bytes whole.
    r = Shell("cp " + L("big.bin") + " " + M("a/in.bin") + " && cmp " + L("big.bin") + " " + S("a/in.bin") +
              " && cmp " + M("a/in.bin") + " " + L("big.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    r = Shell("cp " + L("in.bin") + " " + M("a/Фото.bin") + " && cmp " + L("in.bin") + " " + S("a/Фото.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;

    r = Shell("mkdir -p " + M("a/x/y/z") + " && test -d " + S("a/x/y/z"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Shell("mv " + M("a/in.bin") + " " + M("a/x/y/moved.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_FALSE(fs::exists(FStore / "a" / "in.bin"));
    r = Shell("cmp " + L("big.bin") + " " + S("a/x/y/moved.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;

    r = Shell("rmdir " + M("a/x/y"));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("not empty"), std::string::npos) << r.Err;
    r = Shell("rm " + M("a/x/y/moved.bin") + " && rmdir " + M("a/x/y/z") + " " + M("a/x/y") + " " + M("a/x"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_FALSE(fs::exists(FStore / "a" / "x"));

    // Names the phone cannot store are refused and leave nothing behind.
    r = Shell("touch " + M("a/中文.txt"));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("multibyte"), std::string::npos) << r.Err;
    r = Shell("mkdir " + M("a/" + std::string(300, 'n')));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("too long"), std::string::npos) << r.Err;
    r = Shell(": > " + M("a/f") + " && truncate -s 0 " + M("a/Фото.bin") + " && test ! -s " + S("a/Фото.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    r = Shell("ls " + S("a"));
    EXPECT_EQ(r.Out, "f\nФото.bin\n");
}

// A delete the phone refuses (result 0x70) is a permission error for rm, not
// an I/O error: the file is the phone's to keep, and it stays.
TEST_F(MountProcess, ADeleteThePhoneRefusesIsAPermissionErrorAndTheFileStays) {
    WriteBytes(FStore / "a" / "x" / "del.txt", 100, 1);
    ASSERT_TRUE(StartMount({"--refuse-delete", "/a/x/del.txt"}));
    Result r = Shell("rm " + M("a/x/del.txt"));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("Operation not permitted"), std::string::npos) << r.Err;
    EXPECT_TRUE(fs::exists(FStore / "a" / "x" / "del.txt"));
    r = Shell("ls " + M("a/x"));
    EXPECT_EQ(r.Out, "del.txt\n") << r.Err;
    // Nor is it moved: no copy stays under the new name.
    r = Shell("mv " + M("a/x/del.txt") + " " + M("a/x/moved.txt"));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("Operation not permitted"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(FStore / "a" / "x" / "moved.txt"));
    EXPECT_EQ(Shell("ls " + M("a/x")).Out, "del.txt\n");
}

// SIGTERM while a program still has a file open for writing: the mount ends,
// the half-written file is not sent, and what was written is kept.
TEST_F(MountProcess, AFileOpenForWritingWhenTheMountEndsIsKeptNotSent) {
    WriteBytes(FLocal / "part.bin", 30000, 5);
    ASSERT_TRUE(StartMount());
    // The writer keeps the file open after its bytes went into the mount.
    Shell("(exec 3>" + M("a/open.bin") + "; cat " + L("part.bin") + " >&3; touch " + L("written") +
          "; for i in $(seq 300); do [ -e " + L("stop") + " ] && break; sleep 0.1; done) >/dev/null 2>&1 &");
    ASSERT_TRUE(WaitFor("test -e " + L("written"), true));
    kill(MountPid(), SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(FRunner, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    FRunner = 0;
    EXPECT_FALSE(fs::exists(FStore / "a" / "open.bin"));
    const auto kept = Kept(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), "open.bin");
    EXPECT_EQ(ReadAll(kept[0]), ReadAll(FLocal / "part.bin"));
    EXPECT_NE(ReadAll(FDir / "mount.err").find("did not reach the phone"), std::string::npos);
    Shell("touch " + L("stop"));
}

// rsync -a into the mount twice: the phone keeps no times, the host's record
// does, so the second run finds every file as it left it and writes nothing
// to the phone (the phone's storage is untouched).
TEST_F(MountProcess, RsyncTwiceSendsNothingTheSecondTime) {
    if (Shell("command -v rsync").Status != 0) GTEST_SKIP() << "rsync is not installed";
    fs::create_directories(FLocal / "DIR" / "sub");
    WriteBytes(FLocal / "DIR" / "one.bin", 3000, 1);
    WriteBytes(FLocal / "DIR" / "sub" / "two.bin", 70000, 2);
    WriteBytes(FLocal / "DIR" / "Фото.jpg", 10, 3);
    ASSERT_TRUE(StartMount());
    Result r = Shell("rsync -a " + L("DIR") + "/ " + M("a/DIR") + "/ && diff -r " + L("DIR") + " " + S("a/DIR"));
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    std::map<std::string, fs::file_time_type> written;
    for (const auto& entry : fs::recursive_directory_iterator(FStore / "a"))
        if (entry.is_regular_file()) written[entry.path().string()] = entry.last_write_time();
    EXPECT_EQ(written.size(), 3u) << "no temporary name is left on the phone";

    r = Shell("rsync -a --stats " + L("DIR") + "/ " + M("a/DIR") + "/");
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_NE(r.Out.find("Number of regular files transferred: 0"), std::string::npos) << r.Out;
    for (const auto& [path, time] : written) EXPECT_EQ(fs::last_write_time(path), time) << path;
}

// The tree of 50 files goes in and comes out byte for byte.
TEST_F(MountProcess, CopyOfATreeOf50FilesInAndBackOutIsTheSame) {
    for (int i = 0; i < 50; ++i) {
        const fs::path folder = FLocal / "tree" / std::string("d").append(std::to_string(i % 5)) / (i % 2 ? "sub" : "");
        const std::string name = std::string("file").append(std::to_string(i)).append(i % 7 == 0 ? "_Ж" : "");
        WriteBytes(folder / name, static_cast<std::size_t>(i * 997), static_cast<unsigned>(i));
    }
    ASSERT_TRUE(StartMount());
    Result r = Shell("cp -r " + L("tree") + " " + M("a/tree"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Shell("cp -r " + M("a/tree") + " " + L("back") + " && diff -r " + L("tree") + " " + L("back"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    r = Shell("diff -r " + L("tree") + " " + S("a/tree"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
}

TEST_F(MountProcess, AnUnplugFailsACopyInAndACatWithoutHarmAndTheMountWorksAfterAReplug) {
    WriteBytes(FStore / "a" / "big.bin", 1 << 20, 3);
    WriteBytes(FLocal / "in.bin", 1 << 20, 4);
    // A private file: what is kept of it stays private.
    fs::permissions(FLocal / "in.bin", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(StartMount());
    ASSERT_EQ(Shell("ls " + M("a")).Status, 0);

    Control("unplug-after 300");
    Result r = Shell("cp " + L("in.bin") + " " + M("a/in.bin"));
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("Input/output error"), std::string::npos) << r.Err;
    // What was copied in is kept in the user's data folder, with the modes
    // the copy gave it, in folders for the user alone, and the mount says where.
    const auto kept = Kept(1);
    ASSERT_EQ(kept.size(), 1u);
    const fs::path unsent = FData / "korvane" / "не-скопировано";
    EXPECT_EQ(kept[0].parent_path().parent_path().parent_path(), unsent) << kept[0];
    EXPECT_EQ(kept[0].filename(), "in.bin");
    EXPECT_EQ(kept[0].parent_path().filename(), "a");
    EXPECT_EQ(ReadAll(kept[0]), ReadAll(FLocal / "in.bin"));
    EXPECT_EQ(fs::status(kept[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (fs::path folder = kept[0].parent_path(); folder != unsent.parent_path(); folder = folder.parent_path())
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    // Said once the copy is on the disk, which may be a moment after it shows.
    const std::string told = "/a/in.bin did not reach the phone; its content is kept in " + kept[0].string();
    std::string said;
    for (int i = 0; i < 100 && said.find(told) == std::string::npos; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        said = ReadAll(FDir / "mount.err");
    }
    EXPECT_NE(said.find("/a/in.bin did not reach the phone; its content is kept in " + kept[0].string()),
              std::string::npos)
        << said;
    EXPECT_TRUE(WaitFor("ls " + M("a"), false));
    r = Shell("ls " + M("a"));
    EXPECT_NE(r.Err.find("Input/output error"), std::string::npos) << r.Err;

    Control("plug");
    ASSERT_TRUE(WaitFor("ls " + M("a"), true));
    // The part the phone kept of in.bin went at the new connection: the
    // upload record says it never arrived.
    EXPECT_FALSE(fs::exists(FStore / "a" / "in.bin"));
    Control("unplug-after 300");
    r = Shell("cat " + M("a/big.bin") + " > /dev/null");
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("Input/output error"), std::string::npos) << r.Err;

    Control("plug");
    ASSERT_TRUE(WaitFor("ls " + M("a"), true));
    r = Shell("cmp " + M("a/big.bin") + " " + S("a/big.bin") + " && cp " + L("in.bin") + " " + M("a/in.bin") +
              " && cmp " + L("in.bin") + " " + S("a/in.bin"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
}

// A listing whose search the phone never answers is an error, not an empty
// volume; the next look asks the phone again.
TEST_F(MountProcess, ASearchThePhoneNeverAnswersFailsTheListingInsteadOfShowingItEmpty) {
    WriteBytes(FStore / "a" / "x.bin", 100, 1);
    ASSERT_TRUE(StartMount());

    Control("stall 1");
    Result r = Shell("ls " + M("a"));
    EXPECT_NE(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Input/output error"), std::string::npos) << r.Err;

    r = Shell("ls " + M("a"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "x.bin\n");
}

// Two descriptors of one file, written by the shell's own printf (which
// borrows a descriptor with >&3 and closes the copy after it) and by a child
// that inherited one: the phone gets nothing until the last descriptor
// closes, then every byte, each writer's appended after the others'.
TEST_F(MountProcess, HandlesOfOneFileShareItsBytesAndOnlyTheLastCloseSendsThem) {
    ASSERT_TRUE(StartMount());
    const std::string notYet = " && test ! -e " + S("a/log");
    const Result r = Shell("exec 3>>" + M("a/log") + " && printf A >&3 && exec 4>>" + M("a/log") +
                           " && printf B >&4 && sh -c 'printf C' >&3" + notYet + " && exec 3>&-" + notYet +
                           " && printf D >&4" + notYet + " && exec 4>&- && cat " + S("a/log"));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "ABCD");
}

// A mount point with files in it is refused (they would be hidden). A dead
// mount that a killed run left is cleared with fusermount3 -u before the
// mount, or named with that command when it cannot be.
TEST_F(MountProcess, ANonEmptyMountPointIsRefusedAndADeadMountIsCleared) {
    WriteBytes(FStore / "a" / "x.bin", 100, 1);
    const std::string phone = std::string(UMOCKDEV_PHONE_PROGRAM) + " --storage " + Quote(FStore.string()) + " -- ";
    const std::string mount = Quote(KORVANE_MOUNT_PROGRAM) + " -f " + M("");
    WriteBytes(FMount / "note.txt", 10, 2);
    Result r = Shell(phone + mount);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find(FMount.string() + " is not empty"), std::string::npos) << r.Err;
    EXPECT_FALSE(Mounted());
    fs::remove(FMount / "note.txt");

    ASSERT_TRUE(StartMount());
    const pid_t program = MountPid();
    ASSERT_GT(program, 0);
    kill(program, SIGKILL);
    int status = 0;
    waitpid(FRunner, &status, 0);
    FRunner = 0;
    struct stat st;
    ASSERT_NE(stat(FMount.c_str(), &st), 0);
    ASSERT_EQ(errno, ENOTCONN);

    // Without fusermount3 at hand the command is named.
    r = Shell(phone + "/usr/bin/env PATH=/nonexistent " + mount);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("clear it with: fusermount3 -u " + FMount.string()), std::string::npos) << r.Err;

    ASSERT_TRUE(StartMount());
    ASSERT_TRUE(WaitFor("cmp " + M("a/x.bin") + " " + S("a/x.bin"), true));
    EXPECT_EQ(stat(FMount.c_str(), &st), 0);
}

// A phone attached as a modem is switched to P2K mode first, as the program
// does, and the mount says so.
TEST_F(MountProcess, APhoneInModemModeIsSwitchedAndThenMounted) {
    WriteBytes(FStore / "a" / "x.bin", 100, 1);
    ASSERT_TRUE(StartMount({"--mode", "modem"}));
    EXPECT_TRUE(WaitFor("cmp " + M("a/x.bin") + " " + S("a/x.bin"), true));
    const std::string err = ReadAll(FDir / "mount.err");
    EXPECT_NE(err.find("the phone is attached as a USB modem"), std::string::npos) << err;
    EXPECT_NE(err.find("the phone is in P2K mode"), std::string::npos) << err;
}

TEST_F(MountProcess, HelpAndVersionNeedNoPhone) {
    const std::string mount = Quote(KORVANE_MOUNT_PROGRAM);
    Result r = Shell(mount + " --help");
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("usage: korvane-mount"), std::string::npos) << r.Out;
    r = Shell(mount + " --version");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out.rfind("korvane-mount ", 0), 0u) << r.Out;
    r = Shell(mount + " --frobnicate");
    EXPECT_EQ(r.Status, 2);
}

// Without -f the program mounts in the background and its exit status tells
// how the start went; without a phone it says so and mounts nothing.
TEST_F(MountProcess, InTheBackgroundTheExitStatusTellsTheStart) {
    const std::string mount = Quote(KORVANE_MOUNT_PROGRAM);
    Result r = Shell(std::string(UMOCKDEV_PHONE_PROGRAM) + " --mode none -- " + mount + " " + M(""));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("no P2K phone found"), std::string::npos) << r.Err;
    EXPECT_FALSE(Mounted());

    WriteBytes(FStore / "b" / "x.bin", 100, 1);
    // The bus lives while the command does: mount, look, unmount.
    r = Shell(std::string(UMOCKDEV_PHONE_PROGRAM) + " --storage " + Quote(FStore.string()) + " -- sh -c " +
              Quote(mount + " " + M("") + " && cmp " + M("b/x.bin") + " " + S("b/x.bin") + "; status=$?; " +
                    "fusermount3 -u " + M("") + "; exit $status"));
    EXPECT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_NE(r.Out.find("is mounted at"), std::string::npos) << r.Out;
    EXPECT_FALSE(Mounted());
}

}  // namespace
}  // namespace korvane
