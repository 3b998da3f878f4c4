// The program's command line: options in any order, a folder only where a
// mode takes one, and every mistake a usage error with its reason.
#include <gtest/gtest.h>

#include "app/ProgramOptions.h"

namespace korvane {
namespace {

TEST(ProgramOptions, OptionsAreNeverTakenAsFolders) {
    struct Case {
        std::vector<std::string> Args;
        Mode Run;
        std::string Folder;
        bool Desktop;
    };
    const Case cases[] = {
        {{}, Mode::Phone, "", false},
        {{"--desktop"}, Mode::Phone, "", true},
        {{"--emulate"}, Mode::Emulate, "", false},
        {{"--emulate", "--desktop"}, Mode::Emulate, "", true},
        {{"--desktop", "--emulate", "phone"}, Mode::Emulate, "phone", true},
        {{"--emulate", "phone", "--desktop"}, Mode::Emulate, "phone", true},
        {{"--emulate", "--", "--desktop"}, Mode::Emulate, "--desktop", false},
        {{"--demo"}, Mode::Demo, "screenshots", false},
        {{"--demo", "shots"}, Mode::Demo, "shots", false},
        {{"--emulate", "--help"}, Mode::Help, "", false},
        {{"--version", "--emulate"}, Mode::Version, "", false},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const auto& a : c.Args) args += a + " ";
        std::string error;
        const auto options = ParseOptions(c.Args, &error);
        ASSERT_TRUE(options.has_value()) << args << error;
        EXPECT_EQ(options->Run, c.Run) << args;
        EXPECT_EQ(options->Folder, c.Folder) << args;
        EXPECT_EQ(options->Desktop, c.Desktop) << args;
    }
}

// The trace's file is the word after --trace, never the emulated phone's folder.
TEST(ProgramOptions, TheTraceTakesTheNextWordAndVerboseStandsAlone) {
    std::string error;
    auto options = ParseOptions({"--emulate", "--trace", "phone", "-v", "dir", "--trace-data"}, &error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->TraceFile, "phone");
    EXPECT_EQ(options->Folder, "dir");
    EXPECT_TRUE(options->Verbose);
    EXPECT_TRUE(options->TraceData);
    options = ParseOptions({"--trace=t.log", "--verbose"}, &error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->TraceFile, "t.log");
    EXPECT_EQ(options->Run, Mode::Phone);
    EXPECT_FALSE(options->TraceData);
}

TEST(ProgramOptions, MistakesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> Args;
        const char* Reason;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--emulate", "-x"}, "unknown option -x"},
        {{"phone"}, "a folder is taken only after --emulate or --demo: phone"},
        {{"--desktop", "phone"}, "a folder is taken only after --emulate or --demo: phone"},
        {{"--emulate", "one", "two"}, "one folder at most: two"},
        {{"--emulate", "--demo"}, "--emulate and --demo exclude each other"},
        {{"--emulate", "--trace"}, "--trace needs a file"},
        {{"--trace="}, "--trace needs a file"},
        {{"--trace-data"}, "--trace-data goes with --trace FILE"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseOptions(c.Args, &error).has_value()) << c.Args[0];
        EXPECT_EQ(error, c.Reason);
    }
}

TEST(ProgramOptions, ALogLineCarriesNoControlCharacterOfAName) {
    struct Case {
        std::string Text;
        std::string OneLine;
        std::string Readable;
    };
    const Case cases[] = {
        {"Файл: a\x1b]0;x\x07"
         "b\r\n\tc",
         "Файл: a\\033]0;x\\007b\\r\\n\\011c", "Файл: a\\033]0;x\\007b \\011c"},
        // C1 controls (CSI) and bytes that are no UTF-8; the rest stays.
        {"a\xc2\x9b"
         "31mb\x9b"
         "c\x7f😀",
         "a\\302\\23331mb\\233c\\177😀", "a\\302\\23331mb\\233c\\177😀"},
        {"cut \xd0", "cut \\320", "cut \\320"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OneLogLine(c.Text), c.OneLine) << c.Text;
        EXPECT_EQ(ReadableLine(c.Text), c.Readable) << c.Text;
    }
}

TEST(ProgramOptions, TheHelpTellsHowToStopAndHowToReplugTheEmulatedPhone) {
    const std::string onLinux = UsageText(true);
    for (const char* part : {"--desktop", "--emulate [DIR]", "--demo [DIR]", "--version", "SIGINT", "SIGUSR1"})
        EXPECT_NE(onLinux.find(part), std::string::npos) << part;
    const std::string windows = UsageText(false);
    EXPECT_EQ(windows.find("--desktop"), std::string::npos);
    EXPECT_EQ(windows.find("SIGUSR1"), std::string::npos);
    EXPECT_NE(windows.find("tray icon's menu"), std::string::npos);
}

}  // namespace
}  // namespace korvane
