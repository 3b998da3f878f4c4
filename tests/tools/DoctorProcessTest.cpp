// korvane-p2k doctor as a process on the real Linux backend, with the
// emulated phone on a umockdev fake bus: what it sees of the phone's mode,
// and the process that holds the phone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using Result = test::ProcessResult;

class DoctorProcess : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-doctor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { fs::remove_all(FDir); }

    // A shell script on a bus with the phone set up by the harness options;
    // $DOCTOR runs korvane-p2k doctor.
    Result OnBus(std::vector<std::string> harness, const std::string& script) {
        const std::string doctor = std::string("DOCTOR='") + KORVANE_P2K_PROGRAM + " doctor'\n";
        return test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, harness, "/bin/sh", {"-c", doctor + script}),
                                FDir / "stdout", FDir / "stderr");
    }
};

bool HasLine(const std::string& text, const std::string& start) {
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

TEST_F(DoctorProcess, NamesThePhonesModeOnTheBus) {
    struct Case {
        std::vector<std::string> Harness;
        const char* Line;
        const char* Access;  // the node whose access doctor checks; null: none
    };
    const Case cases[] = {
        {{}, "ok: phone on the bus in P2K mode (22b8:4902) at /dev/bus/usb/001/002\n", "/dev/bus/usb/001/002"},
        {{"--mode", "modem"}, "ok: phone on the bus in modem mode (22b8:3802) at /dev/bus/usb/001/002", "/dev/ttyACM0"},
        {{"--mode", "none"}, "problem: no phone of the family (USB vendor 22b8) on the bus", nullptr},
    };
    for (const auto& c : cases) {
        const Result r = OnBus(c.Harness, "$DOCTOR");
        EXPECT_TRUE(HasLine(r.Out, c.Line)) << ::testing::PrintToString(c.Harness) << "\n" << r.Out << r.Err;
        if (c.Access) {
            EXPECT_TRUE(HasLine(r.Out, std::string("ok: this user may read and write ") + c.Access)) << r.Out;
        }
    }
    EXPECT_EQ(OnBus({"--mode", "none"}, "$DOCTOR").Status, 1);
}

// A helper process keeps the phone's node (or the modem's tty) open while
// doctor runs; the shell that opened it lets go first, so the helper alone holds it.
TEST_F(DoctorProcess, NamesTheProcessThatHoldsThePhoneAndItsPid) {
    struct Case {
        std::vector<std::string> Harness;
        std::string Node;
    };
    const Case cases[] = {{{}, "/dev/bus/usb/001/002"}, {{"--mode", "modem"}, "/dev/ttyACM0"}};
    for (const auto& c : cases) {
        const Result r = OnBus(c.Harness, "exec 3<>" + c.Node +
                                              "\n"
                                              "sleep 60 &\n"
                                              "holder=$!\n"
                                              "exec 3>&-\n"
                                              "while [ \"$(cat /proc/$holder/comm)\" != sleep ]; do sleep 0.05; done\n"
                                              "echo \"holder $holder\"\n"
                                              "$DOCTOR; status=$?\n"
                                              "kill $holder\n"
                                              "exit $status\n");
        ASSERT_TRUE(r.Out.starts_with("holder ")) << r.Out << r.Err;
        const std::string pid = r.Out.substr(7, r.Out.find('\n') - 7);
        EXPECT_TRUE(HasLine(r.Out, "problem: sleep (pid " + pid + ") holds " + c.Node + ": close that program first\n"))
            << r.Out << r.Err;
        EXPECT_FALSE(HasLine(r.Out, "ok: no other process holds the phone")) << r.Out;
        EXPECT_EQ(r.Status, 1) << r.Out;
    }
}

}  // namespace
}  // namespace korvane
