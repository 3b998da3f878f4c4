// The Windows services that Wine can show: enumeration, hidden windows,
// device I/O mapping, comm calls, DOS device names and shell notifications.
// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <shlobj.h>
// clang-format on

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Win32TestSupport.h"
#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Text.h"

namespace korvane {
namespace {

using test::Ansi;
using test::ScratchFolder;

TEST(Win32Text, CyrillicSurvivesTheWideEdgeAndForeignCharactersBecomeQuestionMarks) {
    const std::string ansi = Ansi("Телефон ёжик Ё №");
    EXPECT_EQ(AnsiToWide(ansi), L"Телефон ёжик Ё №");
    EXPECT_EQ(WideToAnsi(AnsiToWide(ansi)), ansi);
    // U+4E2D has no Windows-1251 code and becomes exactly one question mark, with its neighbours
    // untouched.
    EXPECT_EQ(WideToAnsi(L"a\u4E2Db"), "a?b");
    EXPECT_EQ(WideToUtf8(Utf8ToWide("Копирование")), "Копирование");
}

// Paths keep what the code page lacks as escapes, level by level, and an
// escape that would read as a separator stays no escape.
TEST(Win32Text, PathsGoThroughTheWideEdgeWithoutLoss) {
    const struct {
        std::wstring Wide;
        std::string System;
    } cases[] = {
        {L"C:\\Фото\\a\u4E2D.jpg", "C:\\" + Ansi("Фото") + "\\a\x98u4E2D;.jpg"},
        {L"d/emo\U0001F600.txt", "d/emo\x98u1F600;.txt"},
        {L"\\\\?\\C:\\x\\*", "\\\\?\\C:\\x\\*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToPath(c.Wide), c.System);
        EXPECT_EQ(PathToWide(c.System), c.Wide);
    }
    EXPECT_EQ(PathToWide("a\\b\x98u5C;..\x98u5C;c"), L"a\\b\uFFFDu5C;..\uFFFDu5C;c");
}

TEST(Win32Console, LocalNamesBecomeAbsolutePathsOfTheSystemsForm) {
    ScratchFolder dir;
    ASSERT_TRUE(::SetCurrentDirectoryW(AnsiToWide(dir.Path()).c_str()));
    EXPECT_EQ(LocalFilePath("Фото/ёж.jpg"), dir.Path() + "\\" + Ansi("Фото\\ёж.jpg"));
    EXPECT_EQ(LocalFilePath("a\u4E2D.jpg"), dir.Path() + "\\a\x98u4E2D;.jpg") << "no Windows-1251 form: an escape";
    EXPECT_EQ(LocalFilePath(""), "");
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    ::SetCurrentDirectoryW(temp);
}

// This holds only on a machine where no device of either class is present.
TEST(SetupApiEnumeration, AClassWithoutPresentInterfacesEnumeratesNothing) {
    SetupApiEnumeration enumeration;
    for (const Guid& cls : {kP2KInterfaceClass, kUsbDeviceInterfaceClass}) {
        auto set = enumeration.SetupDiGetClassDevsA(cls);
        if (!set) continue;  // no set at all reads as empty too
        EXPECT_FALSE(set->SetupDiEnumDeviceInterfaces(0));
        // The detail is requested although index 0 does not exist. A failed query still returns a
        // usable record, whose DevInfo can be passed on and yields no property.
        const InterfaceDetail detail = set->SetupDiGetDeviceInterfaceDetailA(0, 0);
        EXPECT_FALSE(detail.Ok);
        EXPECT_EQ(detail.RequiredSize, 0u);
        EXPECT_FALSE(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, 0, 257).has_value());
    }
}

// Plain values copied out of a Message. LParam is kept as a number only; the string it may point
// to is read inside the handler, while it is certain to exist.
struct Received {
    std::uint32_t Msg;
    std::uintptr_t WParam;
    std::intptr_t LParam;
};

TEST(Win32MessageWindows, PostedMessagesArriveThroughProcessMessagesWithTheirPayloadAlive) {
    Win32MessageWindows windows;
    std::vector<Received> seen;
    std::vector<std::string> payloadSeen;
    const WindowHandle w = windows.AllocateHWnd([&](Message& m) {
        seen.push_back({m.Msg, m.WParam, m.LParam});
        if (m.Msg == kWmDeviceChange) payloadSeen.push_back(*reinterpret_cast<const std::string*>(m.LParam));
        // Posted messages have no one to return this to; the SendMessageW at the end of the test
        // receives it.
        m.Result = 7;
    });
    ASSERT_NE(w, 0u);

    {
        // The block ends the test's own references to the string. From then on only the Payload of
        // the queued message keeps it alive, and without that LParam would dangle by the time of
        // delivery.
        auto text = std::make_shared<const std::string>("kept alive");
        Message m;
        m.Msg = kWmDeviceChange;
        m.WParam = kDbtDeviceArrival;
        m.LParam = reinterpret_cast<std::intptr_t>(text.get());
        m.Payload = text;
        ASSERT_TRUE(windows.PostMessageA(w, std::move(m)));
        Message plain;
        plain.Msg = WM_USER + 5;
        plain.WParam = 42;
        ASSERT_TRUE(windows.PostMessageA(w, std::move(plain)));
    }
    EXPECT_TRUE(seen.empty()) << "delivery waits for the message loop";
    windows.ProcessMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Msg, kWmDeviceChange);
    EXPECT_EQ(seen[0].WParam, kDbtDeviceArrival);
    EXPECT_EQ(payloadSeen, std::vector<std::string>{"kept alive"});
    EXPECT_EQ(seen[1].Msg, static_cast<std::uint32_t>(WM_USER + 5));
    EXPECT_EQ(seen[1].WParam, 42u);
    // Delivered posts leave no entry behind, so their payloads are not held any longer.
    EXPECT_EQ(windows.PendingPostCount(), 0u);

    // A message the system sends goes straight to the procedure, with its result.
    EXPECT_EQ(::SendMessageW(reinterpret_cast<HWND>(w), WM_USER + 6, 1, 2), 7);
    windows.DeallocateHWnd(w);
}

TEST(Win32MessageWindows, AReleasedWindowGetsNothingMoreAndItsRegistrationGoesWithIt) {
    Win32MessageWindows windows;
    int calls = 0;
    const WindowHandle w = windows.AllocateHWnd([&](Message&) { ++calls; });
    // Wine accepts the registration though it never delivers through it.
    EXPECT_NE(windows.RegisterDeviceNotificationA(w, kP2KInterfaceClass), 0u);
    EXPECT_NE(windows.RegisterDeviceNotificationA(w, kUsbDeviceInterfaceClass), 0u);
    // This message is still undelivered when the window goes. Releasing the window has to discard
    // it, so the pending count drops to 0 and ProcessMessages finds nothing to call.
    ASSERT_TRUE(windows.PostMessageA(w, Message{}));
    windows.DeallocateHWnd(w);
    EXPECT_EQ(windows.PendingPostCount(), 0u);
    windows.ProcessMessages();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(::IsWindow(reinterpret_cast<HWND>(w)));
    // A released handle is refused with a result, not an exception: false for a post, 0 for a
    // registration.
    EXPECT_FALSE(windows.PostMessageA(w, Message{}));
    EXPECT_EQ(windows.RegisterDeviceNotificationA(w, kP2KInterfaceClass), 0u);
}

TEST(Win32MessageWindows, AProcedureMayReleaseItsOwnWindowAndUnknownMessagesGoToTheDefault) {
    Win32MessageWindows windows;
    // Declared before the window exists because the handler captures it by reference. It stays 0
    // until AllocateHWnd has returned.
    WindowHandle w = 0;
    int calls = 0;
    w = windows.AllocateHWnd([&](Message& m) {
        if (m.Msg != WM_USER + 1) {
            m.Result = windows.DefWindowProcA(w, m.Msg, m.WParam, m.LParam);
            return;
        }
        ++calls;
        // The window goes away while its own procedure is still running, so the release must work
        // from inside a delivery. The handler does nothing after it.
        windows.DeallocateHWnd(w);
    });
    Message m;
    m.Msg = WM_USER + 1;
    ASSERT_TRUE(windows.PostMessageA(w, m));
    // Both posts are queued before either is delivered. The first delivery releases the window,
    // and the second must then be dropped, not delivered to a dead handle.
    ASSERT_TRUE(windows.PostMessageA(w, m));
    windows.ProcessMessages();
    EXPECT_EQ(calls, 1) << "the second message died with the window";
    EXPECT_FALSE(::IsWindow(reinterpret_cast<HWND>(w)));
}

TEST(Win32MessageWindows, ABroadcastReachesOnlyWindowsRegisteredForTheClassAsAnInterfaceChange) {
    Win32MessageWindows windows;
    std::vector<std::uint32_t> seenA, seenB;
    std::vector<std::uint32_t> deviceTypes;
    // LParam points to the broadcast header, so the device type is copied out during the call and
    // not looked up later.
    const WindowHandle a = windows.AllocateHWnd([&](Message& m) {
        seenA.push_back(static_cast<std::uint32_t>(m.WParam));
        deviceTypes.push_back(reinterpret_cast<const DevBroadcastHdr*>(m.LParam)->dbch_devicetype);
    });
    const WindowHandle b =
        windows.AllocateHWnd([&](Message& m) { seenB.push_back(static_cast<std::uint32_t>(m.WParam)); });
    windows.RegisterDeviceNotificationA(a, kP2KInterfaceClass);
    // Window b is registered for the other class and serves as the counter-check: both broadcasts
    // must pass it by.
    windows.RegisterDeviceNotificationA(b, kUsbDeviceInterfaceClass);

    windows.BroadcastDeviceChange(kP2KInterfaceClass, kDbtDeviceArrival);
    windows.BroadcastDeviceChange(kP2KInterfaceClass, kDbtDeviceRemoveComplete);
    windows.WaitForMessages(1000);  // returns at once: something is pending
    windows.ProcessMessages();
    // Arrival and removal must come out in the order in which they were broadcast.
    EXPECT_EQ(seenA, (std::vector<std::uint32_t>{kDbtDeviceArrival, kDbtDeviceRemoveComplete}));
    EXPECT_EQ(deviceTypes, (std::vector<std::uint32_t>{kDbtDevtypDeviceInterface, kDbtDevtypDeviceInterface}));
    EXPECT_TRUE(seenB.empty());
    windows.DeallocateHWnd(a);
    windows.DeallocateHWnd(b);
}

TEST(Win32MessageWindows, ProcessMessagesLeavesAQuitForTheOuterLoop) {
    Win32MessageWindows windows;
    int calls = 0;
    const WindowHandle w = windows.AllocateHWnd([&](Message&) { ++calls; });
    ::PostQuitMessage(3);
    // ProcessMessages may run nested inside the application's loop. If it swallowed WM_QUIT, the
    // outer loop would never end, so it notes the quit and leaves the message, with exit code 3,
    // in the queue.
    windows.ProcessMessages();
    EXPECT_TRUE(windows.Terminated());
    MSG msg;
    // Taking the quit out also cleans the thread's queue; otherwise it would end message handling
    // in the tests that follow.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    windows.DeallocateHWnd(w);
}

TEST(Win32DeviceIo, AnAbsentDeviceCannotBeOpened) {
    Win32DeviceIo io;
    EXPECT_EQ(io.CreateFileA("\\\\?\\usb#vid_22b8&pid_ffff#absent#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}"),
              kInvalidHandle);
}

// FSCTL_PIPE_TRANSCEIVE, the control behind TransactNamedPipe.
constexpr std::uint32_t kPipeTransceive = 0x0011C017;

// A message pipe pair stands in for the driver: a transact control on the
// client is answered by the server end on another thread.
struct PipePair {
    PipePair() {
        // The process id keeps test runs that overlap from sharing a pipe name. The pipe allows a
        // single instance, so one pair must be closed before the next is created.
        const std::wstring name = L"\\\\.\\pipe\\korvane-io-" + std::to_wstring(::GetCurrentProcessId());
        Server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
        // The client can connect as soon as the instance exists, so no ConnectNamedPipe is needed.
        // It is opened overlapped so that a control can stay pending while the caller waits with a
        // time limit.
        Client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        // A client end starts in byte mode, whereas a transact call needs message mode on the end
        // that issues it.
        DWORD mode = PIPE_READMODE_MESSAGE;
        ::SetNamedPipeHandleState(Client, &mode, nullptr, nullptr);
    }
    ~PipePair() {
        ::CloseHandle(Client);
        ::CloseHandle(Server);
    }
    HANDLE Server;
    HANDLE Client;
};

TEST(Win32DeviceIo, ASignalledWaitFetchesTheResultAndAnUnsignalledOneRunsOut) {
    Win32DeviceIo io;
    PipePair pipe;
    ASSERT_NE(pipe.Server, INVALID_HANDLE_VALUE);
    ASSERT_NE(pipe.Client, INVALID_HANDLE_VALUE);
    // The answer has to come from another thread because DeviceIoControl blocks this one until the
    // reply or the timeout.
    std::thread answer([&] {
        char request[16] = {};
        DWORD n = 0;
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // An overlapped read that cannot finish at once returns FALSE. GetOverlappedResult then
        // waits for the request, so the reply never precedes it.
        if (!::ReadFile(pipe.Server, request, sizeof(request), &n, &ov))
            ::GetOverlappedResult(pipe.Server, &ov, &n, TRUE);
        ::ResetEvent(ov.hEvent);
        // The same OVERLAPPED serves the write. Its event is a manual-reset one and was cleared
        // after the read, so that it cannot signal a completion that has not happened yet.
        if (!::WriteFile(pipe.Server, "pong", 4, &n, &ov)) ::GetOverlappedResult(pipe.Server, &ov, &n, TRUE);
        ::CloseHandle(ov.hEvent);
    });
    const std::vector<std::uint8_t> in{'p', 'i', 'n', 'g'};
    std::vector<std::uint8_t> out(8, 0);
    const IoControlResult r = io.DeviceIoControl(reinterpret_cast<Handle>(pipe.Client), kPipeTransceive, in, out, 5000);
    // The thread uses pipe by reference and must be finished before the test goes on; destroying a
    // thread that is not joined would end the process.
    answer.join();
    EXPECT_EQ(r.Wait, WaitOutcome::Signalled);
    // False does not mean failure here: together with a signalled wait it describes a call that
    // was pending and then completed.
    EXPECT_FALSE(r.IoctlReturnedNonZero) << "the call itself returned while the answer was pending";
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "pong");

    // No answer comes: the wait runs out and the pending call is ended before
    // its buffers go away, so the handle can take the next one.
    const IoControlResult waiting =
        io.DeviceIoControl(reinterpret_cast<Handle>(pipe.Client), kPipeTransceive, in, out, 0);
    // No thread reads the server end any more, and with a timeout of 0 the wait is over at once.
    EXPECT_EQ(waiting.Wait, WaitOutcome::TimedOut);
    EXPECT_FALSE(waiting.IoctlReturnedNonZero);
}

TEST(Win32DeviceIo, AControlTheHandleDoesNotKnowFailsAtOnceAndItsWaitRunsOut) {
    // A plain ASCII folder, because the direct CreateFileA call below reads its path in the
    // process's own code page.
    ScratchFolder dir(false);
    Win32DeviceIo io;
    const std::string file = dir.Path() + "\\io.bin";
    ::CloseHandle(::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const Handle h = io.CreateFileA(file);
    ASSERT_NE(h, kInvalidHandle);
    std::vector<std::uint8_t> in(9, 0), out(4101, 0);
    const IoControlResult r = io.DeviceIoControl(h, kIoctlP2KControl, in, out, 0);
    EXPECT_FALSE(r.IoctlReturnedNonZero);
    // A rejected control never signals its event, so the caller sees the same outcome as for a
    // device that stays silent: not signalled within the limit, here 0 ms.
    EXPECT_EQ(r.Wait, WaitOutcome::TimedOut);
    EXPECT_TRUE(io.CloseHandle(h));
    EXPECT_FALSE(io.CloseHandle(h)) << "a handle is closed once";
}

TEST(Win32SerialPort, CommCallsOnAHandleThatIsNoPortFailAndWritesAreCounted) {
    ScratchFolder dir(false);
    const std::string file = dir.Path() + "\\modem.txt";
    ::CloseHandle(::CreateFileW(AnsiToWide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    Win32SerialPort port;
    const Handle h = port.CreateFileA(file);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_FALSE(port.GetCommState(h).has_value()) << "not a comm port: the modem reads as closed";
    const std::string line = "AT+Mode=8\r\n";
    const WriteResult w = port.WriteFile(h, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    EXPECT_TRUE(w.Ok);
    EXPECT_EQ(w.Written, line.size());
    EXPECT_TRUE(port.CloseHandle(h));
    const WriteResult closed =
        port.WriteFile(h, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    // A write to a closed handle reports 0 bytes, not a count left over from the successful write
    // before.
    EXPECT_FALSE(closed.Ok);
    EXPECT_EQ(closed.Written, 0u);
    EXPECT_EQ(port.CreateFileA(dir.Path() + "\\absent"), kInvalidHandle);
}

// Drive letter definitions belong to the session, not to these objects, and would outlive a failed
// test. TearDown therefore clears both letters, while the scratch folder they point to still
// exists.
class Win32DosDevicesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* letter : {"x:", "q:"}) {
            // A letter can carry several definitions on top of each other, and each removal takes
            // one off. The loop also ends when a removal fails, so it cannot run forever.
            while (!Win32DosDevices::QueryDosDeviceA(letter).empty() &&
                   ::DefineDosDeviceA(DDD_REMOVE_DEFINITION, letter, nullptr)) {
            }
        }
    }
    ScratchFolder FDir;
    Win32DosDevices FDevices;
};

TEST_F(Win32DosDevicesTest, AfterTheBuildsTwoDefinitionsOneRemovalLeavesTheLetterUndefined) {
    const std::string target = FDir.Path() + "\\drives\\a\\";
    // The test needs x: to be free and stops here if it is not.
    ASSERT_TRUE(Win32DosDevices::QueryDosDeviceA("x:").empty());
    EXPECT_TRUE(FDevices.DefineDosDeviceA(kDddRawTargetPath, "x:", target));
    // This result is deliberately left unchecked; what matters is that a single removal afterwards
    // leaves the letter undefined.
    FDevices.DefineDosDeviceA(kDddNoBroadcastSystem, "x:", target);
    EXPECT_FALSE(Win32DosDevices::QueryDosDeviceA("x:").empty());

    EXPECT_TRUE(FDevices.DefineDosDeviceA(kDddRemoveDefinition, "x:", target));
    EXPECT_TRUE(Win32DosDevices::QueryDosDeviceA("x:").empty());
    // The system is asked directly as well, so that the empty answer does not rest on the wrapper
    // alone.
    EXPECT_EQ(::QueryDosDeviceA("x:", nullptr, 0), 0u);
    EXPECT_FALSE(FDevices.DefineDosDeviceA(kDddRemoveDefinition, "x:", target)) << "nothing left to remove";
}

TEST_F(Win32DosDevicesTest, ARemovalLeavesADefinitionOfAnotherTargetAlone) {
    const std::string other = FDir.Path() + "\\elsewhere\\";
    ASSERT_TRUE(FDevices.DefineDosDeviceA(kDddRawTargetPath, "q:", other));
    // The removal names a target that q: does not have, so it must fail and leave the existing
    // definition in place.
    EXPECT_FALSE(FDevices.DefineDosDeviceA(kDddRemoveDefinition, "q:", FDir.Path() + "\\drives\\a\\"));
    EXPECT_EQ(Win32DosDevices::QueryDosDeviceA("q:"), std::vector<std::string>{other});
}

// Members are destroyed in reverse order: the shell object first, then the windows, and the folder
// last, when neither of them exists any more.
class Win32ShellNotificationsTest : public ::testing::Test {
protected:
    ScratchFolder FDir;
    Win32MessageWindows FWindows;
    Win32ShellNotifications FShell;
};

TEST_F(Win32ShellNotificationsTest, ACyrillicFolderRoundTripsThroughAnItemIdList) {
    const std::string folder = FDir.Path() + "\\" + Ansi("Мелодии");
    ASSERT_TRUE(::CreateDirectoryW(AnsiToWide(folder).c_str(), nullptr));
    const PidlResult r = FShell.SHILCreateFromPath(folder);
    ASSERT_EQ(r.error, 0u);
    ASSERT_NE(r.pidl, nullptr);
    std::string path;
    EXPECT_TRUE(FShell.SHGetPathFromIDListA(r.pidl, path));
    EXPECT_EQ(path, folder);
    // The caller owns a returned list and must free it. The missing folder below yields a null
    // list and an error code, so there is nothing to free.
    FShell.ILFree(r.pidl);

    const PidlResult missing = FShell.SHILCreateFromPath(FDir.Path() + "\\" + Ansi("нет такой"));
    EXPECT_EQ(missing.pidl, nullptr);
    EXPECT_NE(missing.error, 0u);
    EXPECT_FALSE(FShell.SysErrorMessage(missing.error).empty());
    EXPECT_FALSE(FShell.SHGetPathFromIDListA(nullptr, path));
}

TEST_F(Win32ShellNotificationsTest, ACreationInAnyOfSeveralWatchedFoldersArrivesAsThePrivateMessage) {
    std::vector<std::pair<std::string, std::intptr_t>> seen;
    const WindowHandle w = FWindows.AllocateHWnd([&](Message& m) {
        if (m.Msg != kWmShellNotify) return;
        // For this registration WParam points to an array of item lists and LParam carries the
        // event. The first list names the item, and its path is extracted while the message is
        // being handled.
        auto pidls = reinterpret_cast<ItemIdList const*>(m.WParam);
        std::string path;
        FShell.SHGetPathFromIDListA(pidls[0], path);
        seen.emplace_back(path, m.LParam);
    });
    // Several entries, as the mirror registers: the shell reads them at its own stride.
    std::vector<std::string> folders;
    // The entries keep their item lists until the registration has been cancelled; only then are
    // they freed.
    std::vector<SHChangeNotifyEntry> entries;
    for (const char* name : {"Мелодии", "Картинки", "Видео"}) {
        folders.push_back(FDir.Path() + "\\" + Ansi(name));
        ASSERT_TRUE(::CreateDirectoryW(AnsiToWide(folders.back()).c_str(), nullptr));
        const PidlResult r = FShell.SHILCreateFromPath(folders.back());
        ASSERT_EQ(r.error, 0u);
        entries.push_back({r.pidl, true});
    }
    const std::uint32_t id =
        FShell.SHChangeNotifyRegister(w, kShcnrfInterruptLevel | kShcnrfShellLevel, 0x2001F, kWmShellNotify, entries);
    ASSERT_NE(id, 0u) << FShell.SysErrorMessage(FShell.GetLastError());

    // The file goes into the last of the three folders. If the shell read the entries at a wrong
    // stride, the first might still match, but the last would not.
    const std::string created = folders.back() + "\\" + Ansi("новый.jpg");
    ::CloseHandle(::CreateFileW(AnsiToWide(created).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    Win32ShellNotifications::SHChangeNotify(SHCNE_CREATE, created);
    // The notification arrives through the message loop at a time of the shell's choosing, so the
    // test polls for up to 50 waits of 10 ms, about half a second, and stops at the first message.
    for (int i = 0; i < 50 && seen.empty(); ++i) {
        FWindows.ProcessMessages();
        if (seen.empty()) FWindows.WaitForMessages(10);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, created);
    // The top bit is masked off because the shell uses it to mark events that stem from an
    // interrupt; the remaining bits name the event.
    EXPECT_EQ(seen[0].second & ~static_cast<std::intptr_t>(0x80000000), SHCNE_CREATE);

    EXPECT_TRUE(FShell.SHChangeNotifyDeregister(id));
    seen.clear();
    // The same event is announced again, so the cancelled registration is the only difference from
    // the delivery above.
    Win32ShellNotifications::SHChangeNotify(SHCNE_CREATE, created);
    FWindows.ProcessMessages();
    EXPECT_TRUE(seen.empty()) << "nothing after the deregistration";
    for (const auto& e : entries) FShell.ILFree(e.pidl);
    FWindows.DeallocateHWnd(w);
}

}  // namespace
}  // namespace korvane
