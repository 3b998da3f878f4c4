// A placeholder on Linux is write-only for its owner: another program's
// read of it fails with the system's own error, the program still reads it
// through its file service, and the modes stay as they were. Run as a user
// that is not root (root reads every file whatever its modes): the test
// forks a child that drops to nobody when it runs as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/HostPaths.h"
#include "platform/linux/PosixFileSystem.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// What the child found, as its exit status: 0 when all held.
enum Finding : int { Held = 0, OthersRead = 10, OwnReadFailed, WrongBytes, ModesChanged, NoUser, NotReleased };

int CheckAsOwner(const std::string& folder) {
    PosixFileSystem files(nullptr);
    const std::string host = folder + "/photo.jpg";
    const std::string path = HostToSystemPath(host);
    const std::string content = "x:\\photo.jpg";
    {
        auto out = files.CreateForWrite(path);
        out->Write(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        out->Close();
    }
    files.KeepPlaceholder(path);
    // cp, a file manager: an ordinary open for reading.
    const int other = ::open(host.c_str(), O_RDONLY);
    if (other >= 0 || errno != EACCES) return OthersRead;
    std::vector<std::uint8_t> bytes(content.size() + 8);
    try {
        auto in = files.OpenReadUnshared(path);
        bytes.resize(in->Read(bytes));
    } catch (...) {
        return OwnReadFailed;
    }
    if (std::string(bytes.begin(), bytes.end()) != content) return WrongBytes;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || (st.st_mode & 07777) != S_IWUSR) return ModesChanged;
    // A copy over it keeps its modes: once the program knows the user's file
    // stands there, the user reads it again; modes the user chose stay.
    const int copy = ::open(host.c_str(), O_WRONLY | O_TRUNC);
    if (copy < 0 || ::write(copy, "mine", 4) != 4 || ::close(copy) != 0) return NotReleased;
    files.ReleasePlaceholder(path);
    if (::stat(host.c_str(), &st) != 0 || (st.st_mode & S_IRUSR) == 0) return NotReleased;
    ::chmod(host.c_str(), S_IWUSR | S_IXUSR);
    files.ReleasePlaceholder(path);
    if (::stat(host.c_str(), &st) != 0 || (st.st_mode & 07777) != (S_IWUSR | S_IXUSR)) return NotReleased;
    return Held;
}

TEST(PlaceholderModes, OtherProgramsCannotReadAPlaceholderAndTheProgramStillCan) {
    char pattern[] = "/tmp/korvane-placeholder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const bool root = ::geteuid() == 0;
    // nobody's own folder, reached through a folder nobody may enter.
    if (root) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(NoUser);
        ::_exit(CheckAsOwner(folder));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), Held)
        << "10: another program read it, 11: the program could not, 12: wrong "
           "bytes, 13: its modes changed, 14: no user to run as, 15: a copy over it stayed "
           "unreadable to the user, or the user's modes were changed";
}

}  // namespace
}  // namespace korvane::testing
