// korvane-p2k brings back a phone that hangs while it stays on the bus: the
// emulated phone on a umockdev fake bus stops answering in the middle of a
// put, the program resets the device through libusb (no replug) and the file
// stands whole on the phone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class RecoveryProcess : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-recovery-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The phone's folder, as umockdev-phone --storage wants it to exist.
        fs::create_directories(FDir / "phone");
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(FDir); }

    test::ProcessResult OnBus(const std::vector<std::string>& harness, const std::vector<std::string>& args) {
        return test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, harness, KORVANE_P2K_PROGRAM, args),
                                FDir / "stdout", FDir / "stderr");
    }

    fs::path LocalFile(const std::string& name, std::size_t size) { return test::RandomFile(FDir / name, size); }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// 100 blocks of 1 KiB: the hang strikes at a write in the middle, and once
// more in the middle of a get of the same file.
TEST_F(RecoveryProcess, APutAndAGetThatThePhoneHangsInEndWholeWithoutAReplug) {
    const fs::path storage = FDir / "phone";
    const fs::path local = LocalFile("clip.bin", 100 * 1024);
    const test::ProcessResult put =
        OnBus({"--storage", storage.string(), "--hang-at", "40"}, {"-v", "put", local.string(), "/a/clip.bin"});
    EXPECT_EQ(put.Status, 0) << put.Err;
    EXPECT_TRUE(Contains(put.Err, "debug: Reset Phone [info]")) << put.Err;
    EXPECT_EQ(test::ReadAll(storage / "a" / "clip.bin"), test::ReadAll(local));
    EXPECT_EQ(std::distance(fs::directory_iterator(storage / "a"), fs::directory_iterator()), 1) << "no part left";

    const fs::path into = FDir / "back.bin";
    const test::ProcessResult get =
        OnBus({"--storage", storage.string(), "--hang-at", "30"}, {"-v", "get", "/a/clip.bin", into.string()});
    EXPECT_EQ(get.Status, 0) << get.Err;
    EXPECT_TRUE(Contains(get.Err, "debug: Reset Phone [info]")) << get.Err;
    EXPECT_EQ(test::ReadAll(into), test::ReadAll(local));
}

}  // namespace
}  // namespace korvane
