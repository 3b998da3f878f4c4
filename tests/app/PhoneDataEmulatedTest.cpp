// The Phone window's reading of the emulated phone through Form1's own
// components: the phone sent to modem mode and back, its mirror following as
// at an unplug and a plug, every entry read, a stop that still brings the
// phone back, a restore that writes only into free slots unless told, and
// the window's contacts export byte for byte the command line's, and the
// window's backup taking the phone's files as the command line's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppWorld.h"
#include "app/Language.h"
#include "app/ModemDataSource.h"
#include "app/PhoneDataExport.h"
#include "app/PhoneWindow.h"
#include "app/Texts.h"
#include "emulator/PhoneData.h"
#include "tests/tools/ToolFixture.h"

namespace korvane {
namespace {

using emu::PhoneMode;

// The Phone window without its toolkit: the folder chooser answers Folder,
// files are written as they are, the status line is kept.
class BareWindow : public IPhoneWindow {
public:
    void SetEvents(PhoneWindowEvents) override {}
    void SetTexts(const PhoneWindowTexts&) override {}
    void Show() override {}
    bool Visible() override { return true; }
    PhoneTab CurrentTab() override { return PhoneTab::Contacts; }
    void SetRows(PhoneTab, const std::vector<PhoneRow>&) override {}
    void SetMessages(const std::vector<PhoneRow>&) override {}
    std::vector<int> Selected(PhoneTab) override { return {}; }
    std::vector<int> SelectedMessages() override { return {}; }
    void SetStatus(const std::string& text) override { Status = text; }
    void SetBusy(bool) override {}
    void SetProgress(int, int, const std::string&) override {}
    std::string Geometry() override { return {}; }
    void SetGeometry(const std::string&) override {}
    std::optional<std::string> AskSaveFile(const FileQuestion&) override { return std::nullopt; }
    std::optional<std::string> AskOpenFile(const FileQuestion&) override { return std::nullopt; }
    std::optional<std::string> AskFolder(const FileQuestion&) override { return Folder; }
    bool Confirm(const std::string&, const std::string&, bool&) override { return false; }
    void Tell(const std::string&) override {}
    bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& why) override {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        why = out ? "" : "cannot write " + path;
        return static_cast<bool>(out);
    }
    bool ReadWholeFile(const std::string&, std::string&, std::string&) override { return false; }
    void CopyToClipboard(const std::string&) override {}

    std::string Folder;
    std::string Status;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PhoneDataOnEmulator : public tooltests::Tool {
protected:
    void SetUp() override {
        world.Start();
        phone = &world.Plug(emu::MakeMemoryStorage(), PhoneMode::P2K);
        Settle();
        ASSERT_TRUE(world.Main->MotoP2KMode1->DeviceList().First());
        source = std::make_unique<ModemDataSource>(*world.Main, *world.Services);
    }
    // Lets time pass on the world's clock with the loop turning, so the phone comes and goes.
    void Settle(int ms = 3000) {
        for (int t = 0; t < ms; t += 50) {
            world.Clock.AdvanceMs(50);
            world.Bus.Tick();
            world.Process();
        }
    }
    DataProgressHandler Told(std::vector<std::string>& steps, int stopAfter = -1) {
        return [&steps, stopAfter](const DataProgress& p) {
            steps.push_back(p.What);
            return stopAfter < 0 || static_cast<int>(steps.size()) < stopAfter;
        };
    }

    testing::AppWorld world;
    emu::EmulatedPhone* phone = nullptr;
    std::unique_ptr<ModemDataSource> source;
};

TEST_F(PhoneDataOnEmulator, APhoneInP2KModeIsReadWholeInModemModeAndComesBackMirrored) {
    std::vector<std::string> steps;
    PhoneData data;
    const DataOutcome outcome = source->Read(data, Told(steps));
    ASSERT_TRUE(outcome.Ok) << outcome.Error;
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    EXPECT_FALSE(phone->DatebookLocked());
    const emu::PhoneData held = phone->ModemData();
    EXPECT_EQ(data.Entries.size(), held.PhoneMemory.Slots.size() + held.Sim.Slots.size());
    EXPECT_EQ(data.Messages.size(), held.Sources.size());  // the long one joined
    EXPECT_EQ(data.Events.size(), held.Calendar.Events.size());
    EXPECT_EQ(data.Imei, held.Identity.Imei);
    EXPECT_TRUE(
        std::any_of(data.Entries.begin(), data.Entries.end(), [](const auto& e) { return e.Name == "Иван Петров"; }));
    // The user heard each step of the way there and back.
    for (const char* step : {texts::kToModem, texts::kReadingContacts, texts::kToP2K, texts::kBackInP2K})
        EXPECT_NE(std::find(steps.begin(), steps.end(), Tr(step)), steps.end()) << step;
    // The mirror went as at an unplug and stands again as at a plug; the poll runs again.
    EXPECT_TRUE(world.Main->MotoP2KMode1->DeviceList().First());
    EXPECT_FALSE(world.Main->Building());
    EXPECT_TRUE(std::filesystem::exists(world.Host("drives/a")));
    const auto balloons = world.App.Tray->Balloons;
    EXPECT_GE(std::count_if(balloons.begin(), balloons.end(),
                            [](const auto& b) { return b.Text == Tr(texts::kPhoneRemoved); }),
              1);
}

TEST_F(PhoneDataOnEmulator, AStopBetweenThePartsStillBringsThePhoneBackAndUnlocksNothingLeftLocked) {
    std::vector<std::string> steps;
    PhoneData data;
    const DataOutcome outcome = source->Read(data, Told(steps, 3));
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(data.Events.empty());
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    EXPECT_FALSE(phone->DatebookLocked());
    EXPECT_EQ(steps.back(), Tr(texts::kBackInP2K));
}

TEST_F(PhoneDataOnEmulator, AStopWhileTheDatebookIsReadEndsItThereAndUnlocksIt) {
    std::vector<std::string> steps;
    PhoneData data;
    const DataOutcome outcome = source->Read(data, [&](const DataProgress& p) {
        steps.push_back(p.What);
        return !(p.What == Tr(texts::kReadingCalendar) && phone->DatebookLocked());
    });
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_FALSE(phone->DatebookLocked());
    const auto& lines = phone->ModemLines();
    ASSERT_FALSE(lines.empty());
    const auto unlock = std::find(lines.rbegin(), lines.rend(), "AT+MDBL=0");
    ASSERT_NE(unlock, lines.rend());
    // Nothing of the datebook was asked for after the unlock.
    EXPECT_TRUE(std::none_of(lines.rbegin(), unlock, [](const std::string& l) { return l.rfind("AT+MDBR", 0) == 0; }));
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
}

TEST_F(PhoneDataOnEmulator, AnUnplugInTheMiddleOfTheReadIsSaidAndThePollTakesThePhoneBackAtTheNextPlug) {
    std::vector<std::string> steps;
    PhoneData data;
    const DataOutcome outcome = source->Read(data, [&](const DataProgress& p) {
        steps.push_back(p.What);
        if (p.What == Tr(texts::kReadingMessages) && phone->Mode() != PhoneMode::Unplugged) phone->Unplug();
        return true;
    });
    EXPECT_FALSE(outcome.Ok);
    EXPECT_FALSE(outcome.Error.empty());
    EXPECT_TRUE(data.Failed.count("messages"));
    EXPECT_FALSE(data.Entries.empty());  // what was read before the unplug is kept
    // Plugged in again as a modem: the program's own poll, going again, sends it to P2K mode and mirrors it.
    auto* poll = static_cast<testing::FakeTimer*>(world.Main->Timer1.get());
    EXPECT_TRUE(poll->Enabled);
    phone->Plug(PhoneMode::Modem);
    Settle(500);
    poll->Tick();
    Settle(6000);
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    EXPECT_TRUE(world.Main->MotoP2KMode1->DeviceList().First());
}

TEST_F(PhoneDataOnEmulator, TheWindowsExportsAreTheCommandLinesByteForByte) {
    PhoneData data;
    std::vector<std::string> steps;
    ASSERT_TRUE(source->Read(data, Told(steps)).Ok);
    // korvane-p2k's backup makes all four from one read of the same phone (its
    // messages named from the phonebook, as the window names them).
    AddPhone(PhoneMode::P2K);
    const emu::PhoneData unread = FBus.Phone(0).ModemData();
    const tooltests::Result cli = Run({"backup", "bk"});
    ASSERT_EQ(cli.Status, 0) << cli.Err;
    // ... and its messages export the same two files, senders named alike,
    // from the phone as it was (a read marks its unread messages read).
    for (const char* file : {"m.xml", "m.txt"}) {
        FBus.Phone(0).SetPhoneData(unread);
        const tooltests::Result exported = Run({"messages", "export", file});
        ASSERT_EQ(exported.Status, 0) << exported.Err;
    }
    const auto after = ExportTimeNow().UtcSeconds;
    struct Case {
        const char* File;
        ExportFormat Format;
    } cases[] = {
        {"bk/contacts.vcf", ExportFormat::VCard},
        {"bk/messages.xml", ExportFormat::MessagesXml},
        {"bk/messages.txt", ExportFormat::MessagesText},
        {"bk/calendar.ics", ExportFormat::ICalendar},
        {"m.xml", ExportFormat::MessagesXml},
        {"m.txt", ExportFormat::MessagesText},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(FFiles.Files.count(Local(c.File))) << c.File;
        const auto& file = FFiles.Files.at(Local(c.File));
        const std::string written(file.begin(), file.end());
        // Each stamps the moment of its export: a second of the last few.
        bool same = false;
        for (std::int64_t second = after; second >= after - 4 && !same; --second)
            same = ExportBytes(c.Format, data, {second}) == written;
        EXPECT_TRUE(same) << c.File << "\n--- window\n"
                          << ExportBytes(c.Format, data, {after}) << "\n--- cli\n"
                          << written;
    }
}

TEST_F(PhoneDataOnEmulator, RestoreWritesIntoFreeSlotsAndOverAnEntryOnlyWhenTheUserTicksReplace) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Новый;;;\r\nFN:Новый\r\nTEL;TYPE=CELL:+79990001122\r\nEND:VCARD\r\n";
    std::vector<std::string> steps, plans;
    // Asked, and the user says no: nothing is written.
    const auto before = phone->ModemData().PhoneMemory.Slots.size();
    DataOutcome no = source->RestoreContacts(
        card,
        [&](const std::vector<std::string>& plan, bool, bool&) {
            plans.insert(plans.end(), plan.begin(), plan.end());
            return false;
        },
        Told(steps));
    EXPECT_FALSE(no.Ok);
    ASSERT_FALSE(plans.empty());
    EXPECT_NE(plans[0].find("Новый"), std::string::npos);
    EXPECT_EQ(phone->ModemData().PhoneMemory.Slots.size(), before);
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    // Yes: the card lands in a free slot, and the phone is back in P2K mode.
    DataOutcome yes = source->RestoreContacts(
        card, [&](const std::vector<std::string>&, bool, bool&) { return true; }, Told(steps));
    ASSERT_TRUE(yes.Ok) << yes.Error;
    const auto slots = phone->ModemData().PhoneMemory.Slots;
    EXPECT_EQ(slots.size(), before + 1);
    EXPECT_TRUE(std::any_of(slots.begin(), slots.end(), [](const auto& s) { return s.second.Name == "Новый"; }));
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    // A malformed file is refused before the phone is touched.
    const std::size_t switches = steps.size();
    DataOutcome bad = source->RestoreContacts(
        "BEGIN:VCARD\r\nFN:half", [&](const std::vector<std::string>&, bool, bool&) { return true; }, Told(steps));
    EXPECT_FALSE(bad.Ok);
    EXPECT_FALSE(bad.Error.empty());
    EXPECT_EQ(steps.size(), switches);
}

// An entry the phone has no slot for is not written, and the restore says so:
// it is no success, and when nothing could be written, no cancel either.
TEST_F(PhoneDataOnEmulator, ARestoreThatLeavesEntriesWithoutASlotFails) {
    phone->SetPhoneData(
        emu::ParsePhoneData("book ME size=2 number=32 name=24 email=48\n"
                            "contact ME 1 name=\"Иван\" kind=mobile number=\"+79161234567\"\n",
                            "full-data.txt"));
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Нина\r\nTEL;TYPE=CELL:+79990001122\r\n"
        "TEL;TYPE=HOME:+74950001122\r\nEND:VCARD\r\n";
    std::vector<std::string> steps, plans;
    const auto yes = [&plans](const std::vector<std::string>& plan, bool, bool&) {
        plans = plan;
        return true;
    };
    const DataOutcome some = source->RestoreContacts(card, yes, Told(steps));
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].find(Tr(texts::kRestoreFailed)), std::string::npos) << plans[0];  // the one written
    EXPECT_EQ(plans[1].rfind(Tr(texts::kRestoreFailed), 0), 0u) << plans[1];
    EXPECT_FALSE(some.Ok);
    EXPECT_FALSE(some.Stopped);
    EXPECT_NE(some.Error.find("no free slot"), std::string::npos) << some.Error;
    EXPECT_EQ(phone->ModemData().PhoneMemory.Slots.size(), 2u);

    const DataOutcome none = source->RestoreContacts(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Олег\r\nTEL:+79990003344\r\nEND:VCARD\r\n", yes, Told(steps));
    EXPECT_FALSE(none.Ok);
    EXPECT_FALSE(none.Stopped);
    EXPECT_NE(none.Error.find("no free slot"), std::string::npos) << none.Error;
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
}

// The window's backup: the phone's files first, in P2K mode, into
// files/<volume> as korvane-p2k backup lays them out, then the data; a
// second backup fetches no file again. Progress shows in the copy window.
TEST_F(PhoneDataOnEmulator, TheWindowsBackupTakesThePhonesFilesAndASecondOneFetchesNoneAgain) {
    ASSERT_TRUE(phone->Storage().CreateFolder("/a/mobile"));
    ASSERT_TRUE(phone->Storage().CreateFolder("/a/mobile/picture"));
    const std::vector<std::uint8_t> sun(3000, 's');
    ASSERT_TRUE(phone->Storage().Write("/a/mobile/picture/sun.jpg", sun));
    ASSERT_TRUE(phone->Storage().Write("/c/tone.mid", std::vector<std::uint8_t>(700, 't')));
    auto window = std::make_unique<BareWindow>();
    BareWindow& shown = *window;
    shown.Folder = world.Host("bk");
    std::filesystem::create_directories(shown.Folder);
    PhoneWindowServices services{world.App, *source};
    services.Window = std::move(window);
    services.LetMessagesRun = [this] { world.Process(); };
    services.CopyWindow = world.App.CopyWindow;
    PhoneWindow logic(std::move(services));

    logic.Backup();
    EXPECT_EQ(ReadAll(world.Host("bk/files/a/mobile/picture/sun.jpg")), std::string(3000, 's'));
    EXPECT_EQ(ReadAll(world.Host("bk/files/c/tone.mid")), std::string(700, 't'));
    const std::string report = ReadAll(world.Host("bk/backup.json"));
    EXPECT_NE(report.find("\"files\": 2"), std::string::npos) << report;
    EXPECT_NE(report.find("\"failed\": []"), std::string::npos) << report;
    EXPECT_NE(ReadAll(world.Host("bk/contacts.vcf")).find("Иван Петров"), std::string::npos);
    EXPECT_EQ(shown.Status.rfind(Tr(texts::kBackupDone), 0), 0u) << shown.Status;
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);
    ASSERT_TRUE(world.App.CopyWindow);
    EXPECT_FALSE(world.App.CopyWindow->Visible());

    const int opens = phone->FsacRequests(emu::kFsacOpen);
    logic.Backup();
    EXPECT_EQ(phone->FsacRequests(emu::kFsacOpen), opens);
    EXPECT_NE(ReadAll(world.Host("bk/backup.json")).find("\"files\": 2"), std::string::npos);
}

// A phone that goes during the files part cannot be read for its data: the
// contacts, messages and calendar of an earlier backup stay as they were.
TEST_F(PhoneDataOnEmulator, APhoneGoneBeforeItsDataIsReadLeavesTheEarlierBackupOfTheData) {
    ASSERT_TRUE(phone->Storage().Write("/a/one.bin", std::vector<std::uint8_t>(2000, '1')));
    auto window = std::make_unique<BareWindow>();
    BareWindow& shown = *window;
    shown.Folder = world.Host("bk");
    std::filesystem::create_directories(shown.Folder);
    bool unplugAtAFile = false;
    PhoneWindowServices services{world.App, *source};
    services.Window = std::move(window);
    services.LetMessagesRun = [&] {
        if (unplugAtAFile && phone->Mode() == PhoneMode::P2K && phone->FsacRequests(emu::kFsacOpen) > 0)
            phone->Unplug();
        world.Process();
    };
    PhoneWindow logic(std::move(services));
    logic.Backup();
    ASSERT_EQ(shown.Status.rfind(Tr(texts::kBackupDone), 0), 0u) << shown.Status;
    const std::string vcf = ReadAll(world.Host("bk/contacts.vcf"));
    const std::string xml = ReadAll(world.Host("bk/messages.xml"));
    const std::string ics = ReadAll(world.Host("bk/calendar.ics"));
    ASSERT_NE(vcf.find("Иван Петров"), std::string::npos);

    ASSERT_TRUE(phone->Storage().Write("/a/two.bin", std::vector<std::uint8_t>(2000, '2')));
    unplugAtAFile = true;
    logic.Backup();
    EXPECT_EQ(phone->Mode(), PhoneMode::Unplugged);
    EXPECT_EQ(shown.Status.rfind(Tr(texts::kBackupFailed), 0), 0u) << shown.Status;
    EXPECT_EQ(ReadAll(world.Host("bk/contacts.vcf")), vcf);
    EXPECT_EQ(ReadAll(world.Host("bk/messages.xml")), xml);
    EXPECT_EQ(ReadAll(world.Host("bk/calendar.ics")), ics);
    const std::string report = ReadAll(world.Host("bk/backup.json"));
    for (const char* part : {"\"contacts\"", "\"messages\"", "\"calendar\""})
        EXPECT_NE(report.find(std::string("{\"part\": ") + part), std::string::npos) << part << "\n" << report;
}

// The backup takes its turn with the phone per file: a holder that has the
// phone when it starts is waited for with the loop turning, and between two
// files the phone is free for the mirror's uploads and the served files.
TEST_F(PhoneDataOnEmulator, TheFilesOfABackupTakeTheirTurnWithThePhoneFileByFile) {
    ASSERT_TRUE(phone->Storage().Write("/a/one.bin", std::vector<std::uint8_t>(2000, '1')));
    ASSERT_TRUE(phone->Storage().Write("/a/two.bin", std::vector<std::uint8_t>(2000, '2')));
    std::filesystem::create_directories(world.Host("bk"));
    files::PhoneLease& lease = world.Main->PhoneFiles()->Lease();
    int other = 0;
    auto held = std::make_optional(*lease.Take(&other, files::PhoneLease::Purpose::Read));
    int waits = 0;
    bool freeBetween = false;
    const DataOutcome files = source->BackUpFiles(world.Host("bk"), [&](const DataProgress& p) {
        if (held && ++waits == 3) held.reset();
        if (!held && p.Done > 0 && !lease.Held()) freeBetween = true;
        return true;
    });
    EXPECT_TRUE(files.Ok) << files.Error;
    EXPECT_GE(waits, 3);
    EXPECT_TRUE(freeBetween);
    EXPECT_EQ(ReadAll(world.Host("bk/files/a/two.bin")), std::string(2000, '2'));
}

// A stop or an unplug in the middle of a file leaves nothing of it.
TEST_F(PhoneDataOnEmulator, AStopOrAnUnplugDuringTheFilesOfABackupLeavesNoPartOfAFile) {
    ASSERT_TRUE(phone->Storage().Write("/a/big.bin", std::vector<std::uint8_t>(5000, 'b')));
    std::filesystem::create_directories(world.Host("bk"));
    std::vector<std::string> steps;
    int blocks = 0;
    const DataOutcome files = source->BackUpFiles(world.Host("bk"), [&](const DataProgress& p) {
        steps.push_back(p.What);
        return p.Done == 0 || ++blocks < 2;
    });
    EXPECT_TRUE(files.Stopped);
    EXPECT_FALSE(std::filesystem::exists(world.Host("bk/files/a/big.bin")));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.Host("bk")))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    EXPECT_NE(std::find_if(steps.begin(), steps.end(),
                           [](const std::string& what) { return what.rfind(Tr(texts::kBackingUpFiles), 0) == 0; }),
              steps.end());
    EXPECT_EQ(phone->Mode(), PhoneMode::P2K);

    // An unplug in the middle of the file ends the files part as failed, with
    // nothing of the file left, and the mirror goes as at any unplug.
    blocks = 0;
    const DataOutcome unplugged = source->BackUpFiles(world.Host("bk"), [&](const DataProgress& p) {
        if (p.Done > 0 && ++blocks == 2) phone->Unplug();
        return true;
    });
    EXPECT_FALSE(unplugged.Ok);
    EXPECT_FALSE(unplugged.Stopped);
    EXPECT_NE(unplugged.Error.find("/a"), std::string::npos) << unplugged.Error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.Host("bk")))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    Settle(500);
    EXPECT_FALSE(world.Main->PhoneFiles());
}

}  // namespace
}  // namespace korvane
