// Every command of korvane-p2k that writes local files, run as a process on
// the emulated phone, onto each kind of thing a local name can be: files are
// written as cp writes them, a device or a pipe is never replaced, a link is
// never replaced by a file, and the exit status tells what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What stands at a path, the path itself (a link is not followed).
char KindOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return '-';
    if (S_ISLNK(st.st_mode)) return 'l';
    if (S_ISDIR(st.st_mode)) return 'd';
    if (S_ISFIFO(st.st_mode)) return 'p';
    if (S_ISCHR(st.st_mode)) return 'c';
    if (S_ISSOCK(st.st_mode)) return 's';
    return 'f';
}

class LocalDestinations : public ::testing::Test {
protected:
    fs::path FDir;
    fs::path FPhone;
    std::string FLogo;  // the bytes of /a/pic/logo.gif

    void SetUp() override {
        char pattern[] = "/tmp/korvane-dest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
        FPhone = FDir / "phone";
        fs::create_directories(FPhone / "a" / "pic");
        FLogo = test::ReadAll(test::RandomFile(FPhone / "a" / "pic" / "logo.gif", 1534));
        test::RandomFile(FPhone / "a" / "pic" / "other.bin", 700);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(FDir / "work", fs::perms::owner_all, ec);
        fs::remove_all(FDir, ec);
    }

    test::ProcessResult Run(const std::vector<std::string>& args) {
        return test::RunProcess(
            test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, {"--storage", FPhone.string()}, KORVANE_P2K_PROGRAM, args),
            FDir / "stdout", FDir / "stderr");
    }

    // No temporary of a download is left anywhere below the folder.
    static bool NoLeftovers(const fs::path& folder) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().ends_with(".korvane-part")) return false;
        return true;
    }
};

// One row per kind of destination. `Make` puts it at the path the command is
// given (get) or at the name a phone file takes inside the folder (get -r,
// sync --from-phone); `Check` looks at what is left afterwards.
struct Destination {
    const char* Kind;
    std::function<void(const fs::path& at, const fs::path& dir)> Make;
    bool NamedOk;       // get -f FILE DEST succeeds
    const char* Named;  // what get says when it fails
    bool TreeOk;        // get -r and sync succeed for this file
    const char* Tree;   // what they say when they fail
    std::function<void(const fs::path& at, const fs::path& dir, const std::string& logo, bool named)> Check;
};

TEST_F(LocalDestinations, EveryCommandWritesEachKindAsCpWould) {
    const bool root = ::geteuid() == 0;
    const std::vector<Destination> rows = {
        {"regular file", [](const fs::path& at, const fs::path&) { test::RandomFile(at, 10); }, true, "", true, "",
         [](const fs::path& at, const fs::path&, const std::string& logo, bool) {
             EXPECT_EQ(KindOf(at), 'f');
             EXPECT_EQ(test::ReadAll(at), logo);
         }},
        {"read-only file",
         [](const fs::path& at, const fs::path&) {
             test::RandomFile(at, 10);
             fs::permissions(at, fs::perms::owner_read);
         },
         true, "", true, "",
         [](const fs::path& at, const fs::path&, const std::string& logo, bool) {
             EXPECT_EQ(test::ReadAll(at), logo) << "-f replaces it, as cp -f does";
         }},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
         // get into a folder writes the file under its own name there.
         true, "", false, "is a folder",
         [](const fs::path& at, const fs::path&, const std::string& logo, bool named) {
             EXPECT_EQ(KindOf(at), 'd');
             if (named) {
                 EXPECT_EQ(test::ReadAll(at / "logo.gif"), logo);
             }
         }},
        {"link to a file",
         [](const fs::path& at, const fs::path& dir) {
             test::RandomFile(dir / "target", 10);
             fs::create_symlink(dir / "target", at);
         },
         true, "", false, "a symbolic link, not written through",
         [](const fs::path& at, const fs::path& dir, const std::string& logo, bool named) {
             EXPECT_EQ(KindOf(at), 'l') << "the link itself stays";
             if (named) {
                 EXPECT_EQ(test::ReadAll(dir / "target"), logo) << "written through";
             } else {
                 EXPECT_EQ(fs::file_size(dir / "target"), 10u) << "a link inside a folder may lead anywhere";
             }
         }},
        {"dangling link", [](const fs::path& at, const fs::path& dir) { fs::create_symlink(dir / "nowhere", at); },
         false, "a symbolic link that leads nowhere", false, "a symbolic link",
         [](const fs::path& at, const fs::path& dir, const std::string&, bool) {
             EXPECT_EQ(KindOf(at), 'l');
             EXPECT_EQ(KindOf(dir / "nowhere"), '-');
         }},
        {"pipe nobody reads", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         false, "a named pipe that no program reads", false, "a named pipe that no program reads",
         [](const fs::path& at, const fs::path&, const std::string&, bool) { EXPECT_EQ(KindOf(at), 'p'); }},
        {"socket",
         [](const fs::path& at, const fs::path&) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(at.string().size(), sizeof address.sun_path);
             at.string().copy(address.sun_path, sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         false, "a socket", false, "a socket",
         [](const fs::path& at, const fs::path&, const std::string&, bool) { EXPECT_EQ(KindOf(at), 's'); }},
        {"read-only folder",
         [root](const fs::path&, const fs::path& dir) {
             if (!root) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         },
         // The superuser writes into any folder.
         root, "Permission denied", root, "Permission denied",
         [](const fs::path& at, const fs::path& dir, const std::string& logo, bool) {
             fs::permissions(dir, fs::perms::owner_all);
             if (KindOf(at) != '-') {
                 EXPECT_EQ(test::ReadAll(at), logo);
             }
         }},
    };

    struct Command {
        const char* Name;
        bool Named;
        std::vector<std::string> Args;  // "@" stands for the destination, "#" for its folder
    };
    const std::vector<Command> commands = {
        {"get", true, {"get", "-f", "/a/pic/logo.gif", "@"}},
        {"get -r", false, {"get", "-r", "-f", "/a/pic", "#"}},
        {"sync --from-phone", false, {"sync", "--from-phone", "/a/pic", "#"}},
    };

    for (const auto& row : rows) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(row.Kind) + ", " + command.Name);
            const fs::path dir = FDir / "work";
            std::error_code ec;
            fs::permissions(dir, fs::perms::owner_all, ec);
            fs::remove_all(dir, ec);
            fs::create_directories(dir);
            const fs::path at = dir / (command.Named ? "dest" : "logo.gif");
            row.Make(at, dir);
            std::vector<std::string> args = command.Args;
            for (auto& arg : args) {
                if (arg == "@") arg = at.string();
                if (arg == "#") arg = dir.string();
            }
            const test::ProcessResult r = Run(args);
            const bool ok = command.Named ? row.NamedOk : row.TreeOk;
            EXPECT_EQ(r.Status, ok ? 0 : 1) << r.Out << r.Err;
            if (!ok) {
                EXPECT_TRUE(Contains(r.Err, command.Named ? row.Named : row.Tree)) << r.Err;
            }
            row.Check(at, dir, FLogo, command.Named);
            fs::permissions(dir, fs::perms::owner_all, ec);
            // The rest of the folder arrives whatever one file did.
            if (!command.Named && (root || std::string(row.Kind) != "read-only folder")) {
                EXPECT_EQ(fs::file_size(dir / "other.bin"), 700u);
            }
            EXPECT_TRUE(NoLeftovers(dir));
        }
    }
}

// A linked folder on the way to a phone file may lead anywhere: sync skips
// the file, and its dry run says the same instead of "would download".
TEST_F(LocalDestinations, ALinkedFolderOnTheWayIsSkippedAndTheDryRunSaysSo) {
    fs::create_directories(FPhone / "a" / "pic" / "sub");
    test::RandomFile(FPhone / "a" / "pic" / "sub" / "deep.bin", 300);
    const fs::path dir = FDir / "work", elsewhere = FDir / "elsewhere";
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dir / "sub");
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real run");
        std::vector<std::string> args = {"sync", "--from-phone", "/a/pic", dir.string()};
        if (dryRun) args.insert(args.begin() + 2, "--dry-run");
        const test::ProcessResult r = Run(args);
        EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
        EXPECT_TRUE(Contains(r.Err, "sub is a symbolic link, not followed")) << r.Err;
        EXPECT_FALSE(Contains(r.Out, "deep.bin -> ")) << r.Out;
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    EXPECT_EQ(fs::file_size(dir / "logo.gif"), 1534u) << "the rest arrives";
}

// The system's device of that name. The superuser gets a node of its own in
// the test's folder: a fault that replaced the device must not take the
// machine's /dev/null with it.
fs::path Device(const fs::path& dir, const char* name, unsigned minor) {
    if (::geteuid() != 0) return fs::path("/dev") / name;
    const fs::path node = dir / name;
    EXPECT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, minor)), 0);
    return node;
}

// A device is written into: the full one says so and stays a device, and a
// pipe a program reads gets the bytes and stays a pipe.
TEST_F(LocalDestinations, DevicesAndReadPipesAreWrittenIntoNeverReplaced) {
    const fs::path devFull = Device(FDir, "full", 7);
    const test::ProcessResult full = Run({"get", "-f", "/a/pic/logo.gif", devFull.string()});
    EXPECT_EQ(full.Status, 1);
    EXPECT_TRUE(Contains(full.Err, "cannot write " + devFull.string() + ": No space left on device")) << full.Err;
    EXPECT_EQ(KindOf(devFull), 'c');

    const fs::path devNull = Device(FDir, "null", 3);
    const test::ProcessResult null = Run({"get", "-f", "/a/pic/logo.gif", devNull.string()});
    EXPECT_EQ(null.Status, 0) << null.Err;
    EXPECT_EQ(KindOf(devNull), 'c');

    const fs::path pipe = FDir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader is open before the command starts; the pipe's buffer holds the whole file.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const test::ProcessResult piped = Run({"get", "-f", "/a/pic/logo.gif", pipe.string()});
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    std::string got(4096, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, FLogo);
    EXPECT_EQ(KindOf(pipe), 'p');
    EXPECT_TRUE(NoLeftovers(FDir));
}

// The phone's data is written by the same rule: an export onto the full
// device fails and leaves it a device, an export onto a link the user named
// goes through it, and a link inside the backup's folder is not followed.
TEST_F(LocalDestinations, TheDataExportsAndTheBackupWriteByTheSameRule) {
    const fs::path devFull = Device(FDir, "full", 7);
    const test::ProcessResult full = Run({"contacts", "export", devFull.string()});
    EXPECT_EQ(full.Status, 1);
    EXPECT_TRUE(Contains(full.Err, "No space left on device")) << full.Err;
    EXPECT_EQ(KindOf(devFull), 'c');

    test::RandomFile(FDir / "target.ics", 10);
    fs::create_symlink(FDir / "target.ics", FDir / "link.ics");
    const test::ProcessResult linked = Run({"calendar", "export", (FDir / "link.ics").string()});
    EXPECT_EQ(linked.Status, 0) << linked.Err;
    EXPECT_EQ(KindOf(FDir / "link.ics"), 'l');
    EXPECT_TRUE(Contains(test::ReadAll(FDir / "target.ics"), "BEGIN:VCALENDAR"));

    fs::create_directories(FDir / "bk");
    test::RandomFile(FDir / "elsewhere.vcf", 10);
    fs::create_symlink(FDir / "elsewhere.vcf", FDir / "bk" / "contacts.vcf");
    const test::ProcessResult backup = Run({"backup", (FDir / "bk").string()});
    EXPECT_EQ(backup.Status, 1) << backup.Err;
    EXPECT_TRUE(Contains(backup.Err, "a symbolic link, not written through")) << backup.Err;
    EXPECT_EQ(fs::file_size(FDir / "elsewhere.vcf"), 10u);
    EXPECT_TRUE(Contains(test::ReadAll(FDir / "bk" / "calendar.ics"), "BEGIN:VCALENDAR"));
}

}  // namespace
}  // namespace korvane
