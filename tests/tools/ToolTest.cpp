// korvane-p2k's commands over the in-process emulated bus, on a fake clock.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/FakeClock.h"
#include "emulator/EmulatedBus.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"
#include "programs/korvane-p2k/P2KTool.h"

namespace korvane {
namespace {

using emu::EmulatedBus;
using emu::PhoneMode;

// Local files in memory; only what the upload reads.
class MemoryFiles : public IFileSystem {
public:
    std::map<std::string, std::vector<std::uint8_t>> Files;

    std::string GetCurrentDirectoryA() override { return "\\work"; }
    bool CreateDirectoryA(const std::string&) override { return false; }
    bool ForceDirectories(const std::string&) override { return false; }
    std::unique_ptr<IOutputFile> CreateForWrite(const std::string&) override { throw FileError("read-only"); }
    std::unique_ptr<IFileSearch> FindFirstFileA(const std::string&, std::uint32_t, FindEntry&) override {
        return nullptr;
    }
    std::optional<std::uint32_t> GetFileAttributesA(const std::string&) override { return std::nullopt; }
    bool SetFileAttributesA(const std::string&, std::uint32_t) override { return false; }
    bool DeleteFileA(const std::string&) override { return false; }
    bool RemoveDirectoryA(const std::string&) override { return false; }
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override {
        const auto it = Files.find(path);
        if (it == Files.end()) throw FileError("The system cannot find the file specified");
        return std::make_unique<Stream>(it->second);
    }
    std::string ResolvePath(const std::string& path) override { return path; }

private:
    class Stream : public IInputStream {
    public:
        explicit Stream(const std::vector<std::uint8_t>& data) : FData(data) {}
        std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
        std::size_t Read(std::span<std::uint8_t> buffer) override {
            const std::size_t n = std::min(buffer.size(), FData.size() - FPosition);
            std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(FPosition), n, buffer.begin());
            FPosition += n;
            return n;
        }

    private:
        const std::vector<std::uint8_t>& FData;
        std::size_t FPosition = 0;
    };
};

// A device I/O that refuses every open, as a node without access does.
class RefusingIo : public IDeviceIo {
public:
    Handle CreateFileA(const std::string&) override { return kInvalidHandle; }
    bool CloseHandle(Handle) override { return false; }
    IoControlResult DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                    std::uint32_t) override {
        return {};
    }
};

struct Result {
    int Status = -1;
    std::string Out;
    std::string Err;
};

class Tool : public ::testing::Test {
protected:
    fake::FakeClock FClock;
    QueuedMessageWindows FWindows;
    EmulatedBus FBus{&FWindows, &FClock};
    MemoryFiles FFiles;
    RefusingIo FRefusingIo;
    IDeviceIo* FIo = &FBus;
    bool FProgressBar = false;
    std::string FOpenFailure = "Permission denied";

    emu::EmulatedPhone& AddPhone(PhoneMode mode) { return FBus.AddPhone(emu::MakeMemoryStorage(), mode); }

    Result Run(const std::vector<std::string>& args) {
        tool::ToolServices services{FBus, FWindows, *FIo, FBus, FClock, FFiles, {}, {}, {}, {}, FProgressBar};
        // Waiting lets the fake clock run; the phones see the time pass.
        services.WaitForDeviceChanges = [this](std::uint32_t ms) {
            FClock.AdvanceMs(ms);
            FBus.Tick();
        };
        services.OpenFailureReason = [this](const std::string&) { return FOpenFailure; };
        services.AccessHint = "install the udev rule";
        std::ostringstream out, err;
        Result result;
        result.Status = tool::RunTool(args, services, out, err);
        result.Out = out.str();
        result.Err = err.str();
        return result;
    }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Tool, CommandLineMistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> mistakes = {
        {}, {"-x", "ls"}, {"bogus"}, {"ls", "/a/|*", "extra"}, {"put", "only-one"}, {"volumes", "x"}, {"-v"},
    };
    for (const auto& args : mistakes) {
        const Result r = Run(args);
        EXPECT_EQ(r.Status, tool::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_TRUE(Contains(r.Err, "usage: korvane-p2k")) << r.Err;
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.Status, tool::kExitOk);
    EXPECT_TRUE(Contains(help.Out, "put LOCAL PHONEPATH"));
}

struct SwitchCase {
    std::uint32_t SwitchDelayMs;
    int Status;
    const char* Message;
};

class ToolSwitch : public Tool, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ToolSwitch, WaitsTenSecondsOfTheClockForThePhoneToReturn) {
    const SwitchCase c = GetParam();
    auto& phone = AddPhone(PhoneMode::Modem);
    phone.SetSwitchDelayMs(c.SwitchDelayMs);
    const std::uint32_t start = FClock.GetTickCount();

    const Result r = Run({"switch"});
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_TRUE(Contains(r.Out + r.Err, c.Message)) << r.Out << r.Err;
    EXPECT_EQ(phone.ModemLines(), std::vector<std::string>{"AT+Mode=8"});
    const std::uint32_t expected = std::min<std::uint32_t>(c.SwitchDelayMs, tool::kSwitchWaitMs);
    const std::uint32_t waited = FClock.GetTickCount() - start;
    EXPECT_GE(waited, expected);
    EXPECT_LT(waited, expected + 200);
}

INSTANTIATE_TEST_SUITE_P(Delays, ToolSwitch,
                         ::testing::Values(SwitchCase{0, tool::kExitOk, "the phone is in P2K mode: emu:p2k:0"},
                                           SwitchCase{3000, tool::kExitOk, "the phone is in P2K mode: emu:p2k:0"},
                                           SwitchCase{9900, tool::kExitOk, "the phone is in P2K mode: emu:p2k:0"},
                                           SwitchCase{15000, tool::kExitFailure,
                                                      "did not come back in P2K mode within 10 seconds"}));

TEST_F(Tool, SwitchWithoutAModem) {
    EXPECT_EQ(Run({"switch"}).Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(Run({"switch"}).Err, "no phone modem found"));
    AddPhone(PhoneMode::P2K);
    const Result r = Run({"switch"});
    EXPECT_EQ(r.Status, tool::kExitOk);
    EXPECT_TRUE(Contains(r.Out, "in P2K mode already: emu:p2k:0")) << r.Out;
}

TEST_F(Tool, PhoneCommandsWithoutAPhoneSayWhy) {
    for (const char* command : {"volumes", "ls"}) {
        const Result none = Run({command});
        EXPECT_EQ(none.Status, tool::kExitFailure);
        EXPECT_TRUE(Contains(none.Err, "no P2K phone found")) << none.Err;
        EXPECT_FALSE(Contains(none.Err, "switch")) << none.Err;
    }
    AddPhone(PhoneMode::Modem);
    const Result modemOnly = Run({"volumes"});
    EXPECT_EQ(modemOnly.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(modemOnly.Err, "korvane-p2k switch")) << modemOnly.Err;
}

TEST_F(Tool, RefusedOpenNamesTheBackendsReasonAndHintsAtAccessOnlyWhenThatIsTheCause) {
    AddPhone(PhoneMode::P2K);
    FIo = &FRefusingIo;
    struct Case {
        const char* Reason;
        bool Hint;
    };
    for (const Case c : {Case{"Permission denied", true}, Case{"", true}, Case{"the phone is gone", false}}) {
        FOpenFailure = c.Reason;
        const Result r = Run({"-v", "volumes"});
        EXPECT_EQ(r.Status, tool::kExitFailure);
        const std::string expected = std::string("cannot open the phone at emu:p2k:0") + (*c.Reason ? ": " : "\n");
        EXPECT_TRUE(Contains(r.Err, expected + c.Reason)) << r.Err;
        EXPECT_EQ(Contains(r.Err, "hint: install the udev rule"), c.Hint) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "debug: Open Phone is Failed [error]")) << r.Err;
    }
}

TEST_F(Tool, ListPrintsSizeAttributesAndNamesInUtf8) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write(Utf8ToCp1251("/a/Музыка/Песня.mp3"), std::vector<std::uint8_t>(12345, 1));
    phone.Storage().Write("/b/x.txt", {1, 2});

    const Result a = Run({"ls"});
    EXPECT_EQ(a.Status, tool::kExitOk) << a.Err;
    EXPECT_EQ(a.Out, "     12345  0000  /a/Музыка/Песня.mp3\n");
    // A pattern from the command line is UTF-8 and reaches the phone in Windows-1251.
    const Result b = Run({"ls", "/a/Музыка/|*.mp3"});
    EXPECT_EQ(b.Out, a.Out);
    const Result nothing = Run({"ls", "/c/|*"});
    EXPECT_EQ(nothing.Status, tool::kExitOk);
    EXPECT_EQ(nothing.Out, "");
}

TEST_F(Tool, VolumesAndVerboseDebugEvents) {
    AddPhone(PhoneMode::P2K);
    const Result r = Run({"-v", "volumes"});
    EXPECT_EQ(r.Status, tool::kExitOk);
    EXPECT_EQ(r.Out, "/a\n/b\n/c\n");
    EXPECT_TRUE(Contains(r.Err, "debug: Open Phone [info]\ndebug: Get Drives [info]\n")) << r.Err;
    EXPECT_FALSE(Contains(Run({"volumes"}).Err, "debug:"));
}

TEST_F(Tool, PutRefusesWhatThePhoneCannotTakeBeforeSendingAnything) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Files["empty"] = {};
    FFiles.Files["one"] = {1};
    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    const Case cases[] = {
        {{"put", "missing", "/a/x"}, "cannot open missing: The system cannot find the file specified"},
        {{"put", "empty", "/a/x"}, "empty"},
        {{"put", "one", "/a/日本.txt"}, "characters the phone cannot store"},
        {{"put", "one", ""}, "1 to 255 characters"},
        {{"put", "one", "/a/" + std::string(253, 'x')}, "1 to 255 characters"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << c.Args[1];
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
    }
    EXPECT_EQ(phone.CommandsReceived(), 0);
}

TEST_F(Tool, PutUploadsWithAProgressBarOnATerminal) {
    auto& phone = AddPhone(PhoneMode::P2K);
    std::vector<std::uint8_t> content(3000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    FFiles.Files["pic.jpg"] = content;
    FProgressBar = true;

    const Result r = Run({"put", "pic.jpg", "/a/Обои/pic.jpg"});
    EXPECT_EQ(r.Status, tool::kExitOk) << r.Err;
    EXPECT_EQ(r.Out, "pic.jpg -> /a/Обои/pic.jpg (3000 bytes)\n");
    EXPECT_TRUE(Contains(r.Err, "\r[##########--------------------] 34%  1024/3000")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "] 100%  3000/3000\n")) << r.Err;
    EXPECT_EQ(phone.Storage().Read(Utf8ToCp1251("/a/Обои/pic.jpg")), content);
    EXPECT_EQ(phone.FsacRequests(emu::kFsacWrite), 3);

    FProgressBar = false;
    EXPECT_FALSE(Contains(Run({"put", "pic.jpg", "/a/again.jpg"}).Err, "%"));
}

TEST_F(Tool, PutStopsWhenThePhoneLeavesTheBus) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Files["big"] = std::vector<std::uint8_t>(10 * 1024, 5);
    phone.Faults().UnplugAfterCommand = 4;  // open and three blocks
    const Result r = Run({"put", "big", "/a/big"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "unplugged during the upload")) << r.Err;
    EXPECT_FALSE(phone.Storage().Read("/a/big").has_value());
}

}  // namespace
}  // namespace korvane
