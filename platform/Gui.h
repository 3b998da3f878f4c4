#pragma once
// The desktop services of the program: the two windows, modal boxes, the tray
// icon with its balloon, the timer and the message loop. Texts are UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void SetInterval(std::uint32_t milliseconds) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetOnTimer(std::function<void()> handler) = 0;
};

// Form1: the main window with Button1.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    virtual void SetOnButton1Click(std::function<void()> handler) = 0;
    virtual void Show() = 0;
    // A line of status text for notices that have nowhere else to go.
    virtual void SetStatusText(const std::string& text) = 0;
};

// Form2: the copy window.
class ICopyWindow {
public:
    virtual ~ICopyWindow() = default;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetProgressMax(int value) = 0;
    virtual void SetProgressPosition(int value) = 0;
    virtual int ProgressMax() = 0;
    virtual int ProgressPosition() = 0;
    // The window's title. A window without one of its own (a test double) ignores it.
    virtual void SetCaption(const std::string& /*text*/) {}
    virtual void SetLabel1Caption(const std::string& text) = 0;
    virtual std::string Label1Caption() = 0;
    // Label2: the upload's percentage.
    virtual void SetLabel2Caption(const std::string& text) = 0;
    virtual std::string Label2Caption() = 0;
};

enum class BalloonIcon : int { None = 0, Info = 1, Warning = 2, Error = 3 };

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Puts the icon into the notification area; the startup handler gets
    // ShowMainForm (preset true) by reference.
    virtual void Start(std::function<void(bool& showMainForm)> onStartup) = 0;
    // ShowTrayBalloon(title cut to 63, text cut to 255, icon, seconds).
    virtual bool ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                                 int timeoutSeconds) = 0;
    // An entry of the icon's menu, in the order added. A tray without a menu ignores it.
    virtual void AddMenuEntry(const std::string& /*text*/, std::function<void()> /*onChosen*/) {}
};

// The Phone window: the phone's contacts, messages and calendar in three
// tabs, each a list with a search field, and the actions below them. It
// shows the rows it is given and reports what the user does; what a row
// says and what an action does is decided by the program.
enum class PhoneTab : int { Contacts = 0, Messages = 1, Calendar = 2 };

struct PhoneRow {
    int Id = 0;  // the program's own number for the row, given back in selections
    std::vector<std::string> Cells;
};

// Every text the window shows of its own, in the user's language.
struct PhoneWindowTexts {
    std::string Caption;
    std::string Tabs[3];
    std::vector<std::string> Columns[3];
    std::vector<std::string> MessageColumns;  // the pane of one conversation's messages
    std::string SearchHint;
    std::string Refresh, Cancel, ExportSelection, ExportAll, Backup, Restore, Copy, Close;
};

struct PhoneWindowEvents {
    std::function<void()> OnRefresh;
    std::function<void()> OnCancel;
    std::function<void(bool selectionOnly)> OnExport;
    std::function<void()> OnBackup;
    std::function<void()> OnRestore;
    std::function<void()> OnCopy;
    std::function<void(PhoneTab, const std::string& typed)> OnSearch;
    // A conversation chosen in the messages tab (its row's id); -1 for none.
    std::function<void(int id)> OnConversationChosen;
    // Enter on a row: the conversation, or the contact's or event's details.
    std::function<void(PhoneTab, int id)> OnOpen;
    // The window was closed by the user (it is only hidden).
    std::function<void()> OnClosed;
};

// What a file chooser is asked: a title, a file or folder name to start
// from, and for files the kinds offered ("vCard (*.vcf)").
struct FileQuestion {
    std::string Title;
    std::string Start;
    std::vector<std::string> Filters;
};

class IPhoneWindow {
public:
    virtual ~IPhoneWindow() = default;
    virtual void SetEvents(PhoneWindowEvents events) = 0;
    virtual void SetTexts(const PhoneWindowTexts& texts) = 0;
    // Shows the window, raised and active.
    virtual void Show() = 0;
    virtual bool Visible() = 0;
    virtual PhoneTab CurrentTab() = 0;
    virtual void SetRows(PhoneTab tab, const std::vector<PhoneRow>& rows) = 0;
    // The messages of the chosen conversation.
    virtual void SetMessages(const std::vector<PhoneRow>& rows) = 0;
    // The ids of the selected rows of a tab; for the messages tab, the
    // selected messages of the conversation pane where any are, else none.
    virtual std::vector<int> Selected(PhoneTab tab) = 0;
    virtual std::vector<int> SelectedMessages() = 0;
    virtual void SetStatus(const std::string& text) = 0;
    // A read in progress: progress in the copy window's style; max 0 shows
    // a bar without an end. Busy false hides it and lets the actions go again.
    virtual void SetBusy(bool busy) = 0;
    virtual void SetProgress(int position, int max, const std::string& label) = 0;
    // The window's place and size in the toolkit's own form; empty: its default.
    virtual std::string Geometry() = 0;
    virtual void SetGeometry(const std::string& saved) = 0;

    // Questions of the window. Paths are UTF-8; none when the user gave up.
    virtual std::optional<std::string> AskSaveFile(const FileQuestion& question) = 0;
    virtual std::optional<std::string> AskOpenFile(const FileQuestion& question) = 0;
    virtual std::optional<std::string> AskFolder(const FileQuestion& question) = 0;
    // A question with Yes and No, and a box to tick under the text (empty: none).
    virtual bool Confirm(const std::string& text, const std::string& tickText, bool& ticked) = 0;
    virtual void Tell(const std::string& text) = 0;
    // A file written whole or not at all (an export); false with why.
    virtual bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& why) = 0;
    virtual bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) = 0;
    virtual void CopyToClipboard(const std::string& text) = 0;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Modal box, no icon, one OK button, the application's title as caption.
    virtual void ShowMessage(const std::string& text) = 0;
    // Modal error box with one OK button (mtError, mbOK).
    virtual void ShowError(const std::string& text) = 0;
};

class IApplication {
public:
    virtual ~IApplication() = default;
    virtual std::unique_ptr<IMainWindow> CreateMainWindow() = 0;
    virtual std::unique_ptr<ICopyWindow> CreateCopyWindow() = 0;
    virtual std::unique_ptr<ITrayIcon> CreateTrayIcon() = 0;
    virtual std::unique_ptr<ITimer> CreateTimer() = 0;
    virtual IDialogs& Dialogs() = 0;
    // The Phone window; none where the platform has no such window.
    virtual std::unique_ptr<IPhoneWindow> CreatePhoneWindow() { return nullptr; }
    // Runs the message loop until the main window is closed or Quit is
    // asked; returns at once when Quit was asked before.
    virtual int Run() = 0;
    // The program is to end (a signal, the session's end, the main window
    // closed): every loop under way ends, a box open closes and none opens
    // from here on, and Run returns with the code.
    virtual void Quit(int code) = 0;
    // Whether Quit was asked: work under way stops at its next step.
    virtual bool Quitting() const = 0;
};

}  // namespace korvane
