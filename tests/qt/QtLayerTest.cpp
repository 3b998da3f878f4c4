// The Qt layer on the offscreen platform: the balloon's way to the user when
// no tray host can show it, the two windows as designed, and the message
// loop's draining of the queued hidden windows, also inside a modal box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "platform/qt/QtApplication.h"
#include "platform/qt/QtMessageWindows.h"
#include "platform/qt/QtTrayIcon.h"
#include "platform/qt/QtWindows.h"

namespace korvane::qt {
namespace {

class QtLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qt_layer_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};

std::string Repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

TEST_F(QtLayer, BalloonFallsBackToNotificationsAndThenTheStatusLine) {
    struct Case {
        bool tray;
        bool notifies;
        BalloonRoute route;
    };
    const Case cases[] = {
        {true, true, BalloonRoute::Tray},
        {false, true, BalloonRoute::DesktopNotification},
        {false, false, BalloonRoute::StatusLine},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notified, status, traced;
        BalloonSinks sinks;
        sinks.TrayCanShowMessages = [&] { return c.tray; };
        sinks.Notify = [&](const std::string& title, const std::string& text, int icon, int timeoutMs) {
            notified.push_back(title + "|" + text + "|" + std::to_string(icon) + "|" + std::to_string(timeoutMs));
            return c.notifies;
        };
        sinks.StatusLine = [&](const std::string& line) { status.push_back(line); };
        sinks.Trace = [&](const std::string& line) { traced.push_back(line); };
        QtTrayIcon tray(sinks);
        tray.Start({});

        EXPECT_TRUE(tray.ShowTrayBalloon("Korvane", "Телефон найден!\n\rИдёт", BalloonIcon::Error, 10));
        EXPECT_EQ(tray.LastRoute(), c.route);
        EXPECT_EQ(traced.size(), 1u);
        if (!c.tray) {
            ASSERT_EQ(notified.size(), 1u);
            EXPECT_EQ(notified[0], "Korvane|Телефон найден!\nИдёт|3|10000");
        }
        if (c.route == BalloonRoute::StatusLine) {
            ASSERT_EQ(status.size(), 1u);
            EXPECT_EQ(status[0], "Korvane: Телефон найден!  Идёт");
        } else {
            EXPECT_TRUE(status.empty());
        }
    }
}

TEST_F(QtLayer, BalloonTitleAndTextAreCutByCharacters) {
    std::string title, text;
    BalloonSinks sinks;
    sinks.TrayCanShowMessages = [] { return false; };
    sinks.Notify = [&](const std::string& t, const std::string& b, int, int) {
        title = t;
        text = b;
        return true;
    };
    QtTrayIcon tray(sinks);
    tray.ShowTrayBalloon(Repeat("Ж", 70), Repeat("ё", 300), BalloonIcon::Info, 10);
    EXPECT_EQ(title, Repeat("Ж", 63));
    EXPECT_EQ(text, Repeat("ё", 255));
    EXPECT_EQ(CutCharacters("ab", 63), "ab");
}

TEST_F(QtLayer, CopyWindowAsDesignedAndClosingOnlyHidesIt) {
    QtCopyWindow window;
    CopyForm& form = *window.Form();
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(form.windowTitle().toStdString(), "Копирование");
    EXPECT_EQ(form.size(), QSize(324, 133));
    EXPECT_EQ(form.Animate1()->geometry(), QRect(16, 0, 272, 60));
    EXPECT_EQ(form.ProgressBar1()->geometry(), QRect(8, 80, 297, 17));
    EXPECT_EQ(window.ProgressMax(), 100);
    EXPECT_EQ(window.ProgressPosition(), 0);
    EXPECT_EQ(window.Label1Caption(), "Копирование файла: ");
    EXPECT_EQ(window.Label2Caption(), "0%");
    // Designed at 120; further right only where the font makes Label1 wider than designed.
    EXPECT_GE(form.Label2()->x(), 120);
    EXPECT_GT(form.Label2()->x(), form.Label1()->geometry().right());

    window.SetVisible(true);
    EXPECT_TRUE(form.Animate1()->Running());
    // Left open without an upload, it comes to rest on its first frame;
    // progress makes it play again.
    QElapsedTimer waited;
    waited.start();
    while (form.Animate1()->Running() && waited.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(form.Animate1()->Running());
    EXPECT_EQ(form.Animate1()->Frame(), 0);
    EXPECT_GE(waited.elapsed(), CopyAnimation::kPlayOnMs - 100);
    window.SetProgressPosition(10);
    EXPECT_TRUE(form.Animate1()->Running());
    form.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(form.Animate1()->Running()) << "minimised, it does not play";
    form.showNormal();
    QApplication::processEvents();
    // The longer progress text stays readable: Label1 grows, Label2 makes way.
    window.SetLabel1Caption("Копирование файла 48/48 kB");
    EXPECT_GE(form.Label1()->width(), form.Label1()->sizeHint().width());
    EXPECT_GE(form.Label2()->x(), form.Label1()->geometry().right());

    form.close();
    EXPECT_FALSE(window.Visible());
    EXPECT_FALSE(form.Animate1()->Running());
    window.SetVisible(true);
    EXPECT_TRUE(window.Visible());
}

TEST_F(QtLayer, MainWindowRunsTheLoopUntilItIsClosed) {
    QtApplication app;
    auto window = app.CreateMainWindow();
    MainForm* form = static_cast<QtMainWindow*>(window.get())->Form();
    EXPECT_EQ(form->windowTitle().toStdString(), "Form1");
    EXPECT_EQ(form->size(), QSize(870, 639));
    EXPECT_EQ(form->Button1()->geometry(), QRect(272, 32, 75, 25));
    EXPECT_EQ(form->Button1()->text().toStdString(), "Button1");
    int clicks = 0;
    window->SetOnButton1Click([&] { ++clicks; });
    window->Show();
    form->Button1()->click();
    EXPECT_EQ(clicks, 1);

    // The copy window staying open does not keep the program alive, nor does its closing end it.
    auto copy = app.CreateCopyWindow();
    copy->SetVisible(true);
    QTimer::singleShot(0, [&] { static_cast<QtCopyWindow*>(copy.get())->Form()->close(); });
    QTimer::singleShot(20, [&] { form->close(); });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(copy->Visible());
}

TEST_F(QtLayer, QueuedWindowMessagesRunFromTheLoopAndInsideABox) {
    QtMessageWindows windows;
    QtDialogs dialogs({}, 30);
    std::vector<std::string> order;
    bool boxOpen = false;
    const WindowHandle boxer = windows.AllocateHWnd([&](Message&) {
        order.push_back("box");
        boxOpen = true;
        dialogs.ShowMessage("text");
        boxOpen = false;
        order.push_back("box closed");
    });
    const WindowHandle other =
        windows.AllocateHWnd([&](Message&) { order.push_back(boxOpen ? "other during the box" : "other"); });

    auto post = [&windows](WindowHandle window) {
        Message m;
        m.Msg = 0x400;
        windows.PostMessageA(window, std::move(m));
    };
    post(boxer);
    QTimer::singleShot(5, [&] { post(other); });
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(order, (std::vector<std::string>{"box", "other during the box", "box closed"}));

    // ProcessMessages lets both the toolkit's events and the queue run.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    post(other);
    windows.ProcessMessages();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(order.back(), "other");
}

}  // namespace
}  // namespace korvane::qt

namespace korvane::qt {
namespace {

TEST_F(QtLayer, ALongFolderListScrollsInsideABoxThatFitsTheScreen) {
    std::string list;
    for (int i = 0; i < 1000; ++i)
        list += "/home/user/.local/share/korvane/drives/a/mobile/folder " + std::to_string(i) + "\r\n";
    for (const std::string& text : {list, std::string("/home/user/drives/a/\r\n")}) {
        QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, QString::fromStdString(text), QMessageBox::Ok);
        const bool scrolled = FitToScreen(box);
        EXPECT_EQ(scrolled, text.size() > 100);
        box.show();
        QApplication::processEvents();
        const QSize limit = BoxLimit(&box);
        EXPECT_LE(box.height(), limit.height());
        EXPECT_LE(box.width(), limit.width());
        // OK is inside the box and the whole text is there, unchanged.
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(box.rect().contains(ok->geometry()));
        EXPECT_EQ(box.text().toStdString(), text);
        auto* scroll = box.findChild<QScrollArea*>("BoxScroll");
        EXPECT_EQ(scroll != nullptr, scrolled);
        if (scroll) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rest of the list is reachable by scrolling";
            EXPECT_GE(scroll->height(), limit.height() / 3) << "a box of reasonable size";
        }
        box.close();
    }
}

}  // namespace
}  // namespace korvane::qt
