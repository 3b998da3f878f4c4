#pragma once
// Form1, Form2, the modal boxes and the timer on Qt Widgets.
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/Gui.h"

namespace korvane::qt {

// The system's dialog font: "MS Sans Serif" 8 pt, or the nearest at hand.
QFont FormFont();

// The main window: caption "Form1", Button1, and a status line for notices
// that have nowhere else to go. Closing it ends the message loop.
class MainForm : public QWidget {
public:
    MainForm();
    QPushButton* Button1() { return FButton1; }
    QLabel* StatusLine() { return FStatus; }
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* FButton1;
    QLabel* FStatus;
};

// The copy animation, painted by us. It plays for a moment when it is shown
// and for as long as an upload reports progress, then comes to rest on its
// first frame at the end of a round: a window left open after a build costs
// no wake-ups. Hidden or minimised, it does not play at all.
class CopyAnimation : public QWidget {
public:
    explicit CopyAnimation(QWidget* parent);
    int Frame() const { return FFrame; }
    bool Running() const { return FTimer.isActive(); }
    // Plays on for at least kPlayOnMs from now (while visible).
    void Play();
    // Stops where it is (the window was minimised).
    void Rest();

    static constexpr int kPlayOnMs = 1500;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Step();
    QTimer FTimer;
    QElapsedTimer FSinceStart;
    qint64 FPlayUntilMs = 0;
    int FFrame = 0;
};

// The copy window: caption "Копирование"; closing it only hides it.
class CopyForm : public QWidget {
public:
    CopyForm();
    CopyAnimation* Animate1() { return FAnimate1; }
    QProgressBar* ProgressBar1() { return FProgressBar1; }
    QLabel* Label1() { return FLabel1; }
    QLabel* Label2() { return FLabel2; }
    // Label1 grows with its text; Label2 moves along so neither hides the other.
    void SetLabel1(const QString& text);
    void SetLabel2(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    CopyAnimation* FAnimate1;
    QProgressBar* FProgressBar1;
    QLabel* FLabel1;
    QLabel* FLabel2;
};

class QtMainWindow : public IMainWindow {
public:
    QtMainWindow();
    void SetOnButton1Click(std::function<void()> handler) override;
    void Show() override;
    void SetStatusText(const std::string& text) override;
    MainForm* Form() { return FForm.get(); }

private:
    std::unique_ptr<MainForm> FForm;
    std::function<void()> FOnClick;
};

class QtCopyWindow : public ICopyWindow {
public:
    QtCopyWindow();
    bool Visible() override;
    void SetVisible(bool visible) override;
    void SetProgressMax(int value) override;
    void SetProgressPosition(int value) override;
    int ProgressMax() override;
    int ProgressPosition() override;
    void SetCaption(const std::string& text) override;
    void SetLabel1Caption(const std::string& text) override;
    std::string Label1Caption() override;
    void SetLabel2Caption(const std::string& text) override;
    std::string Label2Caption() override;
    CopyForm* Form() { return FForm.get(); }

private:
    std::unique_ptr<CopyForm> FForm;
};

class QtTimer : public ITimer {
public:
    QtTimer();
    void SetInterval(std::uint32_t milliseconds) override;
    void SetEnabled(bool enabled) override;
    void SetOnTimer(std::function<void()> handler) override;

private:
    QTimer FTimer;
    std::function<void()> FHandler;
};

// Modal boxes with the application's title as caption. A box runs a nested
// event loop, so timers and queued window messages go on being handled.
class QtDialogs : public IDialogs {
public:
    // Trace: every box's text (UTF-8). AutoConfirmMs >= 0: a box confirms
    // itself after that delay (unattended runs). quitting: true once the
    // program is to end; no box opens then.
    QtDialogs(std::function<void(const std::string&)> trace, int autoConfirmMs, std::function<bool()> quitting = {});
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void SetParent(QWidget* parent) { FParent = parent; }

private:
    void Show(int icon, const std::string& kind, const std::string& text);
    std::function<void(const std::string&)> FTrace;
    int FAutoConfirmMs;
    std::function<bool()> FQuitting;
    QPointer<QWidget> FParent;
};

inline constexpr const char* kApplicationTitle = "Korvane";

// The largest a box may be on the screen it shows on: two thirds of its free area.
QSize BoxLimit(const QWidget* near);
// A box whose text would make it larger than BoxLimit shows the text in a
// scrolled pane instead, the text itself unchanged and the OK button below
// it; true when it did.
bool FitToScreen(QMessageBox& box);

}  // namespace korvane::qt
