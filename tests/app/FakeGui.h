#pragma once
// The desktop services in memory: windows that remember what they show, a
// tray that records its balloons, boxes that record their texts and can let
// a test act while one is open, and a timer the test ticks by hand.
#include <functional>
#include <string>
#include <vector>

#include "platform/Gui.h"

namespace korvane::testing {

class FakeMainWindow : public IMainWindow {
public:
    void SetOnButton1Click(std::function<void()> handler) override { FClick = std::move(handler); }
    void Show() override { Shown = true; }
    void SetStatusText(const std::string& text) override { Status = text; }
    void ClickButton1() {
        if (FClick) FClick();
    }
    bool Shown = false;
    std::string Status;

private:
    std::function<void()> FClick;
};

class FakeCopyWindow : public ICopyWindow {
public:
    struct Progress {
        int Position;
        int Max;
        std::string Label1;
        std::string Label2;
    };
    bool Visible() override { return FVisible; }
    void SetVisible(bool visible) override { FVisible = visible; }
    void SetProgressMax(int value) override { FMax = value; }
    void SetProgressPosition(int value) override { FPosition = value; }
    int ProgressMax() override { return FMax; }
    int ProgressPosition() override { return FPosition; }
    void SetLabel1Caption(const std::string& text) override {
        FLabel1 = text;
        // The label is the last thing a progress call sets.
        Steps.push_back({FPosition, FMax, FLabel1, FLabel2});
        if (OnProgress) OnProgress(Steps.back());
    }
    std::string Label1Caption() override { return FLabel1; }
    void SetLabel2Caption(const std::string& text) override { FLabel2 = text; }
    std::string Label2Caption() override { return FLabel2; }

    std::vector<Progress> Steps;
    std::function<void(const Progress&)> OnProgress;

private:
    bool FVisible = false;
    int FMax = 100;
    int FPosition = 0;
    std::string FLabel1 = "Копирование файла: ";
    std::string FLabel2 = "0%";
};

struct Balloon {
    std::string Title;
    std::string Text;
    BalloonIcon Icon;
    int TimeoutSeconds;
};

class FakeTray : public ITrayIcon {
public:
    void Start(std::function<void(bool&)> onStartup) override {
        Started = true;
        bool show = true;
        if (onStartup) onStartup(show);
    }
    bool ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                         int timeoutSeconds) override {
        Balloons.push_back({title, text, icon, timeoutSeconds});
        return true;
    }
    bool Started = false;
    std::vector<Balloon> Balloons;
};

struct Box {
    bool Error;
    std::string Text;
};

class FakeDialogs : public IDialogs {
public:
    void ShowMessage(const std::string& text) override { Open({false, text}); }
    void ShowError(const std::string& text) override { Open({true, text}); }
    std::vector<Box> Boxes;
    // Runs while the box is open: what the message loop would handle then.
    std::function<void(const Box&)> WhileOpen;

private:
    void Open(Box box) {
        Boxes.push_back(box);
        if (WhileOpen) WhileOpen(box);
    }
};

class FakeTimer : public ITimer {
public:
    void SetInterval(std::uint32_t milliseconds) override { Interval = milliseconds; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }
    void Tick() {
        if (Enabled && FHandler) FHandler();
    }
    std::uint32_t Interval = 0;
    bool Enabled = false;

private:
    std::function<void()> FHandler;
};

class FakeApplication : public IApplication {
public:
    std::unique_ptr<IMainWindow> CreateMainWindow() override { return Keep(MainWindow); }
    std::unique_ptr<ICopyWindow> CreateCopyWindow() override { return Keep(CopyWindow); }
    std::unique_ptr<ITrayIcon> CreateTrayIcon() override { return Keep(Tray); }
    std::unique_ptr<ITimer> CreateTimer() override { return Keep(Timer); }
    IDialogs& Dialogs() override { return Boxes; }
    int Run() override { return 0; }
    void Quit(int) override { QuitAsked = true; }
    bool Quitting() const override { return QuitAsked; }
    bool QuitAsked = false;

    // The last of each created; owned by the program.
    FakeMainWindow* MainWindow = nullptr;
    FakeCopyWindow* CopyWindow = nullptr;
    FakeTray* Tray = nullptr;
    FakeTimer* Timer = nullptr;
    FakeDialogs Boxes;

private:
    template <class T>
    std::unique_ptr<T> Keep(T*& slot) {
        auto object = std::make_unique<T>();
        slot = object.get();
        return object;
    }
};

}  // namespace korvane::testing
