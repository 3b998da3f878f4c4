/*
 * Runs TShellNotify against a fake shell and counted windows, through activation, changed
 * settings, refusals and incoming messages. Activation allocates a window and registers the
 * folders with the shell; a shell message sent to that window then comes out of OnNotify as one
 * event with one or two paths. The fake keeps its past registrations, so tests can inspect them
 * after deactivation. Ending or failing an activation has to give back the window and the
 * registration.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeShellNotifications.h"
#include "shell/ShellNotify.h"

namespace korvane {
namespace {

// The shell event bit of every event but neOther, in ordinal order.
const std::uint32_t kBits[] = {0x8000000, 0x800, 0x2,     0x4, 0x100, 0x10000, 0x80,   0x20,   0x40,  0x8,
                               0x200,     0x400, 0x20000, 0x1, 0x10,  0x4000,  0x1000, 0x8000, 0x2000};

TEST(ShellNotifyTables, EveryEventMapsToItsBitAndBack) {
    // The ordinal doubles as the index into kBits, so the table has to follow the order of the
    // enumeration, with neOther last.
    for (int e = 0; e < neOther; ++e) {
        SCOPED_TRACE(e);
        const auto event = static_cast<TShellNotifyEvent>(e);
        EXPECT_EQ(EventsToMask({event}), kBits[e]);
        EXPECT_EQ(MaskToEvent(kBits[e]), event);
    }
    EXPECT_EQ(EventsToMask({neOther}), 0u);
    // 0x2001F is 0x20000 + 0x10 + 0x8 + 0x4 + 0x2 + 0x1: rename folder, remove folder, make
    // folder, delete, create and rename item.
    EXPECT_EQ(EventsToMask(TShellNotifyEvents::Default()), 0x2001Fu);
    EXPECT_EQ(TShellNotifyEvents::Default(),
              (TShellNotifyEvents{neCreate, neDelete, neMkDir, neRenameFolder, neRenameItem, neRmDir}));
    // No event matches zero, two bits at once, a bit without an entry, or the interrupt flag on
    // its own.
    for (std::uint32_t odd : {0u, 0x2u | 0x1000u, 0x40000u /* SHCNE_FREESPACE */, 0x80000000u}) {
        SCOPED_TRACE(odd);
        EXPECT_EQ(MaskToEvent(odd), neOther);
    }
}

// Hidden windows that count how many exist.
class CountingWindows : public QueuedMessageWindows {
public:
    WindowHandle AllocateHWnd(WndProc proc) override {
        ++Live;
        return QueuedMessageWindows::AllocateHWnd(std::move(proc));
    }
    void DeallocateHWnd(WindowHandle window) override {
        // Asked before the base class releases the window, since afterwards the answer would be
        // no. Releasing an unknown or already released handle leaves the count alone.
        if (IsWindow(window)) --Live;
        QueuedMessageWindows::DeallocateHWnd(window);
    }
    int Live = 0;
};

class ShellNotifyTest : public ::testing::Test {
protected:
    // Needs at least one earlier activation that reached the shell, as back() on an empty vector
    // is undefined.
    const FakeShellNotifications::Registration& LastRegistration() const { return shell.Registrations.back(); }
    void Activate() { notify.SetActive(true); }
    // Looks at both sides: the notifier's own state, and what the windows and the shell still hold
    // for it. A leak would show only in the last two checks.
    void ExpectInactive() {
        EXPECT_FALSE(notify.Active());
        EXPECT_EQ(notify.WindowHandleOf(), 0u);
        EXPECT_EQ(windows.Live, 0);
        EXPECT_EQ(shell.ActiveRegistrations(), 0);
    }

    // The order matters. The notifier refers to the two above it, so it is built last and
    // destroyed first, while both can still take back its window and registration.
    CountingWindows windows;
    FakeShellNotifications shell;
    TShellNotify notify{windows, shell};
};

TEST_F(ShellNotifyTest, RegistersOneRecursiveEntryPerFolderWithItsMask) {
    notify.PathList() = {"C:\\work\\drives\\a\\", "C:\\work\\drives\\a\\mobile"};
    Activate();
    ASSERT_TRUE(notify.Active());
    ASSERT_EQ(shell.Registrations.size(), 1u);
    const auto& r = LastRegistration();
    EXPECT_EQ(r.Window, notify.WindowHandleOf());
    EXPECT_TRUE(windows.IsWindow(r.Window));
    EXPECT_EQ(r.Sources, 3u);
    EXPECT_EQ(r.Events, 0x2001F);
    EXPECT_EQ(r.Msg, 0x5400u);
    // The fake turns the item id lists back into paths, so this compares folders and their order,
    // trailing backslash included.
    EXPECT_EQ(r.EntryPaths, notify.PathList());
    for (const auto& e : r.Entries) EXPECT_TRUE(e.fRecursive);
    // The shell keeps its own copies; ours are freed at once.
    EXPECT_EQ(shell.LivePidls(), 0u);
}

TEST_F(ShellNotifyTest, EventSetDecidesTheMask) {
    struct Case {
        TShellNotifyEvents events;
        std::int32_t mask;
    } cases[] = {
        {TShellNotifyEvents::Default(), 0x2001F},
        {TShellNotifyEvents{}, 0x7FFFFFFF},  // nothing chosen: every event
        {TShellNotifyEvents{neOther}, 0},    // a registration that asks for nothing
        {TShellNotifyEvents{neCreate, neUpdateImage}, 0x8002},
    };
    // The events are set while the notifier is inactive and take effect on activation. In the last
    // row, 0x2 for create and 0x8000 for an updated image make 0x8002.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events.Value());
        notify.SetNotifyEvents(c.events);
        Activate();
        EXPECT_EQ(LastRegistration().Events, c.mask);
        notify.SetActive(false);
    }
}

TEST_F(ShellNotifyTest, EmptyPathListWatchesEverythingWithOneEntryWithoutItemIdList) {
    Activate();
    const auto& r = LastRegistration();
    ASSERT_EQ(r.Entries.size(), 1u);
    EXPECT_EQ(r.Entries[0].pidl, nullptr);
    EXPECT_TRUE(r.Entries[0].fRecursive);
    // With no folder given, no path is even offered to the shell for conversion.
    EXPECT_TRUE(shell.CreatedFromPaths.empty());
}

TEST_F(ShellNotifyTest, ActivationHappensOnceAndDeactivationOnlyWhenActive) {
    notify.SetActive(false);
    EXPECT_EQ(windows.PendingCount(), 0u);
    Activate();
    // The second activation has to be ignored; otherwise there would be two registrations below.
    Activate();
    EXPECT_EQ(shell.Registrations.size(), 1u);
    notify.SetActive(false);
    notify.SetActive(false);
    ExpectInactive();
    EXPECT_TRUE(shell.Registrations[0].Deregistered);
}

TEST_F(ShellNotifyTest, SettingsWrittenWhileActive) {
    Activate();
    const WindowHandle window = notify.WindowHandleOf();
    notify.SetNotifyEvents(TShellNotifyEvents::Default());  // same value
    EXPECT_TRUE(notify.Active());
    EXPECT_TRUE(windows.IsWindow(window));

    // Lines added through the list itself count from the next activation.
    notify.PathList().push_back("C:\\mirror\\a");
    EXPECT_TRUE(notify.Active());
    // The running registration still has the single entry without an item id list that it got when
    // the path list was empty.
    EXPECT_EQ(LastRegistration().Entries[0].pidl, nullptr);

    // A different event set deactivates the notifier and doesn't start it again. The caller has to
    // activate it, and that is also when the added line is picked up.
    notify.SetNotifyEvents(TShellNotifyEvents{neCreate});
    ExpectInactive();
    EXPECT_FALSE(windows.IsWindow(window));
    Activate();
    EXPECT_EQ(LastRegistration().EntryPaths, std::vector<std::string>{"C:\\mirror\\a"});
    EXPECT_EQ(LastRegistration().Events, 0x2);

    // A copy, so that the setter isn't handed a reference to the very list it replaces.
    const std::vector<std::string> same = notify.PathList();
    notify.SetPathList(same);  // even an identical list deactivates
    ExpectInactive();
    EXPECT_EQ(notify.PathList(), same);
}

TEST_F(ShellNotifyTest, PathListTextEndsEveryLineWithCrLf) {
    EXPECT_EQ(notify.PathListText(), "");
    notify.SetPathList({"C:\\a", "C:\\\xE4\xE8\xF1\xEA"});
    // The last line gets its line end too, and the non-ASCII bytes pass through unchanged.
    EXPECT_EQ(notify.PathListText(), "C:\\a\r\nC:\\\xE4\xE8\xF1\xEA\r\n");
}

TEST_F(ShellNotifyTest, DestroyingAnActiveNotifierDeregistersAndReleasesItsWindow) {
    WindowHandle window = 0;
    {
        // Lives in its own scope so that its destructor runs while still active, without a
        // SetActive(false) before it.
        TShellNotify other(windows, shell);
        other.SetActive(true);
        window = other.WindowHandleOf();
    }
    EXPECT_FALSE(windows.IsWindow(window));
    EXPECT_EQ(windows.Live, 0);
    EXPECT_EQ(shell.ActiveRegistrations(), 0);
}

TEST_F(ShellNotifyTest, FolderListsPastTheLimitsAreRefusedWhole) {
    // The limits are inclusive: 1024 folders and 260 characters pass, one more of either is
    // refused. In the refused rows that start with a good folder, one bad line is enough to reject
    // the whole list.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool accepted;
    } cases[] = {
        {"1024 folders", std::vector<std::string>(1024, "C:\\f"), true},
        {"1025 folders", std::vector<std::string>(1025, "C:\\f"), false},
        {"260 characters", {"C:\\a", std::string(260, 'x')}, true},
        {"261 characters", {"C:\\a", std::string(261, 'x')}, false},
        {"zero byte", {std::string("C:\\a\0b", 6)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the check for a refused list shows that not even its good
        // lines were converted.
        shell.CreatedFromPaths.clear();
        notify.SetPathList(c.lines);
        if (c.accepted) {
            EXPECT_NO_THROW(Activate());
            EXPECT_TRUE(notify.Active());
            EXPECT_EQ(LastRegistration().Entries.size(), c.lines.size());
            notify.SetActive(false);
        } else {
            // Caught by hand because the error's fields are checked as well. ADD_FAILURE covers
            // the case where nothing is thrown.
            try {
                Activate();
                ADD_FAILURE() << "activation accepted";
            } catch (const EShellNotifyError& e) {
                // Zero, because the notifier refuses the list itself and no OS error is involved.
                EXPECT_EQ(e.ErrorCode(), 0u);
                EXPECT_NE(std::string(e.what()), "");
            }
            ExpectInactive();
            EXPECT_TRUE(shell.CreatedFromPaths.empty());
        }
    }
}

TEST_F(ShellNotifyTest, ShellRefusalRaisesTheOsErrorAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*configure)(FakeShellNotifications&);
        std::uint32_t code;
        std::string text;
    } cases[] = {
        {"unresolvable folder", [](FakeShellNotifications& s) { s.FailPaths.insert("C:\\b"); }, 3,
         "The system cannot find the path specified."},
        {"registration refused", [](FakeShellNotifications& s) { s.FailRegister = true; }, 5, "Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each row, so the failure set up for one doesn't carry into the next. The
        // windows are shared, which is why Live has to be back at zero after every row.
        FakeShellNotifications failing;
        c.configure(failing);
        TShellNotify n(windows, failing);
        // The folder that fails is the second of three, so an item id list for "C:\a" may already
        // exist when the error comes. LivePidls below checks that it was freed.
        n.PathList() = {"C:\\a", "C:\\b", "C:\\c"};
        try {
            n.SetActive(true);
            ADD_FAILURE() << "activation accepted";
        } catch (const EShellNotifyError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            // The message has to carry both the system's text and the number, so that either can
            // be searched for.
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.code)), std::string::npos) << e.what();
        }
        EXPECT_FALSE(n.Active());
        EXPECT_EQ(n.WindowHandleOf(), 0u);
        EXPECT_EQ(windows.Live, 0);
        EXPECT_EQ(n.NotifyId(), 0u);
        EXPECT_EQ(failing.ActiveRegistrations(), 0);
        EXPECT_EQ(failing.LivePidls(), 0u);
    }
}

// One shell message and the event expected from it. With secondPath false, the second pointer in
// the message isn't a valid list.
struct DecodeCase {
    const char* name;
    std::uint32_t bits;
    TShellNotifyEvent event;
    bool secondPath;
};

// Joins the fixture with the parameter interface, so every row gets its own fresh notifier, shell
// and windows.
class ShellNotifyDecode : public ShellNotifyTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ShellNotifyDecode, TurnsTheMessageIntoOneEventWithItsPaths) {
    const DecodeCase& c = GetParam();
    std::vector<std::tuple<TShellNotifyEvent, std::string, std::string>> events;
    notify.OnNotify = [&](TShellNotify& sender, TShellNotifyEvent event, const std::string& path1,
                          const std::string& path2) {
        EXPECT_EQ(&sender, &notify);
        events.emplace_back(event, path1, path2);
    };
    Activate();
    // The second item id list is read only for events that carry two paths: an
    // address that must not be read stands in for it otherwise.
    const ItemIdList second = c.secondPath ? shell.MakePidl("X:\\new name.jpg") : reinterpret_cast<ItemIdList>(0x10);
    Message m = shell.NotifyMessage(0x5400, c.bits, shell.MakePidl("X:\\old name.jpg"), second);
    // A value other than zero, so that the check after the call proves the notifier wrote the
    // result.
    m.Result = 7;
    ASSERT_TRUE(windows.SendMessageA(notify.WindowHandleOf(), m));
    EXPECT_EQ(m.Result, 0);
    ASSERT_EQ(events.size(), 1u);
    // The interrupt flag is removed before the lookup, so 0x80000002 still means create. Two event
    // bits together, 0x1002, match no single event and give neOther.
    EXPECT_EQ(std::get<0>(events[0]), c.event);
    EXPECT_EQ(std::get<1>(events[0]), "X:\\old name.jpg");
    EXPECT_EQ(std::get<2>(events[0]), c.secondPath ? "X:\\new name.jpg" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellNotifyDecode,
                         ::testing::Values(DecodeCase{"Create", 0x2, neCreate, false},
                                           DecodeCase{"CreateInterrupt", 0x80000002, neCreate, false},
                                           DecodeCase{"RenameItem", 0x1, neRenameItem, true},
                                           DecodeCase{"RenameItemInterrupt", 0x80000001, neRenameItem, true},
                                           DecodeCase{"RenameFolder", 0x20000, neRenameFolder, true},
                                           DecodeCase{"UpdateImage", 0x8000, neUpdateImage, true},
                                           DecodeCase{"CombinedBits", 0x2 | 0x1000, neOther, false},
                                           DecodeCase{"NotInTheTable", 0x40000, neOther, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ShellNotifyTest, UnresolvablePathsStillRaiseTheEvent) {
    std::vector<std::string> paths;
    notify.OnNotify = [&](TShellNotify&, TShellNotifyEvent, const std::string& p1, const std::string& p2) {
        paths = {p1, p2};
    };
    Activate();
    // A rename, as that is an event for which both lists are read. Each one that can't be resolved
    // gives an empty path, and the handler still runs.
    Message m = shell.NotifyMessage(0x5400, 0x1, shell.MakeUnresolvablePidl(), shell.MakeUnresolvablePidl());
    windows.PostMessageA(notify.WindowHandleOf(), m);
    windows.ProcessMessages();
    EXPECT_EQ(paths, (std::vector<std::string>{"", ""}));
}

TEST_F(ShellNotifyTest, AHandlerMayDeactivateTheNotifierWhileItRuns) {
    int calls = 0;
    notify.OnNotify = [&](TShellNotify& sender, TShellNotifyEvent, const std::string&, const std::string&) {
        ++calls;
        sender.SetActive(false);
        // Clears the handler from inside its own call, so whoever calls it has to keep the
        // callable alive until it returns.
        sender.OnNotify = nullptr;
    };
    Activate();
    const WindowHandle window = notify.WindowHandleOf();
    windows.PostMessageA(window, shell.NotifyMessage(0x5400, 0x2, shell.MakePidl("X:\\a")));
    // Queued before the loop runs, so this message is already waiting when the first one
    // deactivates the notifier.
    windows.PostMessageA(window, shell.NotifyMessage(0x5400, 0x2, shell.MakePidl("X:\\b")));
    windows.ProcessMessages();
    EXPECT_EQ(calls, 1);  // the second message died with the window
    ExpectInactive();
}

}  // namespace
}  // namespace korvane
