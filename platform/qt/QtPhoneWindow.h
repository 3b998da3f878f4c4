#pragma once
// The Phone window on Qt Widgets: three tabs (contacts, messages as
// conversations beside the chosen one's messages, calendar), each with a
// search field over its list, the progress of a read with its Cancel, and
// the actions in a row below. Closing it only hides it.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Gui.h"

namespace korvane::qt {

class PhoneForm : public QWidget {
public:
    PhoneForm();
    QTabWidget* Tabs() { return FTabs; }
    QLineEdit* Search(PhoneTab tab) { return FSearch[static_cast<int>(tab)]; }
    QTreeWidget* List(PhoneTab tab) { return FList[static_cast<int>(tab)]; }
    QTreeWidget* Messages() { return FMessages; }
    QPlainTextEdit* MessageText() { return FMessageText; }
    QLabel* Status() { return FStatus; }
    QProgressBar* Progress() { return FProgress; }
    QPushButton* CancelButton() { return FCancel; }
    QPushButton* RefreshButton() { return FRefresh; }
    QPushButton* ExportSelectionButton() { return FExportSelection; }
    QPushButton* ExportAllButton() { return FExportAll; }
    QPushButton* BackupButton() { return FBackup; }
    QPushButton* RestoreButton() { return FRestore; }
    QPushButton* CopyButton() { return FCopy; }
    QPushButton* CloseButton() { return FClose; }
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTabWidget* FTabs;
    QLineEdit* FSearch[3];
    QTreeWidget* FList[3];
    QTreeWidget* FMessages;
    QPlainTextEdit* FMessageText;
    QLabel* FStatus;
    QProgressBar* FProgress;
    QPushButton* FCancel;
    QPushButton* FRefresh;
    QPushButton* FExportSelection;
    QPushButton* FExportAll;
    QPushButton* FBackup;
    QPushButton* FRestore;
    QPushButton* FCopy;
    QPushButton* FClose;
};

// Answers in place of the file choosers and the question box, for
// unattended runs and tests; an empty one leaves the real dialog.
struct PhoneWindowAnswers {
    std::function<std::optional<std::string>(const FileQuestion&)> SaveFile;
    std::function<std::optional<std::string>(const FileQuestion&)> OpenFile;
    std::function<std::optional<std::string>(const FileQuestion&)> Folder;
    std::function<bool(const std::string& text, const std::string& tickText, bool& ticked)> Confirm;
    std::function<void(const std::string& text)> Tell;
};

class QtPhoneWindow : public IPhoneWindow {
public:
    QtPhoneWindow();
    ~QtPhoneWindow() override;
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

    PhoneForm* Form() { return FForm.get(); }
    void SetAnswers(PhoneWindowAnswers answers) { FAnswers = std::move(answers); }

private:
    void FillList(QTreeWidget* list, const std::vector<PhoneRow>& rows);
    std::unique_ptr<PhoneForm> FForm;
    PhoneWindowEvents FEvents;
    PhoneWindowAnswers FAnswers;
    bool FFilling = false;
};

// A file of this size or more is not read as a vCard to restore.
inline constexpr qint64 kLargestRestoreFile = 16 * 1024 * 1024;

}  // namespace korvane::qt
