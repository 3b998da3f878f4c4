// contacts, messages, calendar and backup in-process over the emulated phone:
// the phone's modes around the data, what lands in the files, what is never
// written, and the phone that does not come back.
#include <gtest/gtest.h>

#include "emulator/PhoneData.h"
#include "files/PhoneSession.h"
#include "programs/korvane-p2k/DataSteps.h"
#include "tests/tools/ToolFixture.h"

namespace korvane::tooltests {
namespace {

class DataCommands : public Tool {
protected:
    std::string Text(const std::string& utf8) {
        const auto it = FFiles.Files.find(Local(utf8));
        return it == FFiles.Files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
    }
    void Put(const std::string& utf8, const std::string& text) {
        FFiles.Files[Local(utf8)] = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::vector<std::string> ModemCommands() { return FBus.Phone(0).ModemLines(); }
    int Count(const std::string& prefix) {
        int n = 0;
        for (const auto& line : ModemCommands()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(DataCommands, APhoneInP2KModeIsSentToModemModeForItsContactsAndBackAfterEachStepTold) {
    AddPhone(PhoneMode::P2K);
    const Result r = Run({"contacts", "export", "book.vcf"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
    EXPECT_TRUE(Contains(r.Err, "sending it to modem mode")) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "back in P2K mode")) << r.Err;
    const std::string vcf = Text("book.vcf");
    for (const char* name : {"Иван Петров", "Мария Соколова", "Anna Schmidt", "Служба такси", "Мама", "Пётр Иванов"})
        EXPECT_TRUE(Contains(vcf, name)) << name;
    EXPECT_TRUE(Contains(r.Out, "13 contacts written to book.vcf")) << r.Out;
}

TEST_F(DataCommands, APhoneInModemModeIsReadAsItIsAndLeftSo) {
    AddPhone(PhoneMode::Modem);
    const Result r = Run({"calendar", "export", "dates.ics"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::Modem);
    EXPECT_FALSE(Contains(r.Err, "P2K mode")) << r.Err;
    EXPECT_FALSE(FBus.Phone(0).DatebookLocked());
    EXPECT_TRUE(Contains(r.Out, "6 events written")) << r.Out;
}

TEST_F(DataCommands, TheDaysTheDatebookSkipsAreTheExdatesOfTheirEvents) {
    // The emulated datebook skips 2006-03-11 of the weekly meeting from
    // 2006-02-25 (its occurrence 2, counted from the start as 0) and
    // 2006-03-03 and -05 of the daily gym from 2006-03-01 (2 and 4).
    AddPhone(PhoneMode::Modem);
    ASSERT_EQ(Run({"calendar", "export", "dates.ics"}).Status, 0);
    const std::string ics = Text("dates.ics");
    const auto event = [&](const char* summary) {
        const auto at = ics.find(std::string("SUMMARY:") + summary);
        if (at == std::string::npos) return std::string();
        const auto begin = ics.rfind("BEGIN:VEVENT", at);
        return ics.substr(begin, ics.find("END:VEVENT", at) - begin);
    };
    EXPECT_TRUE(Contains(event("Совещание"), "\r\nEXDATE:20060311T100000\r\n")) << ics;
    EXPECT_TRUE(Contains(event("Gym"), "\r\nEXDATE:20060303T183000,20060305T183000\r\n")) << ics;
    std::size_t exdates = 0;
    for (auto at = ics.find("EXDATE"); at != std::string::npos; at = ics.find("EXDATE", at + 1)) ++exdates;
    EXPECT_EQ(exdates, 2u);  // no other event skips a day
}

TEST_F(DataCommands, APhoneThatDoesNotComeToTheOtherModeIn15SecondsIsReported) {
    {
        AddPhone(PhoneMode::P2K);
        FBus.Phone(0).SetSwitchDelayMs(20000);
        const Result r = Run({"contacts", "export", "book.vcf"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(Contains(r.Err, "the phone's modem did not come within 15 seconds")) << r.Err;
        EXPECT_FALSE(FFiles.Files.count(Local("book.vcf")));
    }
    {
        // A phone that came as a modem goes to P2K mode for the files of a backup.
        AddPhone(PhoneMode::Modem);
        FBus.Phone(1).SetSwitchDelayMs(20000);
        FBus.Phone(0).Unplug();
        const Result r = Run({"backup", "bk"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(Contains(r.Err, "did not come to P2K mode for its files within 15 seconds")) << r.Err;
        EXPECT_TRUE(Contains(Text("bk/backup.json"), "{\"part\": \"files\"")) << Text("bk/backup.json");
        EXPECT_TRUE(Contains(Text("bk/contacts.vcf"), "BEGIN:VCARD"));
    }
}

TEST_F(DataCommands, AStopAskedMidReadLeavesNoFileUnlocksTheDatebookAndBringsThePhoneBack) {
    AddPhone(PhoneMode::P2K);
    // The user presses Ctrl-C once the datebook is locked and being read.
    FInterrupted = [this] { return FBus.Phone(0).Mode() == PhoneMode::Modem && FBus.Phone(0).DatebookLocked(); };
    const Result r = Run({"calendar", "export", "dates.ics"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "interrupted")) << r.Err;
    EXPECT_FALSE(FFiles.Files.count(Local("dates.ics")));
    EXPECT_FALSE(FBus.Phone(0).DatebookLocked());
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
    EXPECT_TRUE(Contains(r.Err, "back in P2K mode")) << r.Err;
}

// An export that could not be written is refused before the phone is read,
// which may mark its unread messages read.
TEST_F(DataCommands, AnExportIntoAFolderThatDoesNotExistLeavesThePhoneUnread) {
    AddPhone(PhoneMode::Modem);
    for (const char* command : {"messages", "contacts", "calendar"}) {
        const Result r = Run(
            {command, "export", std::string("nowhere/") + (std::string(command) == "messages" ? "m.xml" : "f.vcf")});
        EXPECT_EQ(r.Status, 1) << command;
        EXPECT_TRUE(Contains(r.Err, "does not exist")) << r.Err;
    }
    EXPECT_TRUE(ModemCommands().empty());
}

TEST_F(DataCommands, ImportWritesNothingFromAMalformedFileAndNothingOnADryRun) {
    AddPhone(PhoneMode::Modem);
    Put("bad.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\nTEL:123\r\n");  // no END:VCARD
    Result r = Run({"contacts", "import", "bad.vcf"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "nothing was written")) << r.Err;
    EXPECT_TRUE(ModemCommands().empty());  // the phone was not even asked

    Put("new.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Нина;;;\r\nFN:Нина\r\nTEL;TYPE=CELL:+79990001122\r\nEND:VCARD\r\n");
    r = Run({"contacts", "import", "--dry-run", "new.vcf"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "would write ME 10 \"Нина\" +79990001122")) << r.Out;
    EXPECT_EQ(Count("AT+MPBW"), 0);
    EXPECT_EQ(Count("AT+CPBW"), 0);
}

TEST_F(DataCommands, AnExportedBookImportedIntoAnEmptiedPhoneGivesTheSameEntriesBack) {
    AddPhone(PhoneMode::Modem);
    ASSERT_EQ(Run({"contacts", "export", "book.vcf"}).Status, 0);
    const emu::PhoneData before = FBus.Phone(0).ModemData();
    emu::PhoneData emptied = before;
    emptied.PhoneMemory.Slots.clear();
    emptied.Sim.Slots.clear();
    FBus.Phone(0).SetPhoneData(emptied);

    const Result r = Run({"contacts", "import", "book.vcf"});
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    const emu::PhoneData after = FBus.Phone(0).ModemData();
    auto entries = [](const emu::Phonebook& book) {
        // The slot too: it is the speed-dial number, and what the mailing list names.
        std::vector<std::tuple<int, std::string, std::string, int, int>> all;
        for (const auto& [slot, e] : book.Slots)
            all.emplace_back(slot, e.Name, e.Number, e.Type, static_cast<int>(e.Kind));
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_EQ(entries(after.PhoneMemory), entries(before.PhoneMemory));
    EXPECT_EQ(entries(after.Sim), entries(before.Sim));

    // A second import finds every entry there and writes nothing.
    const int writes = Count("AT+MPBW") + Count("AT+CPBW");
    const Result again = Run({"contacts", "import", "book.vcf"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(Count("AT+MPBW") + Count("AT+CPBW"), writes);
}

TEST_F(DataCommands, MessagesAreReadOnlyAndExportedByTheFileExtension) {
    AddPhone(PhoneMode::Modem);
    Result r = Run({"messages", "export", "sms.doc"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(ModemCommands().empty());
    r = Run({"messages", "export", "sms.xml"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const auto& line : ModemCommands())
        for (const char* forbidden : {"+CMGD", "+CMSS", "+CMGW", "+CMGS"})
            EXPECT_EQ(line.find(forbidden), std::string::npos) << line;
    // The unread message is kept unread and the user told that the read may have marked it.
    const auto xml = [this](const char* file) { return Text(file); };
    EXPECT_TRUE(Contains(xml("sms.xml"), "read=\"0\"")) << xml("sms.xml");
    EXPECT_TRUE(Contains(r.Err, "1 message was unread: the phone may show it as read")) << r.Err;
    // The phone marked it read: the next export finds none unread, and says nothing.
    r = Run({"messages", "export", "again.xml"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_FALSE(Contains(xml("again.xml"), "read=\"0\""));
    EXPECT_FALSE(Contains(r.Err, "unread")) << r.Err;
}

TEST_F(DataCommands, BackupTakesEveryPartLeavesTheModeAndASecondRunFetchesNoFileAgain) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().CreateFolder("/a/mobile");
    phone.Storage().CreateFolder("/a/mobile/picture");
    phone.Storage().Write("/a/mobile/picture/sun.jpg", Pattern(3000, 1));
    Result r = Run({"backup", "bk"});
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
    EXPECT_EQ(FFiles.Files.at(Local("bk/files/a/mobile/picture/sun.jpg")), Pattern(3000, 1));
    EXPECT_TRUE(Contains(Text("bk/contacts.vcf"), "Иван Петров"));
    EXPECT_TRUE(Contains(Text("bk/calendar.ics"), "RRULE:FREQ=WEEKLY"));
    const std::string xml = Text("bk/messages.xml");
    EXPECT_TRUE(Contains(xml, "<smses count=\"10\">")) << xml;
    // Both long messages joined, each into one message.
    EXPECT_TRUE(Contains(xml, "It goes on and on, so that the phone has to send it in parts")) << xml;
    EXPECT_TRUE(Contains(xml, "Телефон собирает их снова в одно сообщение.")) << xml;
    const std::string report = Text("bk/backup.json");
    EXPECT_TRUE(Contains(report, "\"imei\": \"351234567890123\"")) << report;
    EXPECT_TRUE(Contains(report, "\"failed\": []")) << report;

    r = Run({"backup", "bk"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Out, "0 files, 0 bytes downloaded")) << r.Out;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
}

// A stop during the files ends the backup there: the files fetched stay,
// the one under way leaves nothing, and the phone is not sent for its data.
TEST_F(DataCommands, AStopDuringTheFilesEndsTheBackupWithWhatItHas) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().CreateFolder("/a/mobile");
    phone.Storage().Write("/a/mobile/a.jpg", Pattern(3000, 1));
    phone.Storage().Write("/a/mobile/b.jpg", Pattern(3000, 2));
    const int opensBefore = phone.FsacRequests(emu::kFsacOpen);
    FInterrupted = [&] { return phone.FsacRequests(emu::kFsacOpen) >= opensBefore + 2; };
    const Result r = Run({"backup", "bk"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "korvane-p2k: interrupted\n")) << r.Err;
    EXPECT_EQ(FFiles.Files.at(Local("bk/files/a/mobile/a.jpg")), Pattern(3000, 1));
    EXPECT_FALSE(FFiles.Files.count(Local("bk/files/a/mobile/b.jpg")));
    EXPECT_FALSE(FFiles.Files.count(Local("bk/files/a/mobile/.b.jpg.korvane-part")));
    EXPECT_FALSE(FFiles.Files.count(Local("bk/contacts.vcf")));
    EXPECT_TRUE(phone.ModemLines().empty());
    EXPECT_TRUE(Contains(Text("bk/backup.json"), "{\"part\": \"contacts\", \"reason\": \"interrupted\"}"))
        << Text("bk/backup.json");
    FInterrupted = {};
}

// A stop while the phone book is read ends the backup there: the parts after
// it are not read, nor blamed on the phone, and a phone that came as a modem
// is not sent to P2K mode for its files.
TEST_F(DataCommands, AStopDuringTheDataEndsTheBackupThereAndTellsTheRestAsInterrupted) {
    auto& phone = AddPhone(PhoneMode::Modem);
    FInterrupted = [&phone] {
        const auto lines = phone.ModemLines();
        return !lines.empty() && lines.back() == "AT+MPBR=1,250";
    };
    const Result r = Run({"backup", "bk"});
    FInterrupted = {};
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(phone.Mode(), PhoneMode::Modem);
    EXPECT_EQ(Count("AT+Mode=8"), 0);
    EXPECT_FALSE(Contains(r.Err, "lists no message memories")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "would not lock")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "files failed")) << r.Err;
    const std::string report = Text("bk/backup.json");
    for (const char* part : {"messages", "calendar", "files"})
        EXPECT_TRUE(Contains(report, std::string("{\"part\": \"") + part + "\", \"reason\": \"interrupted\"}"))
            << part << "\n"
            << report;
}

TEST_F(DataCommands, ABackupWithNoPhoneWritesNothing) {
    Put("bk/backup.json", "an earlier backup");
    Result r = Run({"backup", "bk"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "no phone found")) << r.Err;
    EXPECT_EQ(Text("bk/backup.json"), "an earlier backup");
    r = Run({"backup", "new"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_FALSE(FFiles.Folders.count(Local("new")));
}

// A modem another program holds: the phone is never asked to switch, and
// the backup says why, not that the phone did not come in time.
TEST_F(DataCommands, AModemHeldElsewhereIsToldAsHeldNotAsAPhoneThatDidNotCome) {
    struct HeldModem : ISerialPort {
        Handle CreateFileA(const std::string&) override { return kInvalidHandle; }
        DeviceError LastOpenError() const override { return DeviceError::Busy; }
        bool CloseHandle(Handle) override { return false; }
        std::optional<CommState> GetCommState(Handle) override { return std::nullopt; }
        std::optional<CommTimeouts> GetCommTimeouts(Handle) override { return std::nullopt; }
        bool SetCommTimeouts(Handle, const CommTimeouts&) override { return false; }
        WriteResult WriteFile(Handle, std::span<const std::uint8_t>) override { return {}; }
    } held;
    AddPhone(PhoneMode::Modem);
    FSerial = &held;
    const Result r = Run({"backup", "bk"});
    FSerial = &FBus;
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "cannot open the phone's modem to send it to P2K mode for its files")) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "within 15 seconds")) << r.Err;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::Modem);
}

TEST_F(DataCommands, APhoneThatCameAsAModemIsBackedUpWholeAndLeftAsAModem) {
    auto& phone = AddPhone(PhoneMode::Modem);
    phone.Storage().CreateFolder("/a/mobile");
    phone.Storage().Write("/a/mobile/tone.mid", Pattern(700, 3));
    const Result r = Run({"backup", "bk"});
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_EQ(FFiles.Files.at(Local("bk/files/a/mobile/tone.mid")), Pattern(700, 3));
    EXPECT_TRUE(Contains(Text("bk/contacts.vcf"), "Иван Петров"));
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::Modem);
    EXPECT_TRUE(Contains(r.Err, "back to modem mode, as it came")) << r.Err;
}

TEST_F(DataCommands, AnUnplugMidReadFailsThatPartAndLeavesTheEarlierBackupOfIt) {
    AddPhone(PhoneMode::P2K);
    Put("bk/contacts.vcf", "an earlier backup");
    // The cable is pulled while the phone book is being read.
    FInterrupted = [this] {
        const auto lines = FBus.Phone(0).ModemLines();
        if (FBus.Phone(0).Mode() == PhoneMode::Modem && !lines.empty() && lines.back() == "AT+MPBR=1,250")
            FBus.Phone(0).Unplug();
        return false;
    };
    const Result r = Run({"backup", "bk"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(Text("bk/contacts.vcf"), "an earlier backup");
    const std::string report = Text("bk/backup.json");
    EXPECT_TRUE(
        Contains(report, "{\"part\": \"contacts\", \"reason\": \"ME phonebook, slots 1-250: the modem went away\"}"))
        << report;
    EXPECT_TRUE(Contains(r.Err, "neither in modem mode nor in P2K mode")) << r.Err;
}

TEST_F(DataCommands, WhatAFaultyPhoneSendsIsNotedInTheReportAndNoEntryIsDropped) {
    AddPhone(PhoneMode::Modem);
    FBus.Phone(0).SetPhoneData(emu::ParsePhoneData(
        "book ME size=50 number=32 name=24 extended=0\n"
        "book SM size=10 number=20 name=14\n"
        "contact ME 1 name=\"Ivan\" number=\"111\" rawname=\"\\\"4976616E00\\\"\"\n"  // 8-bit hex under UCS2
        "contact ME 2 name=\"Anna\" number=\"222\" rawname=Anna\n"                    // no quotes
        "contact ME 3 name=\"Odd\" number=\"333\" rawname=\"\\\"04180\\\"\"\n"        // half a character
        "memory ME size=20\n"
        "message ME 1 read from=\"+79161234567\" time=\"2006-03-02 21:15:30 +03:00\" length=99 text=\"lying\"\n"
        "message ME 2 read from=\"+79037654321\" time=\"2006-03-02 21:15:30 +03:00\" concat=8 ref=7 drop=2 "
        "text=\"" +
            std::string(300, 'x') +
            "\"\n"
            // Cut short after the data coding: no time stamp, no text.
            "message ME 5 read pdu=\"00040B919761214365F70000\"\n"
            "datebook size=10 title=64 exceptions=8\n",
        "faulty"));
    const Result r = Run({"backup", "bk"});
    const std::string report = Text("bk/backup.json");
    for (const char* part : {"\"contacts\": 3", "\"messages\": 3"}) EXPECT_TRUE(Contains(report, part)) << report;
    // Every message is in both files, the one cut short too, its notes in the text.
    EXPECT_TRUE(Contains(Text("bk/messages.xml"), "<smses count=\"3\">")) << Text("bk/messages.xml");
    const std::string text = Text("bk/messages.txt");
    EXPECT_TRUE(Contains(text, "--- ME 5, ")) << text;
    EXPECT_TRUE(Contains(text.substr(text.find("--- ME 5, ")), "Note: ")) << text;
    EXPECT_TRUE(Contains(report, "\"entry\": \"ME 5\"")) << report;
    EXPECT_TRUE(Contains(report, "00040B919761214365F70000")) << report;
    const std::string vcf = Text("bk/contacts.vcf");
    EXPECT_TRUE(Contains(vcf, "FN:Ivan")) << vcf;
    EXPECT_TRUE(Contains(vcf, "FN:Anna")) << vcf;
    EXPECT_TRUE(Contains(vcf, "TEL;TYPE=VOICE:333")) << vcf;
    EXPECT_TRUE(Contains(report, "\"raw\": \"04180\"")) << report;
    EXPECT_TRUE(Contains(report, "\"area\": \"messages\", \"entry\": \"ME 1\"")) << report;
    EXPECT_TRUE(Contains(report, "1 of its 2 parts missing")) << report;
    EXPECT_TRUE(Contains(r.Err, "note: ")) << r.Err;
}

TEST_F(DataCommands, APartThatFailsIsNamedInTheReportAndTheExitWhileTheOthersAreKept) {
    AddPhone(PhoneMode::P2K);
    // calendar.ics cannot be written: a folder holds its name.
    ASSERT_TRUE(FFiles.ForceDirectories(Local("bk/calendar.ics")));
    const Result r = Run({"backup", "bk"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "calendar failed")) << r.Err;
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
    EXPECT_TRUE(Contains(Text("bk/contacts.vcf"), "BEGIN:VCARD"));
    const std::string report = Text("bk/backup.json");
    EXPECT_TRUE(Contains(report, "{\"part\": \"calendar\", \"reason\": \"cannot write calendar.ics: it is a folder\"}"))
        << report;
    EXPECT_TRUE(Contains(report, "\"contacts\": 13")) << report;
}

// The phone as a program that holds it serves it: its own component and session.
struct HeldComponent {
    std::unique_ptr<TMotoP2KMode> Component;
};
class HeldSession : private HeldComponent, public files::PhoneSession {
public:
    explicit HeldSession(std::unique_ptr<TMotoP2KMode> component)
        : HeldComponent{std::move(component)}, files::PhoneSession(*Component, [] {}) {
        Ready();  // the program opened the phone long before
    }
};

TEST_F(DataCommands, BesideTheProgramThatHoldsThePhoneTheBackupTakesTheFilesAndSaysWhatToDoForTheRest) {
    auto& phone = AddPhone(PhoneMode::P2K);
    phone.Storage().CreateFolder("/a/mobile");
    phone.Storage().Write("/a/mobile/tone.mid", Pattern(700, 2));
    FFindServed = [this] {
        auto served = std::make_unique<tool::ServedPhone>();
        served->Place = "/run/user/1000/korvane/phone";
        served->Files =
            std::make_unique<HeldSession>(std::make_unique<TMotoP2KMode>(FBus, FWindows, FBus, FClock, nullptr));
        served->StillServed = [] { return true; };
        served->PhoneAnswers = [] { return true; };
        return served;
    };
    const Result r = Run({"backup", "bk"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "close Korvane (or korvane-mount), run this command again")) << r.Err;
    EXPECT_EQ(FFiles.Files.at(Local("bk/files/a/mobile/tone.mid")), Pattern(700, 2));
    EXPECT_EQ(FBus.Phone(0).Mode(), PhoneMode::P2K);
    EXPECT_TRUE(ModemCommands().empty());
    const std::string report = Text("bk/backup.json");
    for (const char* part : {"contacts", "messages", "calendar"})
        EXPECT_TRUE(Contains(report, std::string("{\"part\": \"") + part + "\"")) << report;
}

TEST(PhoneTextToTerminal, NothingThePhoneSendsMovesTheTerminal) {
    EXPECT_EQ(tool::PhoneTextToTerminal("Иван\x1b[2J"), "Иван\\033[2J");
    EXPECT_EQ(tool::PhoneTextToTerminal("a\\b\tc\r\n"), "a\\\\b\\tc\\r\\n");
    EXPECT_EQ(tool::PhoneTextToTerminal("\xC2\x9B"
                                        "31m"),
              "\xEF\xBF\xBD"
              "31m");  // C1 CSI
    EXPECT_EQ(tool::PhoneTextToTerminal("\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvane::tooltests
