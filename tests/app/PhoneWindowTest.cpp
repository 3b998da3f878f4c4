// The Phone window on Qt's offscreen platform over a phone-data source that
// answers from memory: it reads once and keeps what it read, its searches
// filter as the user types, an export is the writers' bytes, a cancel keeps
// what was shown, a restore writes nothing unless the user says yes, and the
// backup leaves a part that could not be read as an earlier backup wrote it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Language.h"
#include "app/PhoneDataExport.h"
#include "app/PhoneWindow.h"
#include "app/Texts.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtPhoneWindow.h"

namespace korvane {
namespace {

using namespace phonedata;

ContactEntry Slot(const std::string& memory, int index, const std::string& name, const std::string& number,
                  ContactKind kind = ContactKind::Mobile) {
    ContactEntry e;
    e.Memory = memory;
    e.Index = index;
    e.Name = name;
    e.Number = number;
    e.Kind = kind;
    e.NumberType = number.starts_with('+') ? kNumberInternational : kNumberNational;
    return e;
}

PhoneData Sample() {
    PhoneData data;
    data.Model = "V3";
    data.Imei = "351234567890123";
    data.Entries = {Slot("ME", 1, "Иван Петров", "+79123456789"), Slot("ME", 2, "Иван Петров", "+74951112233"),
                    Slot("ME", 3, "Anna", "+441632960001"), Slot("SM", 1, "Ольга", "89030001122")};
    Message m;
    m.Memory = "IM";
    m.Index = 1;
    m.Address = "+79123456789";
    m.AddressType = kNumberInternational;
    m.Text = "Встречаемся в восемь";
    m.Time = ZonedDateTime{{2026, 12, 30, 19, 5, 0}, 180};
    data.Messages.push_back(m);
    m.Index = 2;
    m.Address = "+441632960001";
    m.Text = "See you";
    m.Time = ZonedDateTime{{2026, 12, 31, 9, 0, 0}, 0};
    data.Messages.push_back(m);
    CalendarEvent e;
    e.Index = 0;
    e.Title = "День рождения";
    e.Timed = false;
    e.Start = {1990, 3, 8, 0, 0, 0};
    e.Repeat = RepeatKind::Yearly;
    data.Events.push_back(e);
    return data;
}

// Answers from memory, a command at a time through the progress handler.
class MemorySource : public IPhoneDataSource {
public:
    bool PhonePresent() override { return Present; }
    DataOutcome Read(PhoneData& into, const DataProgressHandler& progress) override {
        ++Reads;
        Parts.push_back("data");
        DataOutcome outcome;
        for (int command = 1; command <= Commands; ++command) {
            if (!progress({"reading", command, Commands})) {
                outcome.Stopped = true;
                return outcome;
            }
            if (OnCommand) OnCommand(command);
        }
        into = Data;
        outcome.Ok = into.Failed.empty();
        return outcome;
    }
    DataOutcome RestoreContacts(const std::string& vcard, const RestoreQuestion& ask,
                                const DataProgressHandler& progress) override {
        DataOutcome outcome;
        progress({"reading", 1, 1});
        bool replace = false;
        std::vector<std::string> plan = {"ME 4: " + std::to_string(vcard.size()) + " bytes"};
        if (!ask(plan, true, replace)) {
            outcome.Stopped = true;
            return outcome;
        }
        if (replace && !ask(plan, false, replace)) {
            outcome.Stopped = true;
            return outcome;
        }
        Written.push_back(vcard);
        outcome.Ok = true;
        return outcome;
    }
    // The files part: a block at a time, then what FilesOutcome says.
    DataOutcome BackUpFiles(const std::string&, const DataProgressHandler& progress) override {
        Parts.push_back("files");
        for (int block = 1; block <= 3; ++block)
            if (!progress({"files", block, 3})) return {false, true, {}, {}, 0};
        return FilesOutcome;
    }
    DataOutcome FilesOutcome{true, false, {}, {}, 7};
    std::vector<std::string> Parts;
    PhoneData Data = Sample();
    bool Present = true;
    int Commands = 4;
    int Reads = 0;
    std::function<void(int)> OnCommand;
    std::vector<std::string> Written;
};

class PhoneWindowOnQt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "phone_window_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        auto window = std::make_unique<qt::QtPhoneWindow>();
        qtWindow = window.get();
        PhoneWindowServices services{app, source};
        services.Window = std::move(window);
        services.LetMessagesRun = [] { QCoreApplication::processEvents(); };
        services.Now = [] { return LocalDateTime{2027, 1, 4, 12, 0, 0}; };
        services.ExportClock = [] { return ExportTime{1798286400}; };
        services.LoadSettings = [this] { return settings; };
        services.SaveSettings = [this](const PhoneWindowSettings& saved) { settings = saved; };
        logic = std::make_unique<PhoneWindow>(std::move(services));
        qt::PhoneWindowAnswers answers;
        answers.SaveFile = [this](const FileQuestion&) { return nextFile; };
        answers.OpenFile = [this](const FileQuestion&) { return nextFile; };
        answers.Folder = [this](const FileQuestion& q) {
            asked.push_back(q.Start);
            return nextFile;
        };
        answers.Confirm = [this](const std::string& text, const std::string& tick, bool& ticked) {
            asked.push_back(text + (tick.empty() ? "" : " [" + tick + "]"));
            ticked = tickReplace;
            return sayYes;
        };
        qtWindow->SetAnswers(answers);
    }
    // The window's logic saves its settings as it goes: before the fixture's.
    void TearDown() override { logic.reset(); }
    qt::PhoneForm& Form() { return *qtWindow->Form(); }
    int Rows(PhoneTab tab) { return Form().List(tab)->topLevelItemCount(); }
    std::string Cell(PhoneTab tab, int row, int column) {
        return Form().List(tab)->topLevelItem(row)->text(column).toStdString();
    }
    std::string InFolder(const char* name) { return QDir(folder.path()).filePath(name).toStdString(); }
    std::string FileText(const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return "<none>";
        return file.readAll().toStdString();
    }

    qt::QtApplication app;
    MemorySource source;
    qt::QtPhoneWindow* qtWindow = nullptr;
    std::unique_ptr<PhoneWindow> logic;
    PhoneWindowSettings settings;
    QTemporaryDir folder;
    std::optional<std::string> nextFile;
    std::vector<std::string> asked;
    bool sayYes = true;
    bool tickReplace = false;
};

TEST_F(PhoneWindowOnQt, OpensReadsOnceShowsEachTabAndSearchesAsTheUserTypes) {
    // The window turns while the phone is read: a click lands between two commands.
    int turnsWhileReading = 0;
    source.OnCommand = [&](int) { QTimer::singleShot(0, [&] { ++turnsWhileReading; }); };
    logic->Open();
    EXPECT_TRUE(Form().isVisible());
    EXPECT_GE(turnsWhileReading, 3);
    EXPECT_EQ(source.Reads, 1);
    ASSERT_EQ(Rows(PhoneTab::Contacts), 3);
    EXPECT_EQ(Cell(PhoneTab::Contacts, 0, 0), "Иван Петров");
    EXPECT_NE(Cell(PhoneTab::Contacts, 0, 1).find("+74951112233"), std::string::npos);
    EXPECT_EQ(Cell(PhoneTab::Contacts, 2, 3), Tr(texts::kMemorySim));
    ASSERT_EQ(Rows(PhoneTab::Messages), 2);
    EXPECT_EQ(Cell(PhoneTab::Messages, 0, 0).rfind("Anna", 0), 0u);  // the newest conversation first
    ASSERT_EQ(Rows(PhoneTab::Calendar), 1);
    EXPECT_EQ(Cell(PhoneTab::Calendar, 0, 2), "2027-03-08");
    EXPECT_NE(Form().Status()->text().toStdString().find("3"), std::string::npos);

    // Ctrl+F goes to the search of the tab in front; typing filters at once.
    Form().Tabs()->setCurrentIndex(0);
    Form().activateWindow();
    QTest::keyClick(&Form(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Form().Search(PhoneTab::Contacts));
    Form().Search(PhoneTab::Contacts)->insert(QString::fromUtf8("ива"));
    EXPECT_EQ(Rows(PhoneTab::Contacts), 1);
    Form().Search(PhoneTab::Contacts)->setText("96000");
    ASSERT_EQ(Rows(PhoneTab::Contacts), 1);
    EXPECT_EQ(Cell(PhoneTab::Contacts, 0, 0), "Anna");
    Form().Search(PhoneTab::Messages)->setText("ВОСЕМЬ");
    ASSERT_EQ(Rows(PhoneTab::Messages), 1);
    EXPECT_EQ(Form().Messages()->topLevelItemCount(), 1);

    // Enter on a person tells every slot of theirs.
    std::string told;
    qt::PhoneWindowAnswers answers;
    answers.Tell = [&told](const std::string& text) { told = text; };
    qtWindow->SetAnswers(answers);
    Form().Search(PhoneTab::Contacts)->clear();
    QTreeWidget* contacts = Form().List(PhoneTab::Contacts);
    contacts->setFocus();
    contacts->setCurrentItem(contacts->topLevelItem(0));
    QTest::keyClick(contacts, Qt::Key_Return);
    EXPECT_NE(told.find("+74951112233"), std::string::npos) << told;
    EXPECT_NE(told.find("+79123456789"), std::string::npos) << told;

    // Closed and opened again: what was read is kept, the phone is not read again.
    Form().close();
    EXPECT_FALSE(Form().isVisible());
    logic->Open();
    EXPECT_EQ(source.Reads, 1);
    logic->Refresh();
    EXPECT_EQ(source.Reads, 2);
}

TEST_F(PhoneWindowOnQt, ExportsAreTheWritersBytesForTheSelectionOrEverything) {
    logic->Open();
    const ExportTime when{1798286400};
    Form().Tabs()->setCurrentIndex(0);
    nextFile = InFolder("all.vcf");
    logic->Export(false);
    EXPECT_EQ(FileText(*nextFile), ExportBytes(ExportFormat::VCard, source.Data, when));

    Form().List(PhoneTab::Contacts)->setCurrentItem(Form().List(PhoneTab::Contacts)->topLevelItem(1));
    nextFile = InFolder("anna.vcf");
    logic->Export(true);
    PhoneData anna;
    anna.Entries = {source.Data.Entries[2]};
    EXPECT_EQ(FileText(*nextFile), ExportBytes(ExportFormat::VCard, anna, when));

    Form().Tabs()->setCurrentIndex(1);
    nextFile = InFolder("messages.txt");  // the name's ending picks the text export
    logic->Export(false);
    EXPECT_EQ(FileText(*nextFile), ExportBytes(ExportFormat::MessagesText, source.Data, when));
    Form().Tabs()->setCurrentIndex(2);
    nextFile = InFolder("calendar.ics");
    logic->Export(false);
    EXPECT_EQ(FileText(*nextFile), ExportBytes(ExportFormat::ICalendar, source.Data, when));
    EXPECT_EQ(settings.ExportFolder, folder.path().toStdString());

    // A file that cannot be written says why and leaves nothing behind.
    nextFile = InFolder("no-such-folder/calendar.ics");
    logic->Export(false);
    EXPECT_EQ(Form().Status()->text().toStdString().rfind(Tr(texts::kNotWritten), 0), 0u);
    EXPECT_FALSE(QDir(folder.path()).exists("no-such-folder"));
}

TEST_F(PhoneWindowOnQt, ACancelledReadKeepsWhatWasShownAndTheWindowGoesOn) {
    logic->Open();
    ASSERT_EQ(Rows(PhoneTab::Contacts), 3);
    source.Data.Entries.clear();
    source.OnCommand = [&](int command) {
        if (command == 2) QTimer::singleShot(0, [&] { Form().CancelButton()->click(); });
    };
    logic->Refresh();
    EXPECT_EQ(Rows(PhoneTab::Contacts), 3);
    EXPECT_EQ(Form().Status()->text().toStdString(), Tr(texts::kReadStopped));
    EXPECT_FALSE(Form().CancelButton()->isVisible());
    EXPECT_TRUE(Form().RefreshButton()->isEnabled());

    // A second Refresh while one runs is not a second read.
    int nested = 0;
    source.OnCommand = [&](int command) {
        if (command == 1) logic->Refresh(), ++nested;
    };
    logic->Refresh();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(source.Reads, 3);
    EXPECT_EQ(Rows(PhoneTab::Contacts), 0);  // the phone's book is empty now

    // Without a phone nothing is read, and the user is told.
    source.Present = false;
    logic->Refresh();
    EXPECT_EQ(source.Reads, 3);
    EXPECT_EQ(Form().Status()->text().toStdString(), Tr(texts::kNoPhone));

    // A read that took no part (the phone gone before the first) keeps what was shown too.
    source.Present = true;
    source.Data = {};
    for (const char* part : {"contacts", "messages", "calendar"}) source.Data.Failed[part] = "gone";
    logic->Refresh();
    EXPECT_EQ(Rows(PhoneTab::Messages), 2);
    EXPECT_EQ(Form().Status()->text().toStdString().rfind(Tr(texts::kReadFailed), 0), 0u);
}

TEST_F(PhoneWindowOnQt, RestoreWritesOnlyWhatTheUserSaidYesTo) {
    const std::string vcf = InFolder("in.vcf");
    {
        QFile file(QString::fromStdString(vcf));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nTEL:1\r\nEND:VCARD\r\n");
    }
    nextFile = vcf;
    sayYes = false;
    logic->RestoreContacts();
    EXPECT_TRUE(source.Written.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(Tr(texts::kRestoreReplace)), std::string::npos);
    sayYes = true;
    tickReplace = true;
    asked.clear();
    logic->RestoreContacts();
    ASSERT_EQ(source.Written.size(), 1u);
    EXPECT_EQ(asked.size(), 2u);  // asked again once replace was ticked
    EXPECT_EQ(qtWindow->Form()->Status()->text().toStdString(), Tr(texts::kRestoreDone));
}

TEST_F(PhoneWindowOnQt, BackupWritesEachPartReadAndKeepsWhatAnEarlierOneWroteOfAFailedPart) {
    nextFile = folder.path().toStdString();
    logic->Backup();
    for (const char* name : {"contacts.vcf", "messages.xml", "messages.txt", "calendar.ics", "backup.json"})
        EXPECT_NE(FileText(InFolder(name)), "<none>") << name;
    EXPECT_NE(FileText(InFolder("backup.json")).find("351234567890123"), std::string::npos);
    EXPECT_NE(FileText(InFolder("backup.json")).find("\"files\": 7"), std::string::npos);
    EXPECT_EQ(source.Parts, (std::vector<std::string>{"files", "data"}));  // P2K mode first, as the phone came
    EXPECT_EQ(settings.BackupFolder, *nextFile);
    char counts[256];
    std::snprintf(counts, sizeof counts, Tr(texts::kBackupCounts), 7, 4, 2, 1);
    EXPECT_EQ(Form().Status()->text().toStdString(), Tr(texts::kBackupDone) + *nextFile + "." + counts);

    // The calendar fails this time: its earlier file stays as it was.
    const std::string before = FileText(InFolder("calendar.ics"));
    source.Data.Events.clear();
    source.Data.Failed["calendar"] = "+CME ERROR: 100";
    asked.clear();
    logic->Backup();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], *nextFile);  // the folder chooser starts at the one remembered
    EXPECT_EQ(FileText(InFolder("calendar.ics")), before);
    EXPECT_NE(FileText(InFolder("backup.json")).find("+CME ERROR: 100"), std::string::npos);
    EXPECT_EQ(Form().Status()->text().toStdString().rfind(Tr(texts::kBackupFailed), 0), 0u);

    // Files that failed are counted and named; the data is read all the same.
    source.FilesOutcome = {false, false, "not every file of /a was backed up", {"/a/x.jpg: refused"}, 6};
    logic->Backup();
    const std::string report = FileText(InFolder("backup.json"));
    EXPECT_NE(report.find("\"files\": 6"), std::string::npos) << report;
    EXPECT_NE(report.find("not every file of /a was backed up: /a/x.jpg: refused"), std::string::npos) << report;
    EXPECT_NE(Form().Status()->text().toStdString().find("/a/x.jpg: refused"), std::string::npos);

    // A cancel during the files ends the backup there: the data is not read.
    const int reads = source.Reads;
    source.Parts.clear();
    QTimer::singleShot(0, [this] { logic->Cancel(); });
    logic->Backup();
    EXPECT_EQ(source.Parts, std::vector<std::string>{"files"});
    EXPECT_EQ(source.Reads, reads);
    EXPECT_EQ(Form().Status()->text().toStdString(), Tr(texts::kBackupStopped));
}

TEST_F(PhoneWindowOnQt, GeometryIsRememberedAndKeptOnTheScreen) {
    logic->Open();
    Form().resize(500, 350);
    Form().close();
    ASSERT_FALSE(settings.Geometry.empty());
    qt::QtPhoneWindow other;
    other.SetGeometry(settings.Geometry);
    EXPECT_EQ(other.Form()->size(), QSize(500, 350));
    // A saved place larger than the screen is brought back onto it.
    other.Form()->resize(20000, 20000);
    const std::string huge = other.Geometry();
    qt::QtPhoneWindow third;
    third.SetGeometry(huge);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(third.Form()->width(), area.width());
    EXPECT_LE(third.Form()->height(), area.height());
}

}  // namespace
}  // namespace korvane
