#pragma once
// The Phone window on plain Win32 and the common controls: a tab control
// with three pages (contacts, messages as conversations above the chosen
// one's messages and the chosen message whole, calendar), each a search box
// over a report-style list, the progress of a read with its Cancel, and the
// actions in two rows below. Closing it only hides it. Internal to the
// Windows backend and its tests.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gui.h"

namespace korvane {

// Answers in place of the file choosers and the question box, for
// unattended runs and tests; an empty one leaves the real dialog.
struct Win32PhoneWindowAnswers {
    std::function<std::optional<std::string>(const FileQuestion&)> SaveFile;
    std::function<std::optional<std::string>(const FileQuestion&)> OpenFile;
    std::function<std::optional<std::string>(const FileQuestion&)> Folder;
    std::function<bool(const std::string& text, const std::string& tickText, bool& ticked)> Confirm;
    std::function<void(const std::string& text)> Tell;
};

// A file of this size or more is not read as a vCard to restore.
inline constexpr std::int64_t kLargestRestoreFile = 16 * 1024 * 1024;

class Win32PhoneWindow : public IPhoneWindow {
public:
    // The buttons, by their control ids.
    enum Button : int {
        RefreshButton = 0x101,
        CopyButton,
        ExportSelectionButton,
        ExportAllButton,
        RestoreButton,
        BackupButton,
        CloseButton,
        CancelButton,
    };

    Win32PhoneWindow();
    ~Win32PhoneWindow() override;
    Win32PhoneWindow(const Win32PhoneWindow&) = delete;
    Win32PhoneWindow& operator=(const Win32PhoneWindow&) = delete;

    void SetEvents(PhoneWindowEvents events) override;
    void SetTexts(const PhoneWindowTexts& texts) override;
    void Show() override;
    bool Visible() override;
    PhoneTab CurrentTab() override;
    void SetRows(PhoneTab tab, const std::vector<PhoneRow>& rows) override;
    void SetMessages(const std::vector<PhoneRow>& rows) override;
    std::vector<int> Selected(PhoneTab tab) override;
    std::vector<int> SelectedMessages() override;
    void SetStatus(const std::string& text) override;
    void SetBusy(bool busy) override;
    void SetProgress(int position, int max, const std::string& label) override;
    // "left,top,width,height,maximized" of the window's normal place.
    std::string Geometry() override;
    void SetGeometry(const std::string& saved) override;
    std::optional<std::string> AskSaveFile(const FileQuestion& question) override;
    std::optional<std::string> AskOpenFile(const FileQuestion& question) override;
    std::optional<std::string> AskFolder(const FileQuestion& question) override;
    bool Confirm(const std::string& text, const std::string& tickText, bool& ticked) override;
    void Tell(const std::string& text) override;
    bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& why) override;
    bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) override;
    void CopyToClipboard(const std::string& text) override;

    void SetAnswers(Win32PhoneWindowAnswers answers) { FAnswers = std::move(answers); }

    HWND Hwnd() const { return FHwnd; }
    HWND Tabs() const { return FTabs; }
    HWND Search(PhoneTab tab) const { return FSearch[static_cast<int>(tab)]; }
    HWND List(PhoneTab tab) const { return FLists[static_cast<int>(tab)].Hwnd; }
    HWND Messages() const { return FLists[kMessagesList].Hwnd; }
    HWND MessageText() const { return FMessageText; }
    HWND Status() const { return FStatus; }
    HWND Progress() const { return FProgress; }
    HWND ButtonWindow(Button button) const { return ::GetDlgItem(FHwnd, button); }
    // Shows a tab's page as a click on its tab does.
    void ChooseTab(PhoneTab tab);
    // The window's own keys: Tab and Shift+Tab through the controls, Enter
    // on a search (to its list), on a row (opens it) and on a button,
    // Ctrl+F to the search, Ctrl+A to all of a search or of a list, Ctrl+Tab
    // to the next tab, Escape to Cancel or to close. True: the message was
    // taken.
    bool TakeKey(MSG& msg);

    // The window procedure of the class.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    // A list view whose rows live here (the view asks for each cell it shows).
    struct ListRows {
        HWND Hwnd = nullptr;
        std::vector<std::wstring> Headers;
        std::vector<int> Ids;
        std::vector<std::vector<std::wstring>> Cells;
        std::vector<std::wstring> LastCellWhole;  // the last cell as given, line breaks kept
        int Current = -1;                         // the focused row as last reported
    };
    static constexpr int kMessagesList = 3;

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Notify(const NMHDR& header);
    void Command(int id, int code, HWND control);
    void Layout();
    void ShowPage();
    void FillList(ListRows& list, const std::vector<PhoneRow>& rows);
    void FitColumns(ListRows& list);
    void SetColumns(ListRows& list, const std::vector<std::string>& headers);
    void CurrentChanged(ListRows& list);
    void ShowMessageText();
    void OpenCurrent(PhoneTab tab);
    int FocusedRow(const ListRows& list) const;
    ListRows* ListOf(HWND hwnd);
    void Close();
    HWND DialogOwner() const;

    HWND FHwnd = nullptr;
    HWND FTabs = nullptr;
    HWND FSearch[3] = {};
    ListRows FLists[4];
    HWND FMessageText = nullptr;
    HWND FStatus = nullptr;
    HWND FProgress = nullptr;
    HFONT FFont = nullptr;
    HWND FFocusBeforeDeactivation = nullptr;
    std::wstring FHint;  // the searches' hint, which they draw while empty
    PhoneWindowEvents FEvents;
    Win32PhoneWindowAnswers FAnswers;
    bool FFilling = false;
    bool FBusy = false;
    bool FShowMaximized = false;
    bool FShown = false;
};

}  // namespace korvane
