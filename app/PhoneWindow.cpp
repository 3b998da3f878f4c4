#include "app/PhoneWindow.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/Language.h"
#include "app/Texts.h"
#include "phonedata/BackupReport.h"

namespace korvane {

namespace {

using phonedata::CalendarEvent;
using phonedata::ContactEntry;
using phonedata::ContactKind;
using phonedata::Message;
using phonedata::MessageState;
using phonedata::RepeatKind;

constexpr int kBalloonSeconds = 10;

// Whether a read took none of the parts (the phone gone before the first).
bool NothingRead(const PhoneData& read) {
    return read.Failed.count("contacts") && read.Failed.count("messages") && read.Failed.count("calendar");
}

std::string T(const char* text) {
    return Tr(text);
}

std::string KindText(const ContactEntry& entry) {
    switch (entry.Kind) {
        case ContactKind::Work:
            return T(texts::kKindWork);
        case ContactKind::Home:
            return T(texts::kKindHome);
        case ContactKind::Main:
            return T(texts::kKindMain);
        case ContactKind::Mobile:
            return T(texts::kKindMobile);
        case ContactKind::Fax:
            return T(texts::kKindFax);
        case ContactKind::Pager:
            return T(texts::kKindPager);
        case ContactKind::MailingList:
            return T(texts::kKindMailingList);
        case ContactKind::SecondMobile:
            return T(texts::kKindMobile) + " 2";
        case ContactKind::Email:
        case ContactKind::SecondEmail:
        case ContactKind::General:
            break;
    }
    return T(texts::kKindGeneral);
}

std::string MemoryText(const std::string& memory) {
    if (memory == "ME") return T(texts::kMemoryPhone);
    if (memory == "SM") return T(texts::kMemorySim);
    return memory;
}

std::string StateText(const Message& message) {
    switch (message.State) {
        case MessageState::ReceivedUnread:
            return T(texts::kStateUnread);
        case MessageState::ReceivedRead:
            return T(texts::kStateRead);
        case MessageState::StoredUnsent:
            return T(texts::kStateUnsent);
        case MessageState::StoredSent:
            return T(texts::kStateSent);
    }
    return {};
}

std::string RepeatText(RepeatKind repeat) {
    switch (repeat) {
        case RepeatKind::None:
            return T(texts::kRepeatNone);
        case RepeatKind::Daily:
            return T(texts::kRepeatDaily);
        case RepeatKind::Weekly:
            return T(texts::kRepeatWeekly);
        case RepeatKind::MonthlyOnDate:
            return T(texts::kRepeatMonthlyDate);
        case RepeatKind::MonthlyOnWeekday:
            return T(texts::kRepeatMonthlyWeekday);
        case RepeatKind::Yearly:
            return T(texts::kRepeatYearly);
    }
    return {};
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

// Line breaks and other control characters the phone sent are shown as
// spaces in a one-line cell.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

std::string NumberWithKind(const ContactEntry& entry) {
    return OneLine(entry.Number) + " (" + KindText(entry) + ")";
}

std::string MessageText(const Message& message) {
    std::string text = message.Text;
    if (message.Parts && !message.Parts->Missing.empty()) {
        std::vector<std::string> missing;
        for (int part : message.Parts->Missing) missing.push_back(std::to_string(part));
        text += " [" + T(texts::kPartsMissing) + Joined(missing, ", ") + "]";
    }
    return OneLine(text);
}

std::string WithName(const Conversation& c) {
    return OneLine(c.ContactName.empty() ? c.Address : c.ContactName);
}

}  // namespace

PhoneWindow::PhoneWindow(PhoneWindowServices services) : FServices(std::move(services)) {
    if (FServices.LoadSettings) FSettings = FServices.LoadSettings();
}

PhoneWindow::~PhoneWindow() {
    *FAlive = false;
    if (FWindow && FWindow->Visible()) Remember(true);
}

void PhoneWindow::AddTrayEntries(ITrayIcon& tray) {
    tray.AddMenuEntry(T(texts::kPhoneMenu), [this] { Open(); });
    tray.AddMenuEntry(T(texts::kBackupMenu), [this] { Backup(); });
}

IPhoneWindow& PhoneWindow::EnsureWindow() {
    if (FWindow) return *FWindow;
    FWindow = FServices.Window ? std::move(FServices.Window) : FServices.App.CreatePhoneWindow();
    PhoneWindowTexts& words = FWords;
    words.Caption = T(texts::kPhoneCaption);
    words.Tabs[0] = T(texts::kTabContacts);
    words.Tabs[1] = T(texts::kTabMessages);
    words.Tabs[2] = T(texts::kTabCalendar);
    words.Columns[0] = {T(texts::kColName), T(texts::kColNumbers), T(texts::kColEmail), T(texts::kColMemory)};
    words.Columns[1] = {T(texts::kColWith), T(texts::kColCount), T(texts::kColLast)};
    words.Columns[2] = {T(texts::kColStart),    T(texts::kColEvent),  T(texts::kColNext),
                        T(texts::kColDuration), T(texts::kColRepeat), T(texts::kColAlarm)};
    words.MessageColumns = {T(texts::kColPhoneTime), T(texts::kColComputerTime), T(texts::kColState),
                            T(texts::kColText)};
    words.SearchHint = T(texts::kSearchHint);
    words.Refresh = T(texts::kRefresh);
    words.Cancel = T(texts::kCancel);
    words.ExportSelection = T(texts::kExportSelection);
    words.ExportAll = T(texts::kExportAll);
    words.Backup = T(texts::kBackupButton);
    words.Restore = T(texts::kRestoreContacts);
    words.Copy = T(texts::kCopy);
    words.Close = T(texts::kClose);
    FWindow->SetTexts(words);
    PhoneWindowEvents events;
    events.OnRefresh = [this] { Refresh(); };
    events.OnCancel = [this] { Cancel(); };
    events.OnExport = [this](bool selectionOnly) { Export(selectionOnly); };
    events.OnBackup = [this] { Backup(); };
    events.OnRestore = [this] { RestoreContacts(); };
    events.OnCopy = [this] { Copy(); };
    events.OnSearch = [this](PhoneTab tab, const std::string& typed) { Search(tab, typed); };
    events.OnConversationChosen = [this](int id) { ChooseConversation(id); };
    events.OnOpen = [this](PhoneTab tab, int id) { OpenRow(tab, id); };
    events.OnClosed = [this] { Closed(); };
    FWindow->SetEvents(std::move(events));
    if (!FSettings.Geometry.empty()) FWindow->SetGeometry(FSettings.Geometry);
    ShowRows();
    FWindow->SetStatus(FStatus);
    return *FWindow;
}

void PhoneWindow::Open() {
    IPhoneWindow& window = EnsureWindow();
    window.Show();
    if (!FHaveData && !FReading) Refresh();
}

void PhoneWindow::SetStatus(const std::string& text) {
    FStatus = text;
    if (FWindow) FWindow->SetStatus(text);
}

bool PhoneWindow::CanUsePhone() {
    if (FServices.PhoneBusy && FServices.PhoneBusy()) {
        SetStatus(T(texts::kPhoneBusy));
        return false;
    }
    if (!FServices.Source.PhonePresent()) {
        SetStatus(T(texts::kNoPhone));
        return false;
    }
    return true;
}

bool PhoneWindow::Progress(const DataProgress& progress) {
    const auto alive = FAlive;
    if (FWindow) {
        FWindow->SetProgress(progress.Done, progress.Total, progress.What);
        FWindow->SetStatus(progress.What);
    }
    if (FServices.LetMessagesRun) FServices.LetMessagesRun();
    return *alive && !FCancelAsked;
}

void PhoneWindow::Refresh() {
    if (FReading || FInBackup) return;
    EnsureWindow();
    if (!CanUsePhone()) return;
    FReading = true;
    FCancelAsked = false;
    const auto alive = FAlive;
    FWindow->SetBusy(true);
    SetStatus(T(texts::kReading));
    PhoneData read;
    const DataOutcome outcome =
        FServices.Source.Read(read, [this](const DataProgress& progress) { return Progress(progress); });
    if (!*alive) return;
    FReading = false;
    FWindow->SetBusy(false);
    if (outcome.Stopped) {
        // A read cut short shows nothing of its own: what was read before stays.
        SetStatus(T(FHaveData ? texts::kReadStopped : texts::kReadStoppedEmpty));
        return;
    }
    // A read that failed part way shows what it did read, with why; one
    // that took no part leaves what was shown.
    if (!FHaveData || !NothingRead(read)) Keep(std::move(read));
    std::string status = T(texts::kReadDone) + std::to_string(FContacts.size()) + T(texts::kReadMessages) +
                         std::to_string(FData.Messages.size()) + T(texts::kReadEvents) +
                         std::to_string(FData.Events.size());
    if (!FData.Notes.empty()) status += T(texts::kReadNotes) + std::to_string(FData.Notes.size());
    if (!outcome.Ok) status = T(texts::kReadFailed) + outcome.Error;
    SetStatus(status);
}

void PhoneWindow::Cancel() {
    if (FReading || FInBackup) FCancelAsked = true;
}

void PhoneWindow::Search(PhoneTab tab, const std::string& typed) {
    FQueries[static_cast<int>(tab)] = SearchQuery(typed);
    ShowRows();
}

void PhoneWindow::ShowRows() {
    FShown[0] = FilterContacts(FContacts, FQueries[0]);
    FShown[1] = FilterConversations(FConversations, FQueries[1]);
    FShown[2] = FilterCalendar(FCalendar, FQueries[2]);
    if (!FWindow) return;
    FWindow->SetRows(PhoneTab::Contacts, ContactTableRows());
    FWindow->SetRows(PhoneTab::Messages, ConversationTableRows());
    FWindow->SetRows(PhoneTab::Calendar, CalendarTableRows());
    // The conversation shown stays while it is among the ones found.
    const bool stillShown = FConversation >= 0 && std::find(FShown[1].begin(), FShown[1].end(),
                                                            static_cast<std::size_t>(FConversation)) != FShown[1].end();
    if (!stillShown) FConversation = FShown[1].empty() ? -1 : static_cast<int>(FShown[1].front());
    FWindow->SetMessages(MessageTableRows(FConversation));
}

void PhoneWindow::OpenRow(PhoneTab tab, int id) {
    if (tab == PhoneTab::Messages) return ChooseConversation(id);
    if (id < 0 || !FWindow) return;
    // A person's or an event's every field, one a line, in a box the keyboard closes.
    std::vector<std::string> lines;
    if (tab == PhoneTab::Contacts && id < static_cast<int>(FContacts.size())) {
        const auto& person = FContacts[static_cast<std::size_t>(id)].Person;
        lines.push_back(OneLine(person.Name) + " (" + MemoryText(person.Memory) + ")");
        for (const auto& entry : person.Entries)
            lines.push_back(std::to_string(entry.Index) + ": " +
                            (phonedata::IsEmailKind(entry.Kind) ? OneLine(entry.Number) : NumberWithKind(entry)));
    } else if (tab == PhoneTab::Calendar && id < static_cast<int>(FCalendar.size())) {
        const auto rows = CalendarTableRows();
        const auto row = std::find_if(rows.begin(), rows.end(), [id](const PhoneRow& r) { return r.Id == id; });
        if (row == rows.end()) return;
        for (std::size_t c = 0; c < row->Cells.size() && c < FWords.Columns[2].size(); ++c)
            if (!row->Cells[c].empty()) lines.push_back(FWords.Columns[2][c] + ": " + row->Cells[c]);
    }
    if (!lines.empty()) FWindow->Tell(Joined(lines, "\n"));
}

void PhoneWindow::ChooseConversation(int id) {
    FConversation = id >= 0 && id < static_cast<int>(FConversations.size()) ? id : -1;
    if (FWindow) FWindow->SetMessages(MessageTableRows(FConversation));
}

std::vector<PhoneRow> PhoneWindow::ContactTableRows() const {
    std::vector<PhoneRow> rows;
    for (std::size_t i : FShown[0]) {
        const ContactRow& row = FContacts[i];
        std::vector<std::string> numbers, emails;
        for (const auto* entry : row.Numbers()) numbers.push_back(NumberWithKind(*entry));
        for (const auto* entry : row.Emails()) emails.push_back(OneLine(entry->Number));
        rows.push_back(
            {static_cast<int>(i),
             {OneLine(row.Person.Name), Joined(numbers, ", "), Joined(emails, ", "), MemoryText(row.Person.Memory)}});
    }
    return rows;
}

std::vector<PhoneRow> PhoneWindow::ConversationTableRows() const {
    std::vector<PhoneRow> rows;
    for (std::size_t i : FShown[1]) {
        const Conversation& c = FConversations[i];
        std::string with = WithName(c);
        if (!c.ContactName.empty()) with += " (" + OneLine(c.Address) + ")";
        rows.push_back(
            {static_cast<int>(i), {with, std::to_string(c.Messages.size()), c.Newest ? PhoneTimeText(*c.Newest) : ""}});
    }
    return rows;
}

std::vector<PhoneRow> PhoneWindow::MessageTableRows(int conversation) const {
    std::vector<PhoneRow> rows;
    if (conversation < 0 || conversation >= static_cast<int>(FConversations.size())) return rows;
    const auto& messages = FConversations[static_cast<std::size_t>(conversation)].Messages;
    const SearchQuery& query = FQueries[1];
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        // A search over the texts shows the messages it found.
        if (!query.Empty() && !MessageMatches(m, query)) {
            const auto& c = FConversations[static_cast<std::size_t>(conversation)];
            if (!query.MatchesNumber(c.Address) && !query.MatchesText(c.ContactName)) continue;
        }
        const std::string direction =
            T(m.Direction == phonedata::MessageDirection::Received ? texts::kReceived : texts::kSentDirection);
        rows.push_back(
            {static_cast<int>(i),
             {m.Time ? PhoneTimeText(*m.Time) : "", m.Time ? ComputerTimeText(*m.Time, FServices.LocalTime) : "",
              direction + ", " + StateText(m), MessageText(m)}});
    }
    return rows;
}

std::vector<PhoneRow> PhoneWindow::CalendarTableRows() const {
    std::vector<PhoneRow> rows;
    for (std::size_t i : FShown[2]) {
        const CalendarEvent& e = FCalendar[i].Event;
        const std::string start = e.Timed ? DateTimeText(e.Start) : DateTimeText(e.Start, false);
        const std::string duration =
            e.Timed ? std::to_string(e.DurationMinutes) + T(texts::kMinutes) : T(texts::kAllDay);
        const auto& next = FCalendar[i].Next;
        rows.push_back({static_cast<int>(i),
                        {start, OneLine(e.Title), next ? DateTimeText(*next, e.Timed) : "", duration,
                         RepeatText(e.Repeat), e.Alarm ? DateTimeText(*e.Alarm) : ""}});
    }
    return rows;
}

std::optional<PhoneData> PhoneWindow::ExportedData(PhoneTab tab, bool selectionOnly) {
    PhoneData data;
    data.Notes = FData.Notes;
    if (!selectionOnly) {
        data = FData;
        return data;
    }
    if (!FWindow) return std::nullopt;
    const auto selected = FWindow->Selected(tab);
    switch (tab) {
        case PhoneTab::Contacts:
            for (int id : selected)
                for (const auto& entry : FContacts.at(static_cast<std::size_t>(id)).Person.Entries)
                    data.Entries.push_back(entry);
            break;
        case PhoneTab::Messages: {
            // The whole book names the numbers of the messages chosen.
            data.Entries = FData.Entries;
            const auto messages = FWindow->SelectedMessages();
            if (!messages.empty() && FConversation >= 0) {
                const auto& c = FConversations[static_cast<std::size_t>(FConversation)];
                for (int id : messages) data.Messages.push_back(c.Messages.at(static_cast<std::size_t>(id)));
            } else {
                for (int id : selected)
                    for (const auto& m : FConversations.at(static_cast<std::size_t>(id)).Messages)
                        data.Messages.push_back(m);
            }
            break;
        }
        case PhoneTab::Calendar:
            for (int id : selected) data.Events.push_back(FCalendar.at(static_cast<std::size_t>(id)).Event);
            break;
    }
    const bool none = tab == PhoneTab::Contacts   ? data.Entries.empty()
                      : tab == PhoneTab::Messages ? data.Messages.empty()
                                                  : data.Events.empty();
    if (none) return std::nullopt;
    return data;
}

void PhoneWindow::Export(bool selectionOnly) {
    IPhoneWindow& window = EnsureWindow();
    const PhoneTab tab = window.CurrentTab();
    const auto data = ExportedData(tab, selectionOnly);
    if (!data) {
        SetStatus(T(texts::kNothingSelected));
        return;
    }
    FileQuestion question;
    std::string name;
    switch (tab) {
        case PhoneTab::Contacts:
            question.Title = T(texts::kExportContactsTitle);
            question.Filters = {T(texts::kFilterVcard)};
            name = "contacts.vcf";
            break;
        case PhoneTab::Messages:
            question.Title = T(texts::kExportMessagesTitle);
            question.Filters = {T(texts::kFilterMessagesXml), T(texts::kFilterText)};
            name = "messages.xml";
            break;
        case PhoneTab::Calendar:
            question.Title = T(texts::kExportCalendarTitle);
            question.Filters = {T(texts::kFilterIcs)};
            name = "calendar.ics";
            break;
    }
    question.Start = FSettings.ExportFolder.empty() ? name : FSettings.ExportFolder + "/" + name;
    const auto path = window.AskSaveFile(question);
    if (!path) return;
    // The tab decides what is written; the name's ending only chooses
    // between the message exports.
    ExportFormat format = tab == PhoneTab::Contacts   ? ExportFormat::VCard
                          : tab == PhoneTab::Calendar ? ExportFormat::ICalendar
                                                      : ExportFormat::MessagesXml;
    if (tab == PhoneTab::Messages && FormatOfFile(*path) == ExportFormat::MessagesText)
        format = ExportFormat::MessagesText;
    std::string why;
    if (!window.WriteWholeFile(*path, ExportBytes(format, *data, FServices.ExportClock()), why)) {
        SetStatus(T(texts::kNotWritten) + why);
        return;
    }
    const auto slash = path->find_last_of('/');
    FSettings.ExportFolder = slash == std::string::npos ? std::string() : path->substr(0, slash);
    Remember(false);
    SetStatus(T(texts::kExported) + *path);
}

void PhoneWindow::Copy() {
    IPhoneWindow& window = EnsureWindow();
    const PhoneTab tab = window.CurrentTab();
    std::vector<std::string> lines;
    const auto selected = window.Selected(tab);
    switch (tab) {
        case PhoneTab::Contacts:
            for (int id : selected)
                for (const auto* entry : FContacts.at(static_cast<std::size_t>(id)).Numbers())
                    lines.push_back(entry->Number);
            break;
        case PhoneTab::Messages: {
            const auto messages = window.SelectedMessages();
            if (!messages.empty() && FConversation >= 0) {
                const auto& c = FConversations[static_cast<std::size_t>(FConversation)];
                for (int id : messages) lines.push_back(c.Messages.at(static_cast<std::size_t>(id)).Text);
            } else {
                for (int id : selected) lines.push_back(FConversations.at(static_cast<std::size_t>(id)).Address);
            }
            break;
        }
        case PhoneTab::Calendar:
            for (int id : selected) lines.push_back(FCalendar.at(static_cast<std::size_t>(id)).Event.Title);
            break;
    }
    if (lines.empty()) {
        SetStatus(T(texts::kNothingSelected));
        return;
    }
    window.CopyToClipboard(Joined(lines, "\n"));
    SetStatus(T(texts::kCopied));
}

void PhoneWindow::RestoreContacts() {
    if (FReading || FInBackup) return;
    IPhoneWindow& window = EnsureWindow();
    FileQuestion question;
    question.Title = T(texts::kRestoreTitle);
    question.Filters = {T(texts::kFilterVcard)};
    question.Start = FSettings.ExportFolder;
    const auto path = window.AskOpenFile(question);
    if (!path) return;
    std::string vcard, why;
    if (!window.ReadWholeFile(*path, vcard, why)) {
        SetStatus(T(texts::kRestoreFailed) + why);
        return;
    }
    if (!CanUsePhone()) return;
    const auto alive = FAlive;
    FReading = true;
    FCancelAsked = false;
    window.SetBusy(true);
    // What would be written is shown first, and the replace offered there;
    // a plan with it is shown again before anything is written.
    const RestoreQuestion ask = [this, &window](const std::vector<std::string>& plan, bool replaceOffered,
                                                bool& replace) {
        const std::string text =
            plan.empty() ? T(texts::kRestoreNothing) : T(texts::kRestorePlan) + "\n" + Joined(plan, "\n");
        const bool yes = window.Confirm(text, replaceOffered ? T(texts::kRestoreReplace) : std::string(), replace);
        return yes && !FCancelAsked;
    };
    const DataOutcome outcome = FServices.Source.RestoreContacts(
        vcard, ask, [this](const DataProgress& progress) { return Progress(progress); });
    if (!*alive) return;
    FReading = false;
    window.SetBusy(false);
    if (outcome.Ok) {
        SetStatus(T(texts::kRestoreDone));
    } else if (outcome.Stopped) {
        SetStatus(T(texts::kRestoreStopped));
    } else {
        SetStatus(T(texts::kRestoreFailed) + outcome.Error);
    }
}

void PhoneWindow::Backup() {
    if (FReading || FInBackup) return;
    IPhoneWindow& window = EnsureWindow();
    FileQuestion question;
    question.Title = T(texts::kBackupTitle);
    question.Start = FSettings.BackupFolder;
    const auto folder = window.AskFolder(question);
    if (!folder) return;
    FSettings.BackupFolder = *folder;
    Remember(false);
    auto balloon = [this](const std::string& text, BalloonIcon icon) {
        if (FServices.Tray) FServices.Tray->ShowTrayBalloon(texts::kTitle, text, icon, kBalloonSeconds);
    };
    if (!CanUsePhone()) {
        balloon(FStatus, BalloonIcon::Warning);
        return;
    }
    FInBackup = true;
    FCancelAsked = false;
    const auto alive = FAlive;
    window.SetBusy(true);
    ICopyWindow* copy = FServices.CopyWindow;
    if (copy) {
        copy->SetCaption(T(texts::kBackupCaption));
        copy->SetProgressMax(100);
        copy->SetProgressPosition(0);
        copy->SetLabel2Caption("");
        copy->SetLabel1Caption(T(texts::kBackupCaption));
        copy->SetVisible(true);
    }
    const DataProgressHandler shown = [this, copy](const DataProgress& progress) {
        if (copy) {
            const int percent = progress.Total > 0 ? std::clamp(progress.Done * 100 / progress.Total, 0, 100) : 0;
            copy->SetProgressPosition(percent);
            copy->SetLabel2Caption(progress.Total > 0 ? std::to_string(percent) + "%" : "");
            copy->SetLabel1Caption(progress.What);
        }
        return Progress(progress);
    };
    // The files first, in P2K mode as the phone usually is; the read of the
    // data then takes it to modem mode and back. A phone found in modem mode
    // has no files mirrored yet: its files part fails with why, and the data
    // is read all the same.
    const DataOutcome files = FServices.Source.BackUpFiles(*folder, shown);
    if (!*alive) return;
    PhoneData read;
    DataOutcome outcome;
    if (!files.Stopped) outcome = FServices.Source.Read(read, shown);
    if (!*alive) return;
    FInBackup = false;
    window.SetBusy(false);
    if (copy) {
        copy->SetVisible(false);
        copy->SetCaption(T(texts::kCopyCaption));
    }
    if (files.Stopped || outcome.Stopped) {
        // The files fetched before the stop stand whole; the one under way left nothing.
        SetStatus(T(texts::kBackupStopped));
        balloon(FStatus, BalloonIcon::Warning);
        return;
    }
    phonedata::BackupReport report;
    const std::vector<std::string> failed = WriteBackup(*folder, read, outcome, files, report);
    // What the backup read is what the window shows from now on.
    if (!FHaveData || !NothingRead(read)) Keep(std::move(read));
    const auto count = [&report](const char* part) {
        const auto found = report.Counts.find(part);
        return found == report.Counts.end() ? 0 : found->second;
    };
    char counts[256];
    std::snprintf(counts, sizeof counts, T(texts::kBackupCounts).c_str(), count("files"), count("contacts"),
                  count("messages"), count("calendar"));
    if (failed.empty()) {
        SetStatus(T(texts::kBackupDone) + *folder + "." + counts);
        balloon(FStatus, BalloonIcon::Info);
    } else {
        SetStatus(T(texts::kBackupFailed) + Joined(failed, "; ") + "." + counts);
        balloon(FStatus, BalloonIcon::Error);
    }
}

std::vector<std::string> PhoneWindow::WriteBackup(const std::string& folder, const PhoneData& read,
                                                  const DataOutcome& outcome, const DataOutcome& files,
                                                  phonedata::BackupReport& report) {
    const ExportTime when = FServices.ExportClock();
    report = {};
    report.Maker = read.Maker;
    report.Model = read.Model;
    report.Firmware = read.Firmware;
    report.Imei = read.Imei;
    report.WhenSeconds = when.UtcSeconds;
    report.Notes = read.Notes;
    report.Failed = read.Failed;
    // The files that stand as on the phone, also when some failed.
    if (files.Ok || files.Count > 0) report.Counts["files"] = files.Count;
    if (!files.Ok) {
        std::string why = files.Error;
        if (!files.Lines.empty()) why += ": " + Joined(files.Lines, "; ");
        report.Failed["files"] = why;
    }
    if (!outcome.Ok && read.Failed.empty() && !outcome.Error.empty()) report.Failed["phone"] = outcome.Error;
    struct Part {
        const char* Name;
        const char* File;
        ExportFormat Format;
        int Count;
    };
    const Part parts[] = {
        {"contacts", "contacts.vcf", ExportFormat::VCard, static_cast<int>(read.Entries.size())},
        {"messages", "messages.xml", ExportFormat::MessagesXml, static_cast<int>(read.Messages.size())},
        {"messages", "messages.txt", ExportFormat::MessagesText, static_cast<int>(read.Messages.size())},
        {"calendar", "calendar.ics", ExportFormat::ICalendar, static_cast<int>(read.Events.size())},
    };
    IPhoneWindow& window = *FWindow;
    for (const Part& part : parts) {
        // A part that was not read leaves what an earlier backup wrote of it.
        if (read.Failed.count(part.Name)) continue;
        std::string why;
        if (window.WriteWholeFile(folder + "/" + part.File, ExportBytes(part.Format, read, when), why))
            report.Counts[part.Name] = part.Count;
        else
            report.Failed[part.Name] = why;
    }
    std::vector<std::string> failed;
    for (const auto& [name, why] : report.Failed) failed.push_back(name + ": " + why);
    std::string why;
    if (!window.WriteWholeFile(folder + "/backup.json", phonedata::BackupJson(report), why))
        failed.push_back("backup.json: " + why);
    return failed;
}

void PhoneWindow::Keep(PhoneData read) {
    FData = std::move(read);
    FHaveData = true;
    FContacts = ContactRows(FData.Entries);
    FConversations = Conversations(FData.Messages, FData.Entries);
    FCalendar = CalendarRows(FData.Events, FServices.Now());
    FConversation = -1;
    ShowRows();
}

void PhoneWindow::Closed() {
    Remember(true);
}

void PhoneWindow::Remember(bool withGeometry) {
    if (FWindow && withGeometry) {
        const std::string geometry = FWindow->Geometry();
        if (!geometry.empty()) FSettings.Geometry = geometry;
    }
    if (FServices.SaveSettings) FServices.SaveSettings(FSettings);
}

}  // namespace korvane
