#pragma once
// The Phone window's logic: what each tab lists, the search of each, the
// read of the phone with its progress and cancel, the data kept while the
// program runs, the exports, the restore of contacts and the whole-phone
// backup (also from the tray menu, with the copy window's progress and a
// balloon at its end). Nothing here deletes anything on the phone.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PhoneDataExport.h"
#include "app/PhoneDataModels.h"
#include "app/PhoneDataSource.h"
#include "phonedata/BackupReport.h"
#include "platform/Gui.h"

namespace korvane {

// What the window remembers between runs.
struct PhoneWindowSettings {
    std::string Geometry;
    std::string BackupFolder;
    std::string ExportFolder;
};

struct PhoneWindowServices {
    IApplication& App;
    IPhoneDataSource& Source;
    // The window, made beforehand; none: made by App when first needed.
    std::unique_ptr<IPhoneWindow> Window = {};
    // Lets the program's messages run (the window, device changes, the served files).
    std::function<void()> LetMessagesRun = {};
    // The tray for the backup's balloon, and the copy window for its
    // progress; none: not shown.
    ITrayIcon* Tray = nullptr;
    ICopyWindow* CopyWindow = nullptr;
    // True while the mirror copies files to the phone or builds: the phone
    // is not taken from it then.
    std::function<bool()> PhoneBusy = {};
    // The computer's clock, for the next occurrence of an event and the
    // messages' times on it.
    std::function<phonedata::LocalDateTime()> Now = ComputerNow;
    std::function<phonedata::LocalDateTime(std::int64_t)> LocalTime = ComputerLocalTime;
    std::function<ExportTime()> ExportClock = ExportTimeNow;
    // The remembered settings, loaded once and saved on every change.
    std::function<PhoneWindowSettings()> LoadSettings = {};
    std::function<void(const PhoneWindowSettings&)> SaveSettings = {};
};

class PhoneWindow {
public:
    explicit PhoneWindow(PhoneWindowServices services);
    ~PhoneWindow();
    PhoneWindow(const PhoneWindow&) = delete;
    PhoneWindow& operator=(const PhoneWindow&) = delete;

    // The tray menu's entries.
    void AddTrayEntries(ITrayIcon& tray);

    // Shows the window; the phone is read the first time (the data kept
    // from then on, until Refresh).
    void Open();
    // Reads the phone again.
    void Refresh();
    // Asks the read under way to stop at its next command.
    void Cancel();
    // The whole-phone backup into a folder the user picks (remembered).
    void Backup();
    void RestoreContacts();
    void Export(bool selectionOnly);
    void Copy();

    bool Reading() const { return FReading; }
    bool HasData() const { return FHaveData; }
    const PhoneData& Data() const { return FData; }
    const std::vector<ContactRow>& Contacts() const { return FContacts; }
    const std::vector<Conversation>& ConversationList() const { return FConversations; }
    const std::vector<CalendarRow>& Calendar() const { return FCalendar; }
    IPhoneWindow* Window() { return FWindow.get(); }
    const std::string& Status() const { return FStatus; }

    // Row texts, in the user's language.
    std::vector<PhoneRow> ContactTableRows() const;
    std::vector<PhoneRow> ConversationTableRows() const;
    std::vector<PhoneRow> MessageTableRows(int conversation) const;
    std::vector<PhoneRow> CalendarTableRows() const;

private:
    IPhoneWindow& EnsureWindow();
    void Search(PhoneTab tab, const std::string& typed);
    void ShowRows();
    void ChooseConversation(int id);
    // Enter on a row: a conversation's messages, a person's or an event's details.
    void OpenRow(PhoneTab tab, int id);
    void SetStatus(const std::string& text);
    void Closed();
    bool Progress(const DataProgress& progress);
    // The part of the data an export writes: the selection of the current tab, or all of it.
    std::optional<PhoneData> ExportedData(PhoneTab tab, bool selectionOnly);
    bool CanUsePhone();
    // The data of a read shown from now on.
    void Keep(PhoneData read);
    // The backup's files from a read: each part that was read, and
    // backup.json (report, also with what the files part took); the parts
    // that failed, with why.
    std::vector<std::string> WriteBackup(const std::string& folder, const PhoneData& read, const DataOutcome& outcome,
                                         const DataOutcome& files, phonedata::BackupReport& report);
    // Saves the settings; with the window's place and size where it was shown.
    void Remember(bool withGeometry);

    PhoneWindowServices FServices;
    PhoneWindowSettings FSettings;
    std::unique_ptr<IPhoneWindow> FWindow;
    PhoneWindowTexts FWords;
    PhoneData FData;
    bool FHaveData = false;
    std::vector<ContactRow> FContacts;
    std::vector<Conversation> FConversations;
    std::vector<CalendarRow> FCalendar;
    SearchQuery FQueries[3];
    std::vector<std::size_t> FShown[3];
    int FConversation = -1;
    std::string FStatus;
    // Re-entrance guards: the loop runs inside a read, a restore and a backup.
    bool FReading = false;
    bool FCancelAsked = false;
    bool FInBackup = false;
    // Cleared by the destructor: a read that is still inside the loop when
    // the program ends finds its window gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace korvane
