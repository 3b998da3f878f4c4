// korvane-p2k as a process on the real Linux backend against the phones of
// the family that differ from the classic one: a command interface with
// another number (and, as the harness grows, the other variants).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using Result = test::ProcessResult;

class PhoneVariants : public ::testing::Test {
public:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-variant-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The phone's folder, as umockdev-phone --storage wants it to exist.
        fs::create_directories(FDir / "phone");
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(FDir); }

    Result OnBus(const std::vector<std::string>& harness, const std::vector<std::string>& args) {
        return test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, harness, KORVANE_P2K_PROGRAM, args),
                                FDir / "stdout", FDir / "stderr");
    }
};

// The road for one variant of the phone: what it says of itself, a file put
// and fetched back intact, and the tree that lists it, on the volume given.
void RoadWorks(PhoneVariants& t, const std::vector<std::string>& variant, const std::string& volume = "/a") {
    const fs::path storage = t.FDir / "phone";
    std::vector<std::string> harness = {"--storage", storage.string()};
    harness.insert(harness.end(), variant.begin(), variant.end());

    const Result info = t.OnBus(harness, {"info"});
    EXPECT_EQ(info.Status, 0) << info.Err;
    EXPECT_NE(info.Out.find("KV-100 Emulated"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("firmware: KV100_G_01.00.00R\n"), std::string::npos) << info.Out;

    const fs::path local = t.FDir / "up.bin";
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    std::ofstream(local, std::ios::binary) << content;
    const Result put = t.OnBus(harness, {"put", local.string(), volume + "/variant.bin"});
    ASSERT_EQ(put.Status, 0) << put.Err;
    const fs::path back = t.FDir / "back.bin";
    const Result get = t.OnBus(harness, {"get", volume + "/variant.bin", back.string()});
    ASSERT_EQ(get.Status, 0) << get.Err;
    EXPECT_EQ(test::ReadAll(back), content);

    const Result tree = t.OnBus(harness, {"tree", volume});
    EXPECT_EQ(tree.Status, 0) << tree.Err;
    EXPECT_NE(tree.Out.find("variant.bin"), std::string::npos) << tree.Out;
}

#ifdef KORVANE_MOUNT_PROGRAM
// korvane-mount over one variant: a file copied into the mount reaches the
// phone's storage intact, and the mount lists the volume it is on.
void MountWorks(PhoneVariants& t, const std::vector<std::string>& variant, const std::string& volume) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "the kernel's FUSE is not usable here";
    const fs::path storage = t.FDir / "phone", mount = t.FDir / "mnt", local = t.FDir / "m.bin";
    fs::create_directories(mount);
    std::string content(3000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    std::ofstream(local, std::ios::binary) << content;
    const std::string m = mount.string();
    // The mount in the background; the copy once it is up; the unmount.
    const std::string script = std::string(KORVANE_MOUNT_PROGRAM) + " -f " + m + " & pid=$!; " +
                               "for i in $(seq 100); do grep -q ' " + m +
                               " fuse' /proc/mounts && break; sleep 0.1; done; " + "ls " + m + " && cp " +
                               local.string() + " " + m + volume + "/m.bin && cmp " + local.string() + " " + m +
                               volume + "/m.bin; status=$?; fusermount3 -u " + m + "; wait $pid; exit $status";
    std::vector<std::string> command = {UMOCKDEV_PHONE_PROGRAM, "--storage", storage.string()};
    command.insert(command.end(), variant.begin(), variant.end());
    command.insert(command.end(), {"--", "sh", "-c", script});
    const Result r = test::RunProcess(command, t.FDir / "stdout", t.FDir / "stderr");
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find(volume.substr(1) + "\n"), std::string::npos) << r.Out;
    EXPECT_EQ(test::ReadAll(storage / volume.substr(1) / "m.bin"), content);
}

TEST_F(PhoneVariants, TheMountServesEachVariant) {
    MountWorks(*this, {"--command-interface", "5"}, "/a");
    MountWorks(*this, {"--p2k05", "--volumes", "/a,/b,/c,/e"}, "/e");
}
#endif

TEST_F(PhoneVariants, ACommandInterfaceNumberedOtherwiseCarriesTheWholeRoad) {
    RoadWorks(*this, {"--command-interface", "5"});
}

TEST_F(PhoneVariants, AP2K05PhoneCarriesTheWholeRoadOnItsBulkPipes) {
    RoadWorks(*this, {"--p2k05"});
}

// A 3G model's modem (0x6402) switched with AT+Mode=8 comes back as a P2K05
// phone (0x6401), and its files are there.
TEST_F(PhoneVariants, AP2K05ModemSwitchedComesBackAsAP2K05Phone) {
    const std::string p2k = KORVANE_P2K_PROGRAM;
    const std::string script = p2k + " switch && " + p2k + " devices && " + p2k + " ls /a";
    const Result r =
        test::RunProcess({UMOCKDEV_PHONE_PROGRAM, "--p2k05", "--mode", "modem", "--sample", "--", "sh", "-c", script},
                         FDir / "stdout", FDir / "stderr");
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("the phone is in P2K mode: "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("/a/mobile/"), std::string::npos) << r.Out;
}

TEST_F(PhoneVariants, AnyVolumeTheListNamesCarriesTheRoad) {
    RoadWorks(*this, {"--volumes", "/a,/b,/c,/e"}, "/e");
}

TEST_F(PhoneVariants, APhoneWithOneVolumeCarriesTheRoadAndRefusesTheOthers) {
    RoadWorks(*this, {"--volumes", "/a"}, "/a");
    const fs::path local = FDir / "up.bin";
    const Result put =
        OnBus({"--storage", (FDir / "phone").string(), "--volumes", "/a"}, {"put", local.string(), "/c/x.bin"});
    EXPECT_NE(put.Status, 0) << put.Out;
}

// The phone's modes from the command line, on one bus: back to modem mode,
// to P2K mode again through the modem, and a restart it comes back from as
// its modem, as a phone boots, to be switched once more.
TEST_F(PhoneVariants, ModeAtModeP2KAndRestartEachBringThePhoneBack) {
    const std::string p2k = KORVANE_P2K_PROGRAM;
    const std::string script = p2k + " mode at && " + p2k + " devices && " + p2k + " mode p2k && " + p2k +
                               " restart && " + p2k + " switch && " + p2k + " devices";
    const Result r =
        test::RunProcess({UMOCKDEV_PHONE_PROGRAM, "--", "sh", "-c", script}, FDir / "stdout", FDir / "stderr");
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("the phone is in modem mode: /dev/ttyACM0\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("modem\t"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("the phone is in P2K mode: "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("the phone restarted in modem mode: /dev/ttyACM1\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.rfind("p2k\t"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace korvane
