// Traces (--trace, report) and their replay, through the device I/O seam the
// real backend uses, with korvane-p2k's commands over the emulated phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "emulator/TraceReplay.h"
#include "platform/ByteOrder.h"
#include "tests/support/ProcessRun.h"
#include "tests/tools/ToolFixture.h"

namespace korvane::tooltests {
namespace {

namespace fs = std::filesystem;

class Trace : public Tool {
protected:
    emu::ParsedTrace Parsed(const std::string& name) {
        std::string error;
        auto trace = emu::ParseTrace(FTraces[name], error);
        EXPECT_TRUE(trace.has_value()) << error << "\n" << FTraces[name];
        return trace ? *trace : emu::ParsedTrace{};
    }

    // The P2K commands (and FSAC operations) a trace's host sent, classic framing.
    static std::set<std::uint32_t> CommandsSent(const emu::ParsedTrace& trace) {
        std::set<std::uint32_t> sent;
        for (const auto& event : trace.Events) {
            if (event.Name != "control" || event.Fields[1] != "out") continue;
            const auto setup = emu::ParseTracedBytes(event.Fields[0])->Shown;
            const auto data = emu::ParseTracedBytes(event.Fields[2])->Shown;
            if (setup[1] != 0x02) {
                sent.insert(0x10000u | (setup[0] << 8) | setup[1]);  // another vendor request
                continue;
            }
            const std::uint16_t command = be::Get16(data, 2);
            sent.insert(command == 0x004A ? 0x4A0000u | be::Get16(data, 10) : command);
        }
        return sent;
    }

    // Plays a trace back as the phone: the command in its header runs again
    // over the replay, with the clock at each event's time.
    Result Replay(const emu::ParsedTrace& trace, std::string& mismatch, std::size_t& remaining) {
        emu::PhoneVariant variant;
        bool p2k = false, modem = false;
        for (const auto& event : trace.Events) {
            p2k = p2k || event.Name == "interface";
            modem = modem || event.Name == "at";
        }
        for (const auto& event : trace.Events)
            if (event.Name == "interface")
                for (const auto& field : event.Fields) {
                    if (field.rfind("number=", 0) == 0) variant.InterfaceNumber = std::stoi(field.substr(7));
                    if (field.rfind("out=", 0) == 0) variant.P2K05 = field != "out=00";
                }
        // A trace of the modem alone is of a phone in modem mode.
        FBus.AddPhone(emu::MakeMemoryStorage(), modem && !p2k ? PhoneMode::Modem : PhoneMode::P2K).SetVariant(variant);
        const std::uint32_t start = FClock.GetTickCount();
        emu::ReplayDeviceIo replay(FBus, trace, [this, start](std::uint32_t ms) {
            const std::uint32_t now = FClock.GetTickCount() - start;
            if (ms > now) FClock.AdvanceMs(ms - now);
        });
        emu::ReplaySerialPort serial(FBus, trace, [this](std::uint32_t ms) { FClock.AdvanceMs(ms); });
        FIo = &replay;
        FSerial = &serial;
        // As the programs do, so the phone is asked what they ask for the record.
        FRecordFolder = "\\work\\records";
        std::vector<std::string> args;
        std::istringstream words(trace.Header("command"));
        for (std::string word; words >> word;) args.push_back(word);
        const Result result = Run(args);
        FIo = &FBus;
        FSerial = &FBus;
        mismatch = replay.Mismatch().empty() ? serial.Mismatch() : replay.Mismatch();
        remaining = replay.Remaining() + serial.Remaining();
        return result;
    }
};

// The bytes of a file moved either way are left out of a trace unless asked
// for; their length and hash stand for them, so two traces tell whether the
// same content went.
TEST_F(Trace, FileContentsAreHiddenUnlessAskedForAndEveryTransferIsALine) {
    const auto content = Pattern(1500, 7);
    FFiles.Files["\\work\\song.mp3"] = content;
    const std::string firstBlock = TraceBytes({}, std::span(content).first(1024));
    const std::string secondBlock = TraceBytes({}, std::span(content).subspan(1024));
    const std::string someBytes = TraceHex(std::span(content).subspan(600, 24));
    // Classic framing on control transfers, and P2K05 on bulk pipes.
    for (const bool p2k05 : {false, true}) {
        SCOPED_TRACE(p2k05 ? "P2K05" : "classic");
        emu::EmulatedPhone& phone = AddPhone(PhoneMode::P2K);
        phone.SetVariant({8, p2k05});
        ASSERT_EQ(Run({"--trace", "put.trace", "put", "-f", "song.mp3", "/a/song.mp3"}).Status, 0);
        ASSERT_EQ(Run({"--trace=get.trace", "get", "-f", "/a/song.mp3", "back.mp3"}).Status, 0);
        ASSERT_EQ(Run({"--trace", "data.trace", "--trace-data", "get", "-f", "/a/song.mp3", "back.mp3"}).Status, 0);
        EXPECT_EQ(FFiles.Files["\\work\\back.mp3"], content);
        for (const char* name : {"put.trace", "get.trace"}) {
            const std::string& text = FTraces[name];
            EXPECT_EQ(text.rfind("# korvane trace 1\n# program: korvane-p2k ", 0), 0u) << text;
            EXPECT_TRUE(Contains(text, "# contents: hidden")) << name;
            EXPECT_TRUE(Contains(text, firstBlock)) << name;
            EXPECT_TRUE(Contains(text, secondBlock)) << name;
            EXPECT_FALSE(Contains(text, someBytes)) << name;
            EXPECT_TRUE(Contains(text, p2k05 ? " bulk " : " control ")) << name;
            // The file's name stays: it is what a trace is read for.
            EXPECT_TRUE(Contains(text, TraceHex(std::span<const std::uint8_t>(
                                           reinterpret_cast<const std::uint8_t*>("/a/song.mp3"), 11))))
                << name;
            EXPECT_GT(Parsed(name).Events.size(), 10u);
        }
        EXPECT_TRUE(Contains(FTraces["put.trace"], "# command: put -f song.mp3 /a/song.mp3\n"));
        EXPECT_TRUE(Contains(FTraces["data.trace"], someBytes));
        EXPECT_FALSE(Contains(FTraces["data.trace"], "+hidden"));
        phone.Unplug();
    }
}

TEST_F(Trace, TheModemsLinesAreTracedOneALine) {
    AddPhone(PhoneMode::Modem);
    ASSERT_EQ(Run({"--trace", "switch.trace", "switch"}).Status, 0) << FTraces["switch.trace"];
    const auto trace = Parsed("switch.trace");
    int lines = 0;
    for (const auto& event : trace.Events)
        if (event.Name == "at") {
            ++lines;
            EXPECT_EQ(event.Fields, (std::vector<std::string>{"out", "AT+Mode=8"}));
        }
    EXPECT_EQ(lines, 1);
}

TEST_F(Trace, UsageMistakesAndAFileThatCannotBeWrittenAreSaid) {
    AddPhone(PhoneMode::P2K);
    EXPECT_EQ(Run({"--trace"}).Status, tool::kExitUsage);
    EXPECT_EQ(Run({"--trace-data", "info"}).Status, tool::kExitUsage);
    EXPECT_EQ(Run({"--trace", "x.trace", "report"}).Status, tool::kExitUsage);
    const Result unnamed = Run({"report", ""});
    EXPECT_EQ(unnamed.Status, tool::kExitUsage);
    EXPECT_TRUE(Contains(unnamed.Err, "report needs a file name")) << unnamed.Err;
    const Result none = [&] {
        tool::ToolServices services{FBus,  FWindows, FBus, FBus, FClock, FFiles, {}, {},      {}, {},
                                    false, false,    {},   {},   {},     {},     {}, nullptr, {}};
        services.OpenTraceFile = [](const std::string&, std::string& error) -> TraceWriter::Sink {
            error = "cannot write the trace /nowhere/t";
            return {};
        };
        std::ostringstream out, err;
        return Result{tool::RunTool({"--trace", "/nowhere/t", "info"}, services, out, err), out.str(), err.str()};
    }();
    EXPECT_EQ(none.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(none.Err, "cannot write the trace /nowhere/t")) << none.Err;
    // The system's file says why: a folder that is not there, no access.
    std::string why;
    EXPECT_FALSE(OpenTraceFile("/nonexistent-korvane-folder/t.trace", why));
    EXPECT_EQ(why, "cannot write the trace /nonexistent-korvane-folder/t.trace: No such file or directory");

    // A disk that fills while the trace is written: the command's work is
    // done, but the trace or the report it was asked for is not whole.
    FTraceRoom = 300;
    const Result cut = Run({"--trace", "x.trace", "volumes"});
    EXPECT_EQ(cut.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(cut.Out, "/a")) << cut.Out;
    EXPECT_TRUE(Contains(cut.Err, "the trace x.trace lacks lines")) << cut.Err;
    const Result report = Run({"report", "r.txt"});
    EXPECT_EQ(report.Status, tool::kExitFailure);
    EXPECT_FALSE(Contains(report.Out, "are in r.txt")) << report.Out;
    EXPECT_TRUE(Contains(report.Err, "the report r.txt lacks lines")) << report.Err;
}

// report only asks: whatever the phone holds and whatever mode it is in,
// nothing is written, deleted, restarted or switched.
TEST_F(Trace, ReportOnlyAsksAndSaysWhatThePhoneConfirmed) {
    emu::EmulatedPhone& phone = FBus.AddPhone(emu::MakeSampleStorage(), PhoneMode::P2K);
    const Result r = Run({"report", "r.txt"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* line : {"confirmed: volume list - /a /b /c", "confirmed: framing - classic",
                             "confirmed: single-file search", "not probed: character sets", "in r.txt"})
        EXPECT_TRUE(Contains(r.Out, line)) << line << "\n" << r.Out;
    const auto trace = Parsed("r.txt");
    EXPECT_EQ(trace.Header("command"), "report r.txt");
    EXPECT_TRUE(Contains(FTraces["r.txt"], "# finding: confirmed: volume list - /a /b /c\n"));
    const std::set<std::uint32_t> asked = {0x0020, 0x0039, 0x4A0004, 0x4A0007, 0x4A0008, 0x4A000A, 0x4A000B};
    for (std::uint32_t sent : CommandsSent(trace)) EXPECT_TRUE(asked.count(sent)) << std::hex << sent;
    EXPECT_EQ(phone.Mode(), PhoneMode::P2K);
    EXPECT_EQ(Run({"report"}).Status, 0);
    EXPECT_TRUE(FTraces.count("korvane-report.txt"));

    // Nobody to ask: the phone is not switched for the modem's part.
    EXPECT_FALSE(Contains(FTraces["r.txt"], " at ")) << FTraces["r.txt"];
    EXPECT_TRUE(Contains(r.Out, "run the report on a terminal to be asked")) << r.Out;
    EXPECT_TRUE(phone.ModemLines().empty());
}

// The modem's part of a report sends only these lines, whether the phone was
// found in modem mode or switched there with the user's yes (and back).
TEST_F(Trace, ReportAsksTheModemOnlyQuestionsAndLeavesTheExtendedModeAgain) {
    const std::vector<std::string> asked = {"AT",        "AT+MODE=2", "AT+CGMI",   "AT+CGMM",
                                            "AT+CGMR",   "AT+CGSN",   "AT+CSCS=?", "AT+MPBR=?",
                                            "AT+MDBL=1", "AT+MDBR=?", "AT+MDBL=0", "AT+MODE=0"};
    struct Case {
        PhoneMode Found;
        std::optional<bool> Answer;  // nothing: not on a terminal
        bool Probed;
    };
    for (const Case& c : {Case{PhoneMode::Modem, std::nullopt, true}, Case{PhoneMode::P2K, true, true},
                          Case{PhoneMode::P2K, false, false}}) {
        SCOPED_TRACE(std::string(c.Found == PhoneMode::Modem ? "modem" : "P2K") +
                     (c.Answer ? (*c.Answer ? ", yes" : ", no") : ""));
        emu::EmulatedPhone& phone = FBus.AddPhone(emu::MakeSampleStorage(), c.Found);
        int questions = 0;
        FAsk = {};
        if (c.Answer)
            FAsk = [&](const std::string&) {
                ++questions;
                return *c.Answer;
            };
        const Result r = Run({"report", "m.txt"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(questions, c.Answer ? 1 : 0);
        EXPECT_EQ(phone.Mode(), c.Found);
        std::vector<std::string> received = phone.ModemLines();
        // The way back from modem mode is the switch the user agreed to.
        if (c.Found == PhoneMode::P2K && c.Probed) {
            ASSERT_FALSE(received.empty());
            EXPECT_EQ(received.back(), "AT+Mode=8");
            received.pop_back();
        }
        EXPECT_EQ(received, c.Probed ? asked : std::vector<std::string>{});
        if (!c.Probed) {
            EXPECT_TRUE(Contains(r.Out, "not probed: character sets")) << r.Out;
            EXPECT_TRUE(Contains(r.Out, "declined")) << r.Out;
        } else {
            for (const char* line :
                 {"confirmed: extended mode (AT+MODE=2, its +MBAN banner, AT+MODE=0 back) - banner +MBAN: Copyright",
                  "confirmed: character sets (AT+CSCS=?, UCS2 offered)", "confirmed: extended phonebook",
                  "confirmed: datebook", "confirmed: modem identity"})
                EXPECT_TRUE(Contains(r.Out, line)) << line << "\n" << r.Out;
            EXPECT_TRUE(Contains(r.Out, "IMEI 35123456*******")) << r.Out;
            EXPECT_FALSE(Contains(r.Out, "351234567890123")) << r.Out;
            // Every line both ways is in the report's trace.
            EXPECT_TRUE(Contains(FTraces["m.txt"], " at out AT+MDBR=?\n")) << FTraces["m.txt"];
            EXPECT_TRUE(Contains(FTraces["m.txt"], " at in +MBAN: Copyright")) << FTraces["m.txt"];
        }
        EXPECT_EQ(Contains(r.Out, "not probed: the phone in P2K mode"), c.Found == PhoneMode::Modem) << r.Out;
        phone.Unplug();
    }
}

// A phone pulled during the report: what it answered is kept, but the
// report is not done (exit 1, run it again), and no switch is offered.
TEST_F(Trace, AReportOfAPhoneThatLeftTheBusSaysSoAndFails) {
    emu::EmulatedPhone& phone = FBus.AddPhone(emu::MakeSampleStorage(), PhoneMode::P2K);
    phone.Faults().UnplugAfterCommand = 4;
    int questions = 0;
    FAsk = [&](const std::string&) { return ++questions, true; };
    const Result r = Run({"report", "u.txt"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(Contains(r.Err, "the phone left the bus during the report: plug it in again")) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "confirmed: settings reply")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "not probed: character sets (AT+CSCS=?, UCS2 offered) - the phone left the bus"))
        << r.Out;
    EXPECT_TRUE(Contains(FTraces["u.txt"], "# finding: confirmed: settings reply")) << FTraces["u.txt"];
}

// A report asked to keep the data holds the whole IMEI, and the closing
// line says so before the user sends the file; without it, no serial.
TEST_F(Trace, AReportWithTheDataKeptSaysItHoldsTheWholeImei) {
    for (const bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "--trace-data" : "hidden");
        emu::EmulatedPhone& phone = FBus.AddPhone(emu::MakeSampleStorage(), PhoneMode::Modem);
        const Result r = withData ? Run({"--trace-data", "report", "d.txt"}) : Run({"report", "d.txt"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(Contains(FTraces["d.txt"], "351234567890123"), withData) << FTraces["d.txt"];
        EXPECT_EQ(Contains(r.Out, "it holds the whole IMEI, serial number included"), withData) << r.Out;
        EXPECT_FALSE(Contains(r.Out, "351234567890123")) << r.Out;
        phone.Unplug();
    }
}

// A modem that stops answering, or a user who stops the report, while the
// datebook is locked: it is unlocked, the extended mode left, and the phone
// brought back to P2K mode.
TEST_F(Trace, AStallOrAStopInTheModemsPartStillUnlocksTheDatebookAndBringsThePhoneBack) {
    FAsk = [](const std::string&) { return true; };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "stall");
        emu::EmulatedPhone& phone = AddPhone(PhoneMode::P2K);
        emu::PhoneData data = emu::DefaultPhoneData();
        if (!stop) data.Faults.StallAt = 10;  // AT+MDBR=?
        phone.SetPhoneData(data);
        FInterrupted = [&] { return stop && phone.Mode() == PhoneMode::Modem && phone.DatebookLocked(); };
        const Result r = Run({"report", "s.txt"});
        EXPECT_FALSE(phone.DatebookLocked());
        EXPECT_EQ(phone.Mode(), PhoneMode::P2K);
        EXPECT_TRUE(Contains(r.Out, "not confirmed: datebook")) << r.Out;
        const auto& lines = phone.ModemLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
                  (std::vector<std::string>{"AT+MDBL=0", "AT+MODE=0", "AT+Mode=8"}));
        EXPECT_EQ(r.Status, stop ? tool::kExitFailure : 0) << r.Err;
        phone.Unplug();
    }
    FInterrupted = {};
}

// A trace plays back as the phone: the same command asks the same, in order,
// and ends as it ended; a host that asks otherwise is caught at the line.
TEST_F(Trace, ATraceOfTheEmulatorPlaysBackAndADifferenceIsCaught) {
    FBus.AddPhone(emu::MakeSampleStorage(), PhoneMode::P2K);
    FRecordFolder = "\\work\\records";
    ASSERT_EQ(Run({"--trace", "t", "get", "/a/mobile/picture/logo.gif", "logo.gif"}).Status, 0);
    FFiles.Files.erase("\\work\\logo.gif");
    auto trace = Parsed("t");
    EXPECT_EQ(trace.Header("exit"), "0");
    FBus.Phone(0).Unplug();

    std::string mismatch;
    std::size_t remaining = 0;
    Result replayed = Replay(trace, mismatch, remaining);
    EXPECT_EQ(replayed.Status, 0) << replayed.Err;
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(remaining, 0u);
    // The bytes the trace hid come back as zeros of their length.
    EXPECT_EQ(FFiles.Files["\\work\\logo.gif"].size(), 1534u);

    // Another file asked for: the search differs from the trace's.
    for (auto& event : trace.Events)
        if (event.Name == "control" && event.Fields[1] == "out")
            if (const auto at = event.Fields[2].find(
                    TraceHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("logo"), 4)));
                at != std::string::npos)
                event.Fields[2].replace(
                    at, 8, TraceHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("lago"), 4)));
    FFiles.Files.erase("\\work\\logo.gif");
    replayed = Replay(trace, mismatch, remaining);
    EXPECT_NE(replayed.Status, 0);
    EXPECT_TRUE(Contains(mismatch, "the trace holds control")) << mismatch;
    EXPECT_FALSE(FFiles.Files.count("\\work\\logo.gif"));
}

// The modem's side plays back too: the host's lines must be the trace's, and
// the phone's replies are read from it (the IMEI's hidden digits as zeros).
// A trace comes from a user: a hidden part's length and hash are digits
// only, so a sign or a space cannot turn a length into nearly 2^64 bytes.
TEST(TracedBytes, AHiddenPartIsReadOnlyWhenItsLengthAndHashAreDigits) {
    const auto read = emu::ParseTracedBytes("0a0b+hidden:510:69f95af8793bca1a");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Shown, (std::vector<std::uint8_t>{0x0A, 0x0B}));
    EXPECT_EQ(read->HiddenLength, 510u);
    EXPECT_EQ(read->HiddenHash, 0x69f95af8793bca1aull);
    for (const char* field :
         {"0a+hidden:-24:69f95af8793bca1a", "0a+hidden: 24:69f95af8793bca1a", "0a+hidden:+24:69f95af8793bca1a",
          "0a+hidden:24:69f95af8793bcaXa", "0a+hidden:12345678:69f95af8793bca1a", "0a+hidden::69f95af8793bca1a"})
        EXPECT_FALSE(emu::ParseTracedBytes(field).has_value()) << field;
}

TEST_F(Trace, AModemTracePlaysBackAndADifferentLineIsCaught) {
    FBus.AddPhone(emu::MakeSampleStorage(), PhoneMode::Modem);
    ASSERT_EQ(Run({"report", "m.txt"}).Status, 0);
    auto trace = Parsed("m.txt");
    FBus.Phone(0).Unplug();

    std::string mismatch;
    std::size_t remaining = 0;
    Result replayed = Replay(trace, mismatch, remaining);
    EXPECT_EQ(replayed.Status, 0) << replayed.Err;
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(remaining, 0u);
    EXPECT_TRUE(Contains(replayed.Out,
                         "confirmed: datebook (AT+MDBR=? after AT+MDBL=1, AT+MDBL=0 after) - +MDBR: "
                         "500,"))
        << replayed.Out;
    EXPECT_TRUE(Contains(replayed.Out, "IMEI 35123456*******")) << replayed.Out;
    FBus.Phone(1).Unplug();

    for (auto& event : trace.Events)
        if (event.Name == "at" && event.Fields[1] == "AT+CSCS=?") event.Fields[1] = "AT+CSCS?";
    Replay(trace, mismatch, remaining);
    EXPECT_TRUE(Contains(mismatch, "the trace holds at out AT+CSCS?, the host wrote AT+CSCS=?")) << mismatch;
}

// Every trace kept in the source tree: the emulator's own, recorded on the
// real backend under umockdev, and those of real phones as they come.
TEST_F(Trace, EveryKeptTracePlaysBack) {
    std::size_t played = 0;
    for (const auto& entry : fs::directory_iterator(KORVANE_TRACE_DIR)) {
        if (entry.path().extension() != ".trace") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        const auto trace = emu::ParseTrace(text, error);
        ASSERT_TRUE(trace.has_value()) << error;
        std::string mismatch;
        std::size_t remaining = 0;
        const Result replayed = Replay(*trace, mismatch, remaining);
        EXPECT_EQ(std::to_string(replayed.Status), trace->Header("exit")) << replayed.Err;
        EXPECT_EQ(mismatch, "");
        EXPECT_EQ(remaining, 0u);
        for (std::size_t i = 0; i < FBus.PhoneCount(); ++i)
            if (FBus.Phone(i).Mode() != PhoneMode::Unplugged) FBus.Phone(i).Unplug();
        ++played;
    }
    EXPECT_GE(played, 2u);
}

#ifdef UMOCKDEV_PHONE_PROGRAM
// korvane-p2k report as a user runs it, on the real Linux backend with the
// emulated phone on a umockdev bus: the report and its trace are written,
// the phone's files are as they were, and the trace plays back.
TEST_F(Trace, AReportOnTheRealBackendLeavesThePhoneAsItWasAndPlaysBack) {
    char pattern[] = "/tmp/korvane-report-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern, phone = dir / "phone", file = dir / "report.txt";
    for (const char* volume : {"a/mobile", "b", "c"}) fs::create_directories(phone / volume);
    std::ofstream(phone / "a" / "mobile" / "note.txt") << "on the phone\r\n";
    auto listing = [&] {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(phone))
            all +=
                entry.path().string() + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "") + "\n";
        return all;
    };
    const std::string before = listing();
    std::vector<std::string> environment = test::EnvironmentWithout("XDG_STATE_HOME=");
    environment.push_back("XDG_STATE_HOME=" + (dir / "state").string());
    const test::ProcessResult r =
        test::RunProcess(test::OnFakeBus(UMOCKDEV_PHONE_PROGRAM, {"--storage", phone.string()}, KORVANE_P2K_PROGRAM,
                                         {"report", file.string()}),
                         dir / "out", dir / "err", &environment);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "confirmed: listing entries")) << r.Out;
    EXPECT_EQ(listing(), before);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Contains(text, "# finding: confirmed: volume list - /a /b /c\n")) << text;
    std::string error;
    const auto trace = emu::ParseTrace(text, error);
    ASSERT_TRUE(trace.has_value()) << error;
    std::string mismatch;
    std::size_t remaining = 0;
    const Result replayed = Replay(*trace, mismatch, remaining);
    EXPECT_EQ(replayed.Status, 0) << replayed.Err;
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(remaining, 0u);
    fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace korvane::tooltests
