// The Win32 windows under Wine: tray icon and balloons, boxes, the copy
// animation, Form1 and its message loop, the timer.
// clang-format off
#include "platform/win32/Win32Gui.h"
#include <commctrl.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Win32Application.h"
#include "platform/win32/Win32Text.h"

namespace korvane {
namespace {

// Runs the thread's messages until done() or about two seconds have passed.
template <class Done>
void PumpUntil(Done done) {
    // Each of the 200 rounds waits at most 10 ms, which gives the two seconds; time spent in
    // handlers comes on top. Running out of rounds is not reported, so a caller has to check its
    // condition afterwards.
    for (int i = 0; i < 200 && !done(); ++i) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // done() is asked again because the messages just dispatched may have fulfilled it. With
        // no handles to wait for, the call returns when new input arrives or after 10 ms.
        if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A snapshot taken while the notify call runs. The texts are copied into strings of their own, so
// later changes to the same NOTIFYICONDATAW cannot alter a record.
struct NotifyCall {
    DWORD Message;
    UINT Flags;
    std::wstring Info;
    std::wstring InfoTitle;
    UINT Timeout;
    DWORD InfoFlags;
};

TEST(Win32TrayIcon, TheBalloonTakesDownTheOldOneShowsTheNewOneAndRestoresTheFlags) {
    std::vector<NotifyCall> calls;
    {
        // This function takes the place of the shell call and accepts everything. The inner block
        // ends the tray's life before the checks, and calls lives outside it because the
        // destructor still reports NIM_DELETE.
        Win32TrayIcon tray({}, [&](DWORD message, NOTIFYICONDATAW& d) {
            calls.push_back({message, d.uFlags, d.szInfo, d.szInfoTitle, d.uTimeout, d.dwInfoFlags});
            return TRUE;
        });
        bool started = false;
        tray.Start([&](bool& showMainForm) {
            EXPECT_TRUE(showMainForm);
            started = true;
        });
        EXPECT_TRUE(started);
        EXPECT_TRUE(tray.ShowTrayBalloon("Korvane", "Телефон найден!\n\rИдёт чтение файлов...", BalloonIcon::Info, 10));
        // szInfoTitle holds 64 characters and szInfo 256, each with its terminator, so 70 and 300
        // characters must arrive as 63 and 255.
        EXPECT_TRUE(tray.ShowTrayBalloon(std::string(70, 'T'), std::string(300, 'x'), BalloonIcon::Error, 10));
    }
    const UINT ordinary = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    // One add, two modifications for each of the two balloons, one delete: 1 + 2 * 2 + 1 = 6.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].Message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(calls[0].Flags, ordinary);

    EXPECT_EQ(calls[1].Message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(calls[1].Flags, ordinary | NIF_INFO);
    EXPECT_EQ(calls[1].Info, L"") << "the take-down";
    EXPECT_EQ(calls[2].Message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(calls[2].Flags, ordinary | NIF_INFO);
    EXPECT_EQ(calls[2].Info, L"Телефон найден!\n\rИдёт чтение файлов...");
    EXPECT_EQ(calls[2].InfoTitle, L"Korvane");
    // The caller gives seconds, the structure takes milliseconds: 10 becomes 10000.
    EXPECT_EQ(calls[2].Timeout, 10000u);
    EXPECT_EQ(calls[2].InfoFlags, static_cast<DWORD>(NIIF_INFO));

    EXPECT_EQ(calls[3].Flags, ordinary | NIF_INFO)
        << "flags restored after the balloon, NIF_INFO only for the take-down";
    EXPECT_EQ(calls[3].Info, L"");
    EXPECT_EQ(calls[4].InfoTitle, std::wstring(63, L'T'));
    EXPECT_EQ(calls[4].Info, std::wstring(255, L'x'));
    EXPECT_EQ(calls[4].InfoFlags, static_cast<DWORD>(NIIF_ERROR));
    EXPECT_EQ(calls[5].Message, static_cast<DWORD>(NIM_DELETE));
}

TEST(Win32TrayIcon, ABalloonTheSystemRefusesGoesToTheStatusLine) {
    std::vector<std::string> lines;
    // Only NIM_DELETE succeeds, so even adding the icon fails here. The balloon's text must still
    // reach the user through the line callback.
    Win32TrayIcon tray(
        {}, [](DWORD message, NOTIFYICONDATAW&) { return message == NIM_DELETE; },
        [&](const std::string& line) { lines.push_back(line); });
    tray.Start({});
    EXPECT_FALSE(tray.ShowTrayBalloon("Korvane", "Телефон найден!\n\rИдёт чтение файлов...", BalloonIcon::Info, 10));
    // The line break characters \n and \r each become one space, hence the two spaces, and the
    // message stays on a single line.
    EXPECT_EQ(lines, std::vector<std::string>{"Korvane: Телефон найден!  Идёт чтение файлов..."});
}

TEST(Win32Application, TheTraysStatusMessageSetsForm1sStatusLine) {
    Win32Application app;
    auto form1 = app.CreateMainWindow();
    auto* main = static_cast<Win32MainWindow*>(form1.get());
    ::SendMessageW(main->Hwnd(), win32::kSetStatusText, 0, reinterpret_cast<LPARAM>(L"Korvane: Телефон отключен!"));
    // The message was sent, not posted: the status line is already set when SendMessageW returns,
    // and the text pointer has to live only that long.
    wchar_t text[64] = {};
    ::GetWindowTextW(main->StatusLine(), text, 64);
    EXPECT_EQ(std::wstring(text), L"Korvane: Телефон отключен!");
    // The style bit is tested because Form1 itself was never shown here; IsWindowVisible would
    // also require a visible parent.
    EXPECT_NE(::GetWindowLongPtrW(main->StatusLine(), GWL_STYLE) & WS_VISIBLE, 0) << "shown once it has text";
}

TEST(Win32TrayIcon, TheSystemTakesTheIconAndItsBalloon) {
    Win32TrayIcon tray;
    tray.Start({});
    EXPECT_TRUE(tray.Added());
    EXPECT_NE(tray.Icon(), nullptr);
    ICONINFO info{};
    // GetIconInfo creates new copies of both bitmaps, which the caller must delete. The icon
    // itself still belongs to the tray.
    ASSERT_TRUE(::GetIconInfo(tray.Icon(), &info));
    BITMAP bm{};
    ::GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 48);
    EXPECT_EQ(bm.bmHeight, 48);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    EXPECT_TRUE(tray.ShowTrayBalloon("Korvane", "Файловая система готова!", BalloonIcon::Info, 10));
}

TEST(CutCharacters, CountsCharactersAndNeverSplitsAPair) {
    EXPECT_EQ(win32::CutCharacters(L"abc", 2), L"ab");
    EXPECT_EQ(win32::CutCharacters(L"abc", 5), L"abc");
    // In UTF-16 this text has four units: a, two surrogates, b. A limit of 2 would end inside the
    // pair, so only "a" remains; a limit of 3 takes the pair whole.
    EXPECT_EQ(win32::CutCharacters(L"a\U0001F600b", 2), L"a");
    EXPECT_EQ(win32::CutCharacters(L"a\U0001F600b", 3), L"a\U0001F600");
}

struct BoxSeen {
    std::wstring Caption;
    std::wstring Text;
    bool IconShown = false;
};
// Global because a timer procedure receives no context pointer. Each box case resets it first, so
// no result of an earlier box is left in it.
BoxSeen gBox;

BOOL CALLBACK ReadAndConfirmBox(HWND hwnd, LPARAM) {
    wchar_t cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    // #32770 is the system's class for dialogs, message boxes included. TRUE continues with the
    // thread's next window.
    if (std::wstring_view(cls) != L"#32770") return TRUE;
    wchar_t buffer[512] = {};
    ::GetWindowTextW(hwnd, buffer, 512);
    gBox.Caption = buffer;
    ::GetDlgItemTextW(hwnd, 0xFFFF, buffer, 512);  // the box's text
    gBox.Text = buffer;
    // The icon is a static control: id 20 on Windows, 1088 under Wine.
    for (int id : {0x0014, 0x0440}) {
        HWND icon = ::GetDlgItem(hwnd, id);
        if (icon != nullptr && ::IsWindowVisible(icon)) gBox.IconShown = true;
    }
    ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    // OK was posted, so the box closes from its own loop after this callback has returned. FALSE
    // ends the enumeration at this box.
    return FALSE;
}

void CALLBACK DismissBox(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::EnumThreadWindows(::GetCurrentThreadId(), &ReadAndConfirmBox, 0);
}

TEST(Win32Dialogs, ABoxIsDismissedByATimerThatPostsOk) {
    Win32Dialogs dialogs({}, -1);
    gBox = {};
    ::SetTimer(nullptr, 0, 50, &DismissBox);
    // The call blocks until the box closes, so the timer has to be set before it. The box's own
    // message loop then runs DismissBox on this thread, whose windows are the ones enumerated.
    dialogs.ShowMessage("C:\\work\\drives\\a\\mobile\r\n");
    EXPECT_EQ(gBox.Caption, L"Korvane");
    EXPECT_EQ(gBox.Text, L"C:\\work\\drives\\a\\mobile\r\n");

    gBox = {};
    ::SetTimer(nullptr, 0, 50, &DismissBox);
    dialogs.ShowError("Можно копировать только один файл в одно время!");
    EXPECT_EQ(gBox.Text, L"Можно копировать только один файл в одно время!");
    EXPECT_TRUE(gBox.IconShown) << "an error box carries the error icon";
}

TEST(Win32Dialogs, UnattendedBoxesConfirmThemselvesAndAreTraced) {
    std::vector<std::string> trace;
    // No timer posts OK in this test: with 0 the box has to end by itself, or ShowMessage would
    // never return.
    Win32Dialogs dialogs([&](const std::string& line) { trace.push_back(line); }, 0);
    dialogs.ShowMessage("Не могу удалить каталог: x");
    EXPECT_EQ(trace, std::vector<std::string>{"box: Не могу удалить каталог: x"});
}

TEST(Win32CopyWindow, TheCopyWindowHasItsDesignedContentAndOnlyHidesOnClose) {
    Win32CopyWindow form2;
    EXPECT_TRUE(form2.AnimationOpened()) << "shell32's copy clip";
    EXPECT_FALSE(form2.Visible()) << "created hidden";
    wchar_t caption[64] = {};
    ::GetWindowTextW(form2.Hwnd(), caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Копирование");
    EXPECT_EQ(form2.Label1Caption(), "Копирование файла: ");
    EXPECT_EQ(form2.Label2Caption(), "0%");
    EXPECT_EQ(form2.ProgressMax(), 100);
    EXPECT_EQ(form2.ProgressPosition(), 0);

    form2.SetVisible(true);
    EXPECT_TRUE(form2.Visible());
    ::SendMessageW(form2.Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form2.Visible());
    EXPECT_TRUE(::IsWindow(form2.Hwnd())) << "closing only hides";
    form2.SetVisible(true);
    EXPECT_TRUE(form2.Visible());

    // The maximum goes up first, since a Win32 progress bar keeps its position within its range
    // and 2048 lies beyond the initial 100.
    form2.SetProgressMax(2500);
    form2.SetProgressPosition(2048);
    form2.SetLabel1Caption("Копирование файла  2/ 2 kB");
    EXPECT_EQ(form2.ProgressMax(), 2500);
    EXPECT_EQ(form2.ProgressPosition(), 2048);
    EXPECT_EQ(form2.Label1Caption(), "Копирование файла  2/ 2 kB");
    // The percentage label does not follow the bar: 2048 of 2500 would be about 81%.
    EXPECT_EQ(form2.Label2Caption(), "0%");
}

TEST(Win32Application, Button1RunsItsHandlerAndClosingForm1EndsTheLoop) {
    Win32Application app;
    auto form1 = app.CreateMainWindow();
    auto* main = static_cast<Win32MainWindow*>(form1.get());
    int clicks = 0;
    form1->SetOnButton1Click([&] { ++clicks; });
    form1->Show();
    EXPECT_TRUE(::IsWindowVisible(main->Hwnd()));
    ::SendMessageW(main->Button1(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    RECT r{};
    ::GetWindowRect(main->Hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 870);
    EXPECT_EQ(r.bottom - r.top, 639);

    form1->SetStatusText("Телефон отключен!");
    EXPECT_TRUE(::IsWindowVisible(main->StatusLine()));
    ::PostMessageW(main->Hwnd(), WM_CLOSE, 0, 0);
    // WM_CLOSE was posted beforehand, so it waits in the queue for Run to dispatch it; without it
    // the loop would have no reason to end.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.MainWindowHandle(), 0u);
}

TEST(Win32Timer, TicksUntilDisabled) {
    Win32Timer timer;
    int ticks = 0;
    timer.SetInterval(10);
    // The timer needs a handler, a nonzero interval and the enabled state together. It starts out
    // enabled, since setting a handler is enough to run it below.
    EXPECT_FALSE(timer.Running()) << "nothing to call yet";
    timer.SetOnTimer([&] { ++ticks; });
    EXPECT_TRUE(timer.Running());
    PumpUntil([&] { return ticks >= 2; });
    EXPECT_GE(ticks, 2);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    timer.SetEnabled(true);
    // The timer is enabled again first, so that the zero interval is the only thing that can stop
    // it.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running()) << "interval 0 stops it";
}

}  // namespace
}  // namespace korvane
