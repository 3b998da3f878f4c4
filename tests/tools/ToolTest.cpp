// korvane-p2k's commands over the in-process emulated bus, on a fake clock.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/ToolFixture.h"

namespace korvane {
namespace {

using namespace tooltests;

TEST_F(Tool, CommandLineMistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"-x", "ls"},
        {"bogus"},
        {"ls", "/a/|*", "extra"},
        {"put", "only-one"},
        {"volumes", "x"},
        {"-v"},
        {"get"},
        {"get", "-r", "/a/x"},
        {"get", "/a/x", "y", "z"},
        {"rm"},
        {"rm", "-f", "/a/x"},
        {"mkdir", "-x", "/a/x"},
        {"rmdir", "/a/x", "/a/y"},
        {"df", "/a"},
        {"info", "x"},
        {"tree", "/a", "/b"},
        {"put", "-r", "only-one"},
        {"put", "-p", "x", "/a/x"},
        {"put", "--delete", "x", "/a/x"},
        {"sync", "dir"},
        {"sync", "--bogus", "dir", "/a/x"},
        {"sync", "-r", "dir", "/a/x"},
        {"sync", "--from-phone", "/a/x", "dir", "more"},
    };
    for (const auto& args : mistakes) {
        const Result r = Run(args);
        EXPECT_EQ(r.Status, tool::kExitUsage) << ::testing::PrintToString(args);
        EXPECT_TRUE(Contains(r.Err, "usage: korvane-p2k")) << r.Err;
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.Status, tool::kExitOk);
    EXPECT_TRUE(Contains(help.Out, "put [-f] LOCAL PHONEPATH"));
    for (const char* command :
         {"devices", "switch", "info", "volumes", "df", "ls", "tree", "put", "get", "sync", "rm", "mkdir", "rmdir"}) {
        const Result own = Run({command, "--help"});
        EXPECT_EQ(own.Status, tool::kExitOk) << command;
        EXPECT_EQ(own.Out.rfind(std::string("usage: korvane-p2k ") + command, 0), 0u) << own.Out;
        // Every form a command's help shows is a line of the program's usage.
        std::istringstream lines(own.Out);
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            const std::string form = line.substr(line.find("korvane-p2k ") + 12);
            EXPECT_TRUE(Contains(help.Out, "\n  " + form + " ")) << form;
        }
    }
    EXPECT_TRUE(Contains(Run({"get", "-h"}).Out, "-f   replace a local file that exists"));
}

struct SwitchCase {
    std::uint32_t SwitchDelayMs;
    int Status;
    const char* Message;
};

class ToolSwitch : public Tool, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ToolSwitch, WaitsFifteenSecondsOfTheClockForThePhoneToReturn) {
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
                                           SwitchCase{14900, tool::kExitOk, "the phone is in P2K mode: emu:p2k:0"},
                                           SwitchCase{20000, tool::kExitFailure,
                                                      "did not come back in P2K mode within 15 seconds"}));

// restart and mode at wait thirty seconds of the clock for the phone to come
// back in either mode; a restarted phone boots as its modem.
TEST_F(Tool, RestartAndModeAtWaitThirtySecondsForThePhoneInEitherMode) {
    struct Case {
        const char* Command;
        std::uint32_t DelayMs;
        int Status;
        const char* Message;
    };
    const Case cases[] = {
        {"restart", 0, tool::kExitOk, "the phone restarted in modem mode: "},
        {"restart", 20000, tool::kExitOk, "the phone restarted in modem mode: "},
        {"restart", 31000, tool::kExitFailure, "did not come back within 30 seconds"},
        {"at", 20000, tool::kExitOk, "the phone is in modem mode: "},
        {"at", 31000, tool::kExitFailure, "did not come back within 30 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " " + std::to_string(c.DelayMs));
        auto& phone = AddPhone(PhoneMode::P2K);
        phone.SetSwitchDelayMs(c.DelayMs);
        const std::uint32_t start = FClock.GetTickCount();
        const Result r = std::string(c.Command) == "at" ? Run({"mode", "at"}) : Run({c.Command});
        EXPECT_EQ(r.Status, c.Status) << r.Err;
        EXPECT_TRUE(Contains(r.Out + r.Err, c.Message)) << r.Out << r.Err;
        const std::uint32_t waited = FClock.GetTickCount() - start;
        EXPECT_GE(waited, std::min<std::uint32_t>(c.DelayMs, 30000));
        EXPECT_LT(waited, std::min<std::uint32_t>(c.DelayMs, 30000) + 500);
        phone.Unplug();
        FWindows.ProcessMessages();
    }
}

TEST_F(Tool, AnUnknownModeIsAUsageErrorToldSafely) {
    AddPhone(PhoneMode::P2K);
    const Result r = Run({"mode", "\x1b]2;x\x07"});
    EXPECT_EQ(r.Status, tool::kExitUsage);
    EXPECT_TRUE(Contains(r.Err, "unknown mode '")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "\x1b")) << r.Err;
}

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

// The backend's words are shown; what is advised follows the kind of failure
// the backend reports, never its words.
TEST_F(Tool, RefusedOpenNamesTheBackendsReasonAndHintsAtTheCause) {
    AddPhone(PhoneMode::P2K);
    FIo = &FRefusingIo;
    struct Case {
        const char* Reason;
        DeviceError Error;
        bool AccessHint;
        bool BusyHint;
    };
    for (const Case c :
         {Case{"Permission denied", DeviceError::AccessDenied, true, false}, Case{"", DeviceError::Other, true, false},
          Case{"the phone is gone", DeviceError::Gone, false, false},
          Case{"Device or resource busy", DeviceError::Busy, false, true}}) {
        FOpenFailure = c.Reason;
        FRefusingIo.Error = c.Error;
        const Result r = Run({"-v", "volumes"});
        EXPECT_EQ(r.Status, tool::kExitFailure);
        const std::string expected = std::string("cannot open the phone at emu:p2k:0") + (*c.Reason ? ": " : "\n");
        EXPECT_TRUE(Contains(r.Err, expected + c.Reason)) << r.Err;
        EXPECT_EQ(Contains(r.Err, "hint: install the udev rule"), c.AccessHint) << r.Err;
        EXPECT_EQ(Contains(r.Err, "hint: another program holds it"), c.BusyHint) << r.Err;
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
    // Opening the phone closes any file an earlier run left open on it.
    EXPECT_TRUE(Contains(r.Err, "debug: Open Phone [info]\ndebug: File Close [info]\ndebug: Get Drives [info]\n"))
        << r.Err;
    EXPECT_FALSE(Contains(Run({"volumes"}).Err, "debug:"));
}

TEST_F(Tool, PutRefusesWhatThePhoneCannotTakeBeforeSendingAnything) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Files[Local("one")] = {1};
    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    const Case cases[] = {
        {{"put", "missing", "/a/x"},
         "cannot open missing: Cannot open file \"\\work\\missing\". The system cannot find"},
        {{"put", "one", "/a/日本.txt"}, "characters the phone cannot store"},
        {{"put", "one", ""}, "the phone path is empty"},
        {{"put", "one", "/a/" + std::string(253, 'x')}, "longer than the phone takes (255 characters)"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << c.Args[1];
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
    }
    EXPECT_EQ(phone.CommandsReceived(), 0);
}

// A local name in a folder copy that the phone cannot hold (kept by the
// walk as the system's escape) is refused and named as it is here; the rest
// of the folder goes on.
TEST_F(Tool, FolderCopiesRefuseLocalNamesThePhoneCannotHold) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.ForceDirectories(Local("src"));
    FFiles.Files["\\work\\src\\" + HostNameToCp1251("emo\xF0\x9F\x98\x80.txt")] = {1};
    FFiles.Files["\\work\\src\\" + HostNameToCp1251("cut\xE6")] = {2};
    FFiles.Files[Local("src/ok.txt")] = {3};
    for (const auto& args : {std::vector<std::string>{"put", "-r", "src", "/a/t"}, {"sync", "src", "/a/t"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << args[0];
        EXPECT_TRUE(Contains(r.Err,
                             "cannot upload src/emo\xF0\x9F\x98\x80.txt: the phone path "
                             "'/a/t/emo\xF0\x9F\x98\x80.txt' has characters the phone cannot store"))
            << r.Err;
        EXPECT_TRUE(Contains(r.Err, "cannot upload src/cut")) << r.Err;
        EXPECT_EQ(phone.Storage().Search("/a/", "*").size(), 1u);
        EXPECT_EQ(phone.Storage().Read("/a/t/ok.txt"), (std::vector<std::uint8_t>{3}));
    }
}

TEST_F(Tool, PutUploadsWithAProgressBarOnATerminal) {
    auto& phone = AddPhone(PhoneMode::P2K);
    std::vector<std::uint8_t> content(3000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    FFiles.Files[Local("pic.jpg")] = content;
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

// A file the phone's free space cannot take is refused before a byte is sent,
// with the room it has; one that fits goes.
TEST_F(Tool, PutRefusesAFileTooBigForTheRoomLeftBeforeSendingIt) {
    auto& phone = AddPhone(PhoneMode::P2K);
    const std::uint32_t free = *phone.Storage().FreeSpace("/c");
    FFiles.Files[Local("big")] = std::vector<std::uint8_t>(free + 1, 5);
    const Result r = Run({"put", "big", "/c/big"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "too big for the room left on the phone: " + std::to_string(free) + " bytes free"))
        << r.Err;
    EXPECT_EQ(phone.FsacRequests(emu::kFsacOpen), 0);
    EXPECT_FALSE(phone.Storage().Read("/c/big"));

    FFiles.Files[Local("fits")] = std::vector<std::uint8_t>(free, 6);
    EXPECT_EQ(Run({"put", "fits", "/c/fits"}).Status, tool::kExitOk);
    EXPECT_EQ(phone.Storage().Read("/c/fits")->size(), free);
}

// A file the phone refuses to delete cannot be replaced: told as the
// phone's refusal, and the new content sent beside it goes again.
TEST_F(Tool, AReplaceOfAFileThePhoneWillNotDeleteLeavesItAsItWas) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/x/kept.txt", {1, 2, 3});
    phone.Faults().RefuseDeleteOf = "/a/x/kept.txt";
    FFiles.Files[Local("new.txt")] = Pattern(3000, 4);
    const Result r = Run({"put", "-f", "new.txt", "/a/x/kept.txt"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "cannot replace /a/x/kept.txt: the phone refused to delete the old file")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "unplug")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "~korvane.new")) << r.Err;
    ASSERT_EQ(phone.Storage().Search("/a/", "*").size(), 1u);
    EXPECT_EQ(phone.Storage().Read("/a/x/kept.txt"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(Tool, PutStopsWhenThePhoneLeavesTheBus) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Files[Local("big")] = std::vector<std::uint8_t>(10 * 1024, 5);
    phone.Faults().UnplugAfterCommand = 7;  // the look-up, the room left, the open and a few blocks
    const Result r = Run({"put", "big", "/a/big"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "unplugged during the upload")) << r.Err;
    // The phone keeps what it had of the file open when it left: the message
    // says the part is there, and a part is never the whole file.
    const auto part = phone.Storage().Read("/a/big");
    EXPECT_EQ(Contains(r.Err, "/a/big is incomplete on the phone: upload it again"), part.has_value()) << r.Err;
    if (part) {
        EXPECT_LT(part->size(), 10u * 1024u);
    }
}

// Mistakes in a phone path or a local target: a clear message, and neither
// the phone nor the local files hear of it.
TEST_F(Tool, UserMistakesChangeNothing) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Files[Local("one")] = {1};
    FFiles.Files[Local("have.txt")] = {7, 7};
    FFiles.Folders.insert(Local("dir"));
    FFiles.Folders.insert(Local("dir/have.txt"));
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"get", "/1/x"}, "'/1/x' must start with a volume such as /a, /b or /c"},
        {{"get", "a/x"}, "must start with a volume such as /a, /b or /c"},
        {{"rm", "/a//x"}, "has an empty level"},
        {{"mkdir", "/a/../x"}, "has a '.' or '..' level"},
        {{"mkdir", "-p", "/a/x/./y"}, "has a '.' or '..' level"},
        {{"rmdir", "/b/日本"}, "characters the phone cannot store"},
        {{"tree", "/c/" + std::string(253, 'x')}, "longer than the phone takes"},
        {{"tree", ""}, "the phone path is empty"},
        {{"ls", ""}, "the phone path is empty"},
        {{"put", "one", "/a/a:b"}, "a character the phone refuses"},
        {{"put", "-r", "dir", "/a/x|y"}, "a character the phone refuses"},
        {{"rm", "/a"}, "names a whole volume"},
        {{"rmdir", "/a/"}, "a volume cannot be removed"},
        {{"mkdir", "/b"}, "the volume /b exists already"},
        {{"get", "/a/have.txt"}, "have.txt exists; -f replaces it"},
        {{"get", "/a/x.txt", "have.txt"}, "have.txt exists; -f replaces it"},
        {{"get", "-f", "/a/have.txt", "dir"}, "dir/have.txt is a folder"},
        {{"get", "/a/x.txt", "nowhere/x.txt"}, "the folder of nowhere/x.txt does not exist"},
        {{"get", "/a/x.txt", "nowhere/"}, "the folder nowhere/ does not exist"},
        {{"get", "-r", "/a/x", "have.txt"}, "have.txt exists and is not a folder"},
        {{"get", "-r", "/a/x", "nowhere/deeper"}, "the folder of nowhere/deeper does not exist"},
        {{"put", "-r", "one", "/a/x"}, "one is not a folder"},
    };
    const auto filesBefore = FFiles.Files;
    const auto foldersBefore = FFiles.Folders;
    for (const auto& c : cases) {
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << ::testing::PrintToString(c.Args);
        EXPECT_TRUE(Contains(r.Err, c.Message)) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(phone.CommandsReceived(), 0);
    EXPECT_EQ(FFiles.Files, filesBefore);
    EXPECT_EQ(FFiles.Folders, foldersBefore);
}

// Mistakes only the phone's listing reveals: told apart, and nothing deleted,
// made or written.
TEST_F(Tool, MistakesAboutWhatIsOnThePhoneChangeNothing) {
    auto& phone = AddPhone(PhoneMode::P2K);
    // As the phones whose remove-folder takes a folder with its files: the
    // tool must check for itself that a folder is empty.
    phone.Faults().RemoveFolderWithFiles = true;
    phone.Storage().Write("/a/full/song.mp3", {1, 2, 3});
    phone.Storage().Write("/a/file.txt", {4});
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"rmdir", "/a/full"}, "the folder /a/full is not empty"},
        {{"rmdir", "/a/file.txt"}, "/a/file.txt is a file; rm deletes files"},
        {{"rm", "/a/full"}, "/a/full is a folder; rmdir removes empty folders"},
        {{"rm", "/a/missing.txt"}, "no such file on the phone: /a/missing.txt"},
        {{"mkdir", "/a/full"}, "the folder /a/full exists already"},
        {{"mkdir", "/a/file.txt"}, "/a/file.txt is a file on the phone"},
        {{"mkdir", "-p", "/a/file.txt"}, "/a/file.txt is a file on the phone"},
        {{"get", "/a/missing.txt"}, "no such file on the phone: /a/missing.txt"},
        {{"get", "/a/full"}, "/a/full is a folder on the phone; get -r copies folders"},
        {{"get", "-r", "/a/file.txt", "out"}, "/a/file.txt is a file on the phone; get copies it without -r"},
        {{"put", "one", "/a/file.txt"}, "/a/file.txt exists on the phone; -f replaces it"},
        // The phone refuses whatever goes below a file without saying why.
        {{"put", "one", "/a/file.txt/one"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"put", "one", "/a/file.txt/deeper/"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"put", "-r", "dir", "/a/file.txt"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"sync", "dir", "/a/file.txt/sub"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"sync", "--dry-run", "dir", "/a/file.txt"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"mkdir", "/a/file.txt/sub"}, "/a/file.txt is a file on the phone, not a folder"},
        {{"mkdir", "-p", "/a/file.txt/sub/more"}, "/a/file.txt is a file on the phone, not a folder"},
        // The name a replace gives its new content, which the next replace there deletes.
        {{"put", "~korvane.new", "/a/full/"}, "cannot upload ~korvane.new: the name is the one Korvane gives"},
        {{"put", "-r", "rep", "/a/full"}, "cannot upload rep/~KORVANE.NEW: the name is the one Korvane gives"},
    };
    FFiles.Files[Local("one")] = {9, 9};
    FFiles.ForceDirectories(Local("dir"));
    FFiles.Files[Local("dir/two")] = {8};
    FFiles.Files[Local("~korvane.new")] = {7};
    FFiles.ForceDirectories(Local("rep"));
    FFiles.Files[Local("rep/~KORVANE.NEW")] = {6};
    const auto filesBefore = FFiles.Files;
    for (const auto& c : cases) {
        const Result r = Run(c.Args);
        EXPECT_EQ(r.Status, tool::kExitFailure) << ::testing::PrintToString(c.Args);
        EXPECT_TRUE(Contains(r.Err, "korvane-p2k: " + c.Message)) << r.Err;
    }
    for (const int opcode : {int{emu::kFsacDelete}, int{emu::kFsacWrite}, 0x000E, 0x000F})
        EXPECT_EQ(phone.FsacRequests(static_cast<std::uint16_t>(opcode)), 0) << opcode;
    EXPECT_EQ(phone.Storage().Read("/a/full/song.mp3"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(phone.Storage().Read("/a/file.txt"), (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(FFiles.Files, filesBefore);
    EXPECT_FALSE(FFiles.Exists(Local("out")));
}

TEST_F(Tool, GetDownloadsUnderTheGivenOrItsOwnName) {
    auto& phone = AddPhone(PhoneMode::P2K);
    const auto song = Pattern(3000, 1);
    phone.Storage().Write(Utf8ToCp1251("/a/Музыка/Песня.mp3"), song);
    FFiles.Folders.insert(Local("music"));
    FProgressBar = true;

    const Result own = Run({"get", "/a/Музыка/Песня.mp3"});
    EXPECT_EQ(own.Status, tool::kExitOk) << own.Err;
    EXPECT_EQ(own.Out, "/a/Музыка/Песня.mp3 -> Песня.mp3 (3000 bytes)\n");
    EXPECT_TRUE(Contains(own.Err, "\r[##########--------------------] 34%  1024/3000")) << own.Err;
    EXPECT_TRUE(Contains(own.Err, "] 100%  3000/3000\n")) << own.Err;
    EXPECT_EQ(FFiles.Files[Local("Песня.mp3")], song);

    FProgressBar = false;
    const Result into = Run({"get", "/a/Музыка/Песня.mp3", "music"});
    EXPECT_EQ(into.Out, "/a/Музыка/Песня.mp3 -> music/Песня.mp3 (3000 bytes)\n");
    EXPECT_EQ(FFiles.Files[Local("music/Песня.mp3")], song);
    EXPECT_EQ(into.Err, "");

    // An empty phone file becomes an empty local file.
    phone.Storage().Write("/a/empty.txt", {});
    const Result empty = Run({"get", "/a/empty.txt"});
    EXPECT_EQ(empty.Status, tool::kExitOk) << empty.Err;
    EXPECT_EQ(empty.Out, "/a/empty.txt -> empty.txt (0 bytes)\n");
    ASSERT_TRUE(FFiles.Exists(Local("empty.txt")));
    EXPECT_TRUE(FFiles.Files[Local("empty.txt")].empty());

    // -f replaces a local file; a name that differs only in case is the same phone file.
    FFiles.Files[Local("music/Песня.mp3")] = {0};
    EXPECT_EQ(Run({"get", "-f", "/a/музыка/песня.mp3", "music/Песня.mp3"}).Status, tool::kExitOk);
    EXPECT_EQ(FFiles.Files[Local("music/Песня.mp3")], song);
}

TEST_F(Tool, RmMkdirRmdirChangeThePhone) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/old.txt", {1});

    const Result rm = Run({"rm", "/a/old.txt"});
    EXPECT_EQ(rm.Status, tool::kExitOk) << rm.Err;
    EXPECT_EQ(rm.Out, "deleted /a/old.txt\n");
    EXPECT_FALSE(phone.Storage().Read("/a/old.txt").has_value());

    const Result parents = Run({"mkdir", "-p", "/a/Фото/2024/лето"});
    EXPECT_EQ(parents.Status, tool::kExitOk) << parents.Err;
    EXPECT_EQ(parents.Out, "made /a/Фото\nmade /a/Фото/2024\nmade /a/Фото/2024/лето\n");
    EXPECT_EQ(phone.FsacRequests(0x000E), 3);
    // The phone lists files, not folders: a folder with files in it is seen
    // to exist, an empty one only by the phone's refusal to make it again.
    phone.Storage().Write(Utf8ToCp1251("/a/Фото/2024/x.jpg"), {1});
    const Result again = Run({"mkdir", "-p", "/a/Фото/2024"});
    EXPECT_EQ(again.Status, tool::kExitOk) << again.Err;
    EXPECT_EQ(again.Out, "");
    const Result empty = Run({"mkdir", "-p", "/a/Фото/2024/лето"});
    EXPECT_EQ(empty.Status, tool::kExitFailure);
    EXPECT_TRUE(
        Contains(empty.Err, "cannot make the folder /a/Фото/2024/лето: the phone refused it; it may exist already"))
        << empty.Err;
    EXPECT_EQ(Run({"rm", "/a/Фото/2024/x.jpg"}).Status, tool::kExitOk);

    const Result missingParent = Run({"mkdir", "/a/none/x"});
    EXPECT_EQ(missingParent.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(missingParent.Err, "cannot make the folder /a/none/x")) << missingParent.Err;
    EXPECT_EQ(Run({"mkdir", "/a/none"}).Out, "made /a/none\n");

    EXPECT_EQ(Run({"rmdir", "/a/Фото"}).Status, tool::kExitFailure);  // not empty: it holds 2024
    const Result rmdir = Run({"rmdir", "/a/Фото/2024/лето"});
    EXPECT_EQ(rmdir.Status, tool::kExitOk) << rmdir.Err;
    EXPECT_EQ(rmdir.Out, "removed /a/Фото/2024/лето\n");
    EXPECT_EQ(Run({"rmdir", "/a/Фото/2024/лето"}).Status, tool::kExitFailure);  // gone now
}

TEST_F(Tool, DfInfoAndTree) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/mobile/picture/sun.jpg", std::vector<std::uint8_t>(1234, 1));
    phone.Storage().Write(Utf8ToCp1251("/a/mobile/picture/Закат.jpg"), std::vector<std::uint8_t>(99, 1));
    phone.Storage().Write("/a/mobile/audio/a.mp3", std::vector<std::uint8_t>(5, 1));
    phone.Storage().Write("/a/readme.txt", std::vector<std::uint8_t>(12, 1));
    phone.Storage().Write("/b/x.bin", std::vector<std::uint8_t>(3, 1));

    const Result df = Run({"df"});
    EXPECT_EQ(df.Status, tool::kExitOk) << df.Err;
    for (const char* volume : {"/a ", "/b ", "/c "}) EXPECT_TRUE(Contains(df.Out, volume)) << df.Out;
    EXPECT_TRUE(Contains(df.Out, " bytes free (")) << df.Out;
    EXPECT_EQ(phone.FsacRequests(0x000B), 3);

    const Result info = Run({"info"});
    EXPECT_EQ(info.Status, tool::kExitOk) << info.Err;
    EXPECT_TRUE(Contains(info.Out, "model:   ")) << info.Out;
    EXPECT_FALSE(Contains(info.Out, "unknown")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, "device:  emu:p2k:0\nvolumes: /a /b /c\nfree /a: ")) << info.Out;

    const Result tree = Run({"tree", "/a"});
    EXPECT_EQ(tree.Status, tool::kExitOk) << tree.Err;
    EXPECT_EQ(tree.Out,
              "/a\n"
              "├── mobile/\n"
              "│   ├── audio/\n"
              "│   │   └── [         5]  a.mp3\n"
              "│   └── picture/\n"
              "│       ├── [      1234]  sun.jpg\n"
              "│       └── [        99]  Закат.jpg\n"
              "└── [        12]  readme.txt\n"
              "\n"
              "3 folders, 4 files, 1350 bytes\n");
    const Result all = Run({"tree"});
    EXPECT_TRUE(
        Contains(all.Out, "└── [        12]  readme.txt\n/b\n└── [         3]  x.bin\n/c\n\n3 folders, 5 files"))
        << all.Out;
    EXPECT_EQ(Run({"tree", "/a/mobile/audio/"}).Out,
              "/a/mobile/audio\n└── [         5]  a.mp3\n\n0 folders, 1 file, 5 bytes\n");
    // A path with nothing under it is no empty tree: exit 1, as ls; an
    // empty volume is one.
    const Result typo = Run({"tree", "/a/mobil"});
    EXPECT_EQ(typo.Status, tool::kExitFailure);
    EXPECT_EQ(typo.Out, "");
    EXPECT_TRUE(Contains(typo.Err, "nothing on the phone under /a/mobil (no such file or folder")) << typo.Err;
    const Result empty = Run({"tree", "/c"});
    EXPECT_EQ(empty.Status, tool::kExitOk) << empty.Err;
    EXPECT_EQ(empty.Out, "/c\n\n0 folders, 0 files, 0 bytes\n");
}

TEST_F(Tool, RecursiveCopiesBothWaysMakeFoldersAndKeepTheBytes) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.ForceDirectories(Local("src/Фото/2024"));
    FFiles.Folders.insert(Local("src/empty"));
    const std::map<std::string, std::vector<std::uint8_t>> tree = {
        {"a.txt", {0x41}},  // not 01: a lone byte 01 is how the phone refuses a read
        {"Фото/2024/лето.jpg", Pattern(2500, 2)},
        {"Фото/b.bin", Pattern(1024, 3)},
    };
    for (const auto& [name, content] : tree) FFiles.Files[Local("src/" + name)] = content;

    const Result put = Run({"put", "-r", "src", "/a/backup"});
    EXPECT_EQ(put.Status, tool::kExitOk) << put.Err;
    EXPECT_TRUE(Contains(put.Out, "src/Фото/2024/лето.jpg -> /a/backup/Фото/2024/лето.jpg (2500 bytes)\n")) << put.Out;
    EXPECT_TRUE(Contains(put.Out, "3 files, 3525 bytes uploaded in ")) << put.Out;
    for (const auto& [name, content] : tree)
        EXPECT_EQ(phone.Storage().Read(Utf8ToCp1251("/a/backup/" + name)), content);

    const Result get = Run({"get", "-r", "/a/backup", "copy"});
    EXPECT_EQ(get.Status, tool::kExitOk) << get.Err;
    EXPECT_TRUE(Contains(get.Out, "/a/backup/a.txt -> copy/a.txt (1 bytes)\n")) << get.Out;
    EXPECT_TRUE(Contains(get.Out, "3 files, 3525 bytes downloaded in ")) << get.Out;
    for (const auto& [name, content] : tree) EXPECT_EQ(FFiles.Files[Local("copy/" + name)], content) << name;

    // Again: every file exists now, on both sides; -f replaces them.
    const Result refused = Run({"get", "-r", "/a/backup", "copy"});
    EXPECT_EQ(refused.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(refused.Err, "copy/a.txt exists; -f replaces it")) << refused.Err;
    EXPECT_TRUE(Contains(refused.Err, "3 of 3 files failed")) << refused.Err;
    EXPECT_EQ(Run({"get", "-r", "-f", "/a/backup", "copy"}).Status, tool::kExitOk);
    FFiles.Files[Local("src/a.txt")] = {0x42};
    EXPECT_EQ(Run({"put", "-r", "src", "/a/backup"}).Status, tool::kExitFailure);
    EXPECT_EQ(phone.Storage().Read("/a/backup/a.txt"), (std::vector<std::uint8_t>{0x41}));
    EXPECT_EQ(Run({"put", "-rf", "src", "/a/backup"}).Status, tool::kExitOk);
    EXPECT_EQ(phone.Storage().Read("/a/backup/a.txt"), (std::vector<std::uint8_t>{0x42}));
    // No copy of a replace's new content is left beside the files.
    EXPECT_TRUE(phone.Storage().Search("/a/", "~korvane.new").empty());
}

// An empty file is an open and a close; it counts only when the phone then
// lists it with size 0, whichever way the phone takes it.
TEST_F(Tool, AnEmptyFileIsPutOnlyWhereThePhoneKeepsIt) {
    FFiles.Files[Local("empty")] = {};
    for (const bool kept : {true, false}) {
        auto& phone = AddPhone(PhoneMode::P2K);
        phone.Faults().EmptyCloseLeavesNothing = !kept;
        phone.Storage().Write("/a/old", Pattern(10, 1));

        const Result fresh = Run({"put", "empty", "/a/new"});
        const Result over = Run({"put", "-f", "empty", "/a/old"});
        for (const Result& r : {fresh, over}) {
            EXPECT_EQ(r.Status, kept ? tool::kExitOk : tool::kExitFailure) << r.Err;
            EXPECT_EQ(Contains(r.Err, "the phone kept no empty file under /a/"), !kept) << r.Err;
        }
        const auto made = phone.Storage().Read("/a/new");
        EXPECT_EQ(made.has_value(), kept);
        if (made) {
            EXPECT_TRUE(made->empty());
        }
        // A replace that cannot complete keeps the old file.
        EXPECT_EQ(phone.Storage().Read("/a/old"), kept ? std::vector<std::uint8_t>{} : Pattern(10, 1));
        phone.Unplug();
    }
}

// A file that fails is named, the copy goes on with the next one, and the
// exit status tells of the failure at the end.
TEST_F(Tool, RecursiveCopiesGoOnAfterAFailureAndFailAtTheEnd) {
    auto& phone = AddPhone(PhoneMode::P2K);
    FFiles.Folders.insert(Local("src"));
    FFiles.Files[Local("src/1.bin")] = Pattern(100, 1);
    FFiles.Files[Local("src/2-empty.bin")] = {};
    FFiles.Files[Local("src/3.bin")] = Pattern(100, 3);
    FFiles.Folders.insert(Local("src/linked"));
    FFiles.Links.insert(Local("src/linked"));
    FFiles.Files[Local("src/linked/far.bin")] = Pattern(10, 4);
    // The empty file fails: this phone keeps none made by an open and a close.
    phone.Faults().EmptyCloseLeavesNothing = true;

    const Result put = Run({"put", "-r", "src", "/a/up"});
    EXPECT_EQ(put.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(put.Err,
                         "korvane-p2k: src/2-empty.bin is empty, and the phone kept no empty file under "
                         "/a/up/2-empty.bin"))
        << put.Err;
    EXPECT_TRUE(Contains(put.Err, "skipped src/linked: a linked folder")) << put.Err;
    EXPECT_TRUE(Contains(put.Err, "1 of 3 files failed")) << put.Err;
    EXPECT_TRUE(Contains(put.Out, "2 files, 200 bytes uploaded")) << put.Out;
    EXPECT_TRUE(phone.Storage().Read("/a/up/3.bin").has_value());
    EXPECT_FALSE(phone.Storage().Read("/a/up/linked/far.bin").has_value());

    phone.Storage().Write("/a/down/1.bin", Pattern(100, 1));
    phone.Storage().Write("/a/down/2.bin", Pattern(20 * 1024, 2));
    phone.Storage().Write("/a/down/3.bin", Pattern(100, 3));
    // 1.bin takes one read, 2.bin twenty: the phone refuses 2.bin's fourth.
    phone.Faults().RefuseReadNumber = 5;
    const Result get = Run({"get", "-r", "/a/down", "down"});
    EXPECT_EQ(get.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(get.Err, "korvane-p2k: the download of /a/down/2.bin to down/2.bin failed")) << get.Err;
    EXPECT_TRUE(Contains(get.Err, "1 of 3 files failed")) << get.Err;
    EXPECT_EQ(FFiles.Files[Local("down/1.bin")], Pattern(100, 1));
    EXPECT_EQ(FFiles.Files[Local("down/3.bin")], Pattern(100, 3));
    EXPECT_FALSE(FFiles.Exists(Local("down/2.bin")));
}

// Names the phone reports become local names only where they stay inside the
// target and mean a file there.
TEST_F(Tool, PhoneNamesThatCannotBeLocalNamesAreSkipped) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/d/ok.txt", {7});
    phone.Storage().Write("/a/d/con.txt", {2});
    phone.Storage().Write("/a/d/sub/aux", {3});
    for (const bool windows : {false, true}) {
        FWindowsNames = windows;
        const std::string into = windows ? "w" : "l";
        const Result r = Run({"get", "-r", "/a/d", into});
        EXPECT_EQ(r.Status, windows ? tool::kExitFailure : tool::kExitOk) << r.Err;
        EXPECT_TRUE(FFiles.Exists(Local(into + "/ok.txt")));
        EXPECT_EQ(FFiles.Exists(Local(into + "/con.txt")), !windows);
        EXPECT_EQ(FFiles.Exists(Local(into + "/sub/aux")), !windows);
        EXPECT_EQ(Contains(r.Err, "skipped /a/d/con.txt: its name cannot be a local file name"), windows) << r.Err;
        const Result single = Run({"get", "/a/d/con.txt"});
        EXPECT_EQ(single.Status, windows ? tool::kExitFailure : tool::kExitOk) << single.Err;
        FFiles.Files.erase(Local("con.txt"));
    }
    FWindowsNames = true;
    EXPECT_EQ(Run({"get", "/a/d/con.txt", "console.txt"}).Status, tool::kExitOk);
}

// A phone that stops answering in the middle of a download: the command
// gives up, says so and leaves no file.
TEST_F(Tool, StalledCommandDuringADownloadLeavesNoFileAndFails) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/big.bin", Pattern(10 * 1024, 5));
    phone.Faults().StallCommandNumber = 6;  // the look-up, the open and a few blocks
    const Result r = Run({"get", "/a/big.bin"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "the download of /a/big.bin to big.bin failed (the phone did not answer)")) << r.Err;
    EXPECT_FALSE(FFiles.Exists(Local("big.bin")));
}

TEST_F(Tool, UnplugDuringADownloadLeavesNoFileAndFails) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().Write("/a/big.bin", Pattern(10 * 1024, 5));
    FFiles.Files[Local("kept.bin")] = {1, 2, 3};
    phone.Faults().UnplugAfterCommand = 6;  // the look-up, the open and a few blocks
    const Result r = Run({"get", "/a/big.bin"});
    EXPECT_EQ(r.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(r.Err, "unplugged during the download of /a/big.bin; big.bin was not written")) << r.Err;
    EXPECT_FALSE(FFiles.Exists(Local("big.bin")));

    // Recursive: the files after the unplug are counted as failed.
    auto& second = AddPhone(PhoneMode::P2K);
    for (const char* name : {"/a/d/1.bin", "/a/d/2.bin", "/a/d/3.bin"}) second.Storage().Write(name, Pattern(4096, 1));
    second.Faults().UnplugAfterCommand = 6;
    const Result tree = Run({"get", "-r", "/a/d", "d"});
    EXPECT_EQ(tree.Status, tool::kExitFailure);
    EXPECT_TRUE(Contains(tree.Err, "the phone is gone; 2 more files were not downloaded")) << tree.Err;
    EXPECT_TRUE(Contains(tree.Err, "3 of 3 files failed")) << tree.Err;
    EXPECT_FALSE(FFiles.Exists(Local("d/1.bin")));
}

}  // namespace
}  // namespace korvane
