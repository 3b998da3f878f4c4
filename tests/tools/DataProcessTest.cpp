// korvane-p2k's phone-data commands as a process on the real Linux backend
// (libusb, udev, termios), with the emulated phone on a umockdev fake bus:
// the phone started in P2K mode is sent to modem mode for its data over the
// pty modem and comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessRun.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class DataProcess : public ::testing::Test {
protected:
    fs::path FDir;

    void SetUp() override {
        char pattern[] = "/tmp/korvane-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        setenv("XDG_STATE_HOME", (FDir / "state").c_str(), 1);
        fs::create_directories(FDir / "storage" / "a" / "mobile" / "picture");
        std::ofstream(FDir / "storage" / "a" / "mobile" / "picture" / "sun.jpg") << std::string(5000, 's');
    }
    void TearDown() override { fs::remove_all(FDir); }

    // The shell line run on a fake bus with the phone in P2K mode, its
    // storage kept in the test's folder.
    test::ProcessResult OnBus(const std::string& shell, const std::vector<std::string>& harness = {},
                              const char* mode = "p2k") {
        std::vector<std::string> options = {"--mode", mode, "--storage", (FDir / "storage").string()};
        options.insert(options.end(), harness.begin(), harness.end());
        return test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, options, "/bin/sh", {"-c", shell}),
                                FDir / "stdout", FDir / "stderr");
    }
    std::string Tool() const { return std::string("'") + KORVANE_P2K_PROGRAM + "'"; }
    std::string In(const std::string& name) const { return "'" + (FDir / name).string() + "'"; }
    std::string Read(const std::string& name) const { return test::ReadAll(FDir / name); }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of a vCard file that say who and which number, in order.
std::vector<std::string> CardLines(const std::string& vcf) {
    std::vector<std::string> lines;
    std::istringstream in(vcf);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("FN:", 0) == 0 || line.rfind("TEL", 0) == 0 || line.rfind("EMAIL", 0) == 0)
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(DataProcess, BackupOfAPhoneInP2KModeTakesEveryPartAndLeavesItInP2KMode) {
    const std::string backup = Tool() + " backup " + In("bk") + " && " + Tool() + " devices";
    auto r = OnBus(backup);
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    // devices after the backup: the phone is in P2K mode again.
    EXPECT_TRUE(Contains(r.Out, "p2k\t")) << r.Out;
    EXPECT_FALSE(Contains(r.Out, "modem\t")) << r.Out;
    EXPECT_TRUE(Contains(r.Err, "sending it to modem mode")) << r.Err;

    EXPECT_EQ(Read("bk/files/a/mobile/picture/sun.jpg"), std::string(5000, 's'));
    const std::string vcf = Read("bk/contacts.vcf");
    for (const char* name : {"FN:Иван Петров", "FN:Мария Соколова", "FN:Anna Schmidt", "FN:Служба такси", "FN:Друзья",
                             "FN:Мама", "FN:Voicemail", "FN:Пётр Иванов"})
        EXPECT_TRUE(Contains(vcf, name)) << name << "\n" << vcf;
    const std::string xml = Read("bk/messages.xml");
    EXPECT_TRUE(Contains(xml, "<smses count=\"10\">")) << xml;
    EXPECT_TRUE(Contains(xml, "It goes on and on, so that the phone has to send it in parts")) << xml;
    EXPECT_TRUE(Contains(xml, "Телефон собирает их снова в одно сообщение.")) << xml;
    const std::string ics = Read("bk/calendar.ics");
    for (const char* rule : {"RRULE:FREQ=WEEKLY", "RRULE:FREQ=YEARLY", "RRULE:FREQ=DAILY", "RRULE:FREQ=MONTHLY"})
        EXPECT_TRUE(Contains(ics, rule)) << rule << "\n" << ics;
    EXPECT_EQ(std::count(ics.begin(), ics.end(), 'V') >= 6, true);
    const std::string report = Read("bk/backup.json");
    EXPECT_TRUE(Contains(report, "\"imei\": \"351234567890123\"")) << report;
    EXPECT_TRUE(Contains(report, "\"failed\": []")) << report;

    // A second backup fetches no file again.
    r = OnBus(backup);
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_TRUE(Contains(r.Out, "0 files, 0 bytes downloaded")) << r.Out;
    EXPECT_FALSE(Contains(r.Out, "sun.jpg ->")) << r.Out;
}

TEST_F(DataProcess, AnExportedBookImportedIntoAnEmptiedPhoneGivesTheSameEntriesBack) {
    auto r = OnBus(Tool() + " contacts export " + In("book.vcf"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The same phone with its phonebooks emptied.
    std::ofstream(FDir / "empty-data.txt") << "phone imei=351234567890123 battery=80 charging=0 signal=20\n"
                                              "book ME size=500 number=32 name=24 email=48\n"
                                              "book SM size=250 number=40 name=18\n";
    // In P2K mode: the phone goes to modem mode and back for each command,
    // P2K, modem, P2K, modem, P2K in one session of the fake bus.
    r = OnBus(Tool() + " contacts import " + In("book.vcf") + " && " + Tool() + " contacts export " + In("back.vcf") +
                  " && " + Tool() + " devices",
              {"--phone-data", (FDir / "empty-data.txt").string()});
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_TRUE(Contains(r.Out, "p2k\t")) << r.Out;
    EXPECT_GE(CardLines(Read("back.vcf")).size(), 13u);
    // Byte for byte: every entry in its own slot again, the mailing list's members too.
    EXPECT_EQ(Read("back.vcf"), Read("book.vcf"));
}

// Any host name is a local name on Linux: one with a character Windows-1251
// lacks, or with a backslash, is written under that very name.
TEST_F(DataProcess, ExportsGoToLocalNamesOutsideTheCodePage) {
    const auto r = OnBus(Tool() + " contacts export " + In("книга😀.vcf") + " && " + Tool() + " calendar export " +
                         In("back\\slash.ics"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(Read("книга😀.vcf"), "FN:Иван Петров"));
    EXPECT_TRUE(Contains(Read("back\\slash.ics"), "BEGIN:VCALENDAR"));
}

// The pid of the running korvane-p2k whose command line holds `word`; 0 when none.
// The word must be the test's own (its folder), since other tests run their
// korvane-p2k beside this one.
pid_t RunningTool(const std::string& word) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (line.rfind(KORVANE_P2K_PROGRAM, 0) == 0 && line.find(word) != std::string::npos)
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    }
    return 0;
}

TEST_F(DataProcess, CtrlCWhileThePhoneIsAwayInModemModeStillBringsItBack) {
    // The phone takes two seconds for each switch: time to press Ctrl-C.
    const std::vector<std::string> command = test::OnFakeBus(
        UMOCKDEV_PHONE_PROGRAM, {"--mode", "p2k", "--switch-delay", "2000"}, "/bin/sh",
        {"-c", Tool() + " contacts export " + In("book.vcf") + "; echo status=$?; " + Tool() + " devices"});
    const pid_t runner = test::StartProcess(command, FDir / "stdout", FDir / "stderr");
    ASSERT_NE(runner, 0);
    bool sent = false;
    for (int i = 0; i < 1000 && !sent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Contains(Read("stderr"), "sending it to modem mode")) continue;
        if (const pid_t tool = RunningTool((FDir / "book.vcf").string())) sent = ::kill(tool, SIGINT) == 0;
    }
    int status = 0;
    waitpid(runner, &status, 0);
    ASSERT_TRUE(sent) << Read("stderr");
    const std::string out = Read("stdout");
    const std::string err = Read("stderr");
    EXPECT_TRUE(Contains(out, "status=1")) << out << err;
    EXPECT_TRUE(Contains(err, "interrupted")) << err;
    EXPECT_TRUE(Contains(err, "back in P2K mode")) << err;
    EXPECT_TRUE(Contains(out, "p2k\t")) << out;
    EXPECT_FALSE(fs::exists(FDir / "book.vcf"));
}

}  // namespace
}  // namespace korvane
