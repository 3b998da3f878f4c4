// The programs side by side on one fake bus, whose phone takes one claim of
// its interface at a time as the kernel does: whoever comes second is refused
// as busy and is told who holds the phone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class HeldPhone : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-held-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { fs::remove_all(FDir); }

    // A shell script run on the bus with a phone holding /a/big.bin (1 MiB),
    // in a private runtime folder: no served folder of another run is found.
    test::ProcessResult OnBus(const std::string& script) {
        fs::create_directories(FDir / "phone" / "a");
        test::RandomFile(FDir / "phone" / "a" / "big.bin", 1 << 20);
        fs::create_directories(FDir / "runtime");
        fs::permissions(FDir / "runtime", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (FDir / "runtime").c_str(), 1);
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
        return test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, {"--storage", (FDir / "phone").string()},
                                                "/bin/sh", {"-c", script}),
                                FDir / "stdout", FDir / "stderr");
    }
};

// A korvane-p2k beside another korvane-p2k that holds the phone: the second
// is refused and named the first (pid included); once the first is done the
// phone is free again.
TEST_F(HeldPhone, ASecondClaimIsRefusedAndTheHolderNamed) {
    const std::string p2k = KORVANE_P2K_PROGRAM;
    // A get into a pipe nobody drains yet keeps the first run holding the
    // phone until the script reads the pipe.
    const std::string script = "mkfifo " + (FDir / "pipe").string() + "; exec 3<>" + (FDir / "pipe").string() + "; " +
                               p2k + " get -f /a/big.bin " + (FDir / "pipe").string() + " & first=$!; sleep 0.5; " +
                               p2k + " ls /a; echo \"second=$? first=$first\"; " +
                               "cat <&3 >/dev/null & wait $first; " + p2k + " ls /a >/dev/null; echo \"after=$?\"";
    const test::ProcessResult r = OnBus(script);
    EXPECT_NE(r.Out.find("second=1 first="), std::string::npos) << r.Out << r.Err;
    const std::string pid =
        r.Out.substr(r.Out.find("first=") + 6, r.Out.find('\n', r.Out.find("first=")) - r.Out.find("first=") - 6);
    EXPECT_NE(r.Err.find("Resource busy"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("hint: korvane-p2k (pid " + pid + ") holds /dev/bus/usb/"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("after=0"), std::string::npos) << r.Out << r.Err;
}

#ifdef KORVANE_MOUNT_PROGRAM
// korvane-mount at a place of the user's own holds the phone: korvane-p2k
// and a second korvane-mount are refused, and both name the mount.
TEST_F(HeldPhone, BesideAMountTheOtherProgramsAreRefused) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "the kernel's FUSE is not usable here";
    const std::string m = (FDir / "mnt").string(), other = (FDir / "other").string();
    fs::create_directories(m);
    fs::create_directories(other);
    const std::string script =
        std::string(KORVANE_MOUNT_PROGRAM) + " -f " + m + " & pid=$!; " + "for i in $(seq 100); do grep -q ' " + m +
        " fuse' /proc/mounts && break; sleep 0.1; done; " + KORVANE_P2K_PROGRAM +
        " ls /a; echo \"p2k=$? mount=$pid\"; " + KORVANE_MOUNT_PROGRAM + " -f " + other + "; echo \"second=$?\"; ls " +
        m + "/a/big.bin >/dev/null; echo \"served=$?\"; " + "fusermount3 -u " + m + "; wait $pid";
    const test::ProcessResult r = OnBus(script);
    EXPECT_NE(r.Out.find("p2k=1 mount="), std::string::npos) << r.Out << r.Err;
    const std::size_t at = r.Out.find("mount=") + 6;
    const std::string pid = r.Out.substr(at, r.Out.find('\n', at) - at);
    EXPECT_NE(r.Err.find("hint: korvane-mount (pid " + pid + ") holds /dev/bus/usb/"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("second=1"), std::string::npos) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("korvane-mount: cannot open the phone"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("korvane-mount: korvane-mount (pid " + pid + ") holds /dev/bus/usb/"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Out.find("served=0"), std::string::npos) << "the first mount still serves the phone\n" << r.Err;
}
#endif

}  // namespace
}  // namespace korvane
