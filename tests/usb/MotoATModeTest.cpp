/*
 * Drives the modem item, the modem list and the component around them against a fake serial port,
 * a fake device enumeration and a message queue pumped by hand. Items report their steps through a
 * debug hook that appends to the fixture's log, so many tests compare exact texts and their order.
 * Tests that care about one call clear the log after Open, because opening reports steps too. The
 * list tests change the enumeration and then call Refresh, while the component tests broadcast a
 * device change and let the window handler do the refresh.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeDeviceEnumeration.h"
#include "platform/fake/FakeSerialPort.h"
#include "usb/MotoATMode.h"

namespace korvane {
namespace {

// One report from the debug hook. Equality compares the item's address, not its contents, so a
// record may outlive its item as long as nobody follows the pointer.
struct DebugRecord {
    const TMotoATModemItem* item;
    std::string text;
    TDebugType type;
    bool subError;
    bool operator==(const DebugRecord&) const = default;
};

// Lets gtest print readable records when a comparison fails. The item pointer is left out, so two
// records that differ in the item alone print the same, and a type other than dtInfo shows as
// dtError.
std::ostream& operator<<(std::ostream& os, const DebugRecord& r) {
    return os << "{\"" << r.text << "\", " << (r.type == dtInfo ? "dtInfo" : "dtError") << ", "
              << (r.subError ? "sub" : "-") << "}";
}

class ATFixture : public ::testing::Test {
protected:
    // The path has the same "modem-N" form that MakeItem gives its device, with N taken from
    // devInst.
    FakeInterface& AddModem(std::uint32_t devInst) {
        return enumeration.Add(kUsbDeviceInterfaceClass, devInst, "modem-" + std::to_string(devInst),
                               "Motorola USB Modem");
    }
    // The returned hook captures the fixture, so it must not be called after the fixture is gone.
    TATDebugEvent Recorder() {
        return [this](TMotoATModemItem& item, const std::string& text, TDebugType type, bool subError) {
            log.push_back({&item, text, type, subError});
        };
    }
    // Builds an item without a list, still closed. The hook is attached after construction, so the
    // log starts with the first call a test makes on the item.
    std::unique_ptr<TMotoATModemItem> MakeItem(std::uint32_t devInst = 1) {
        TUSBDevice device;
        device.DevInst = devInst;
        device.DevicePath = "modem-" + std::to_string(devInst);
        auto item = std::make_unique<TMotoATModemItem>(serial, device);
        item->FOnDebug = Recorder();
        return item;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& r : log) texts.push_back(r.text);
        return texts;
    }

    // Items use the fake port and the log even while being destroyed. Locals of a test body go
    // before these members, which keeps both alive for that last close.
    FakeDeviceEnumeration enumeration;
    FakeSerialPort serial;
    QueuedMessageWindows windows;
    std::vector<DebugRecord> log;
};

using ModemItem = ATFixture;

// Modes 0, 1 and 2 map to the numbers 8, 22 and 24 in the command line. An unmapped mode such as 3
// or 255 returns without a write and without a debug report.
TEST_F(ModemItem, SwitchModeWritesTheFixedLineEndedByCrLf) {
    const std::tuple<int, std::string> cases[] = {
        {0, "AT+Mode=8\r\n"}, {1, "AT+Mode=22\r\n"}, {2, "AT+Mode=24\r\n"}, {3, ""}, {255, ""}};
    for (const auto& [mode, bytes] : cases) {
        SCOPED_TRACE(mode);
        // The port is shared by the cases, so earlier writes would otherwise break the check that
        // Writes stays empty.
        serial.Writes.clear();
        auto item = MakeItem();
        ASSERT_TRUE(item->Open());
        log.clear();
        item->SwitchMode(static_cast<std::uint8_t>(mode));
        EXPECT_EQ(serial.WrittenText(item->FHandle), bytes);
        if (bytes.empty()) {
            EXPECT_TRUE(serial.Writes.empty());
            EXPECT_TRUE(log.empty());
        }
    }
}

// Open sets the timeout before it reports "Open Phone". The switch then reports from the inside
// out: the write, the command, the switch. The write alone carries the subError flag, as the inner
// step of a command.
TEST_F(ModemItem, FreshSwitchReportsEveryStepInOrder) {
    auto item = MakeItem();
    ASSERT_TRUE(item->Open());
    item->SwitchMode(0);
    const TMotoATModemItem* self = item.get();
    const std::vector<DebugRecord> expected = {
        {self, "Phone Set TimeOut", dtInfo, false}, {self, "Open Phone", dtInfo, false},
        {self, "Phone Write Data", dtInfo, true},   {self, "Phone Send Command", dtInfo, false},
        {self, "Phone Switch", dtInfo, false},
    };
    EXPECT_EQ(log, expected);
    // One open applies the timeouts once. The value 100 goes into both the read and the write
    // constant, and the interval and the multipliers stay 0.
    ASSERT_EQ(serial.AppliedTimeouts.size(), 1u);
    const CommTimeouts& t = serial.AppliedTimeouts[0];
    EXPECT_EQ(std::tie(t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                       t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant),
              std::make_tuple(0u, 0u, 100u, 0u, 100u));
}

TEST_F(ModemItem, OpenSkipsTheTimeOutAlreadyInForceAndDoesNothingWhenOpen) {
    // This equals the item's default timeout, so Open finds nothing to change and logs no "Phone
    // Set TimeOut".
    serial.InitialTimeouts.ReadTotalTimeoutConstant = 100;
    auto item = MakeItem();
    ASSERT_TRUE(item->Open());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Open Phone"});
    log.clear();
    EXPECT_TRUE(item->Open());
    EXPECT_TRUE(log.empty());
    // The second Open returned true on the strength of the existing handle; the port was not
    // opened again.
    EXPECT_EQ(serial.OpenCount, 1);
}

TEST_F(ModemItem, OpenFailureLeavesTheItemClosed) {
    // Matches the path MakeItem builds for its default devInst of 1.
    serial.MissingPaths.insert("modem-1");
    auto item = MakeItem();
    EXPECT_FALSE(item->Open());
    EXPECT_EQ(item->FHandle, 0u);
    EXPECT_EQ(log, (std::vector<DebugRecord>{{item.get(), "Open Phone Failed", dtError, false}}));
}

// FTimeOut follows the value read back, not the value asked for. With a driver that caps at 255,
// asking for 500 reports a failure yet stores 255. If applying or reading back fails, the earlier
// 100 stays.
TEST_F(ModemItem, SetTimeOutKeepsWhatTheDriverReadsBack) {
    struct Case {
        const char* name;
        std::uint32_t value;
        void (*configure)(FakeSerialPort&);
        std::vector<std::string> texts;
        std::uint32_t timeOut;
    } cases[] = {
        {"already in force", 100, [](FakeSerialPort&) {}, {}, 100},
        {"stored unchanged", 500, [](FakeSerialPort&) {}, {"Phone Set TimeOut"}, 500},
        {"driver keeps another value",
         500,
         [](FakeSerialPort& s) { s.StoredTimeout = [](std::uint32_t v) { return v > 255 ? 255u : v; }; },
         {"Phone Set TimeOut Failed"},
         255},
        {"apply fails",
         500,
         [](FakeSerialPort& s) { s.FailSetCommTimeouts = true; },
         {"Phone Set TimeOut Failed"},
         100},
        {"read back fails",
         500,
         [](FakeSerialPort& s) { s.FailGetCommTimeoutsFromCall = s.GetCommTimeoutsCalls + 2; },
         {"Phone Set TimeOut Failed - Error Get TimeOut"},
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning over the fake resets its state but keeps its address. The previous case's item
        // has already been destroyed, so its close ran against the old state.
        serial = FakeSerialPort{};
        auto item = MakeItem();
        ASSERT_TRUE(item->Open());  // applies 100
        log.clear();
        // Configured after Open so that opening succeeds. The "+ 2" counts from here: SetTimeOut's
        // first read of the current timeouts still works, and its second, the read back after
        // applying, fails.
        c.configure(serial);
        item->SetTimeOut(c.value);
        EXPECT_EQ(Texts(), c.texts);
        for (const auto& r : log) EXPECT_EQ(r.type, r.text == "Phone Set TimeOut" ? dtInfo : dtError);
        EXPECT_EQ(item->FTimeOut, c.timeOut);
    }
}

// SwitchMode does not open the port by itself. The write fails first and each caller adds its own
// error, giving three records from the innermost step outwards.
TEST_F(ModemItem, SwitchOnAClosedItemReportsTheFailureChain) {
    auto item = MakeItem();
    item->SwitchMode(0);
    const TMotoATModemItem* self = item.get();
    const std::vector<DebugRecord> expected = {
        {self, "Phone Write Data Failed", dtError, true},
        {self, "Phone Send Command Failed", dtError, false},
        {self, "Phone Switch Mode Failed - Error Send Command", dtError, false},
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(serial.Writes.empty());
}

TEST_F(ModemItem, ALineCutShortIsNotASentCommand) {
    auto item = MakeItem();
    ASSERT_TRUE(item->Open());
    // The port now takes 3 bytes per write. "AT+Mode=8" plus CR LF is 11 bytes, so SendCommand
    // fails on the count although WriteData itself reports success.
    serial.ShortWrite = 3;
    log.clear();
    EXPECT_FALSE(item->SendCommand("AT+Mode=8"));
    EXPECT_EQ(item->WriteData(std::vector<std::uint8_t>{'A', 'T', '\r', '\n'}), 3u);
    // The first two records come from SendCommand, the third from the direct WriteData call, which
    // returns 3 of 4 bytes without reporting an error.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Phone Write Data", "Phone Send Command Failed", "Phone Write Data"}));
}

TEST_F(ModemItem, AnUnreadablePortStateClosesTheItem) {
    const std::pair<const char*, void (*)(FakeSerialPort&)> cases[] = {
        {"baud rate 0", [](FakeSerialPort& s) { s.BaudRate = 0; }},
        {"state unreadable", [](FakeSerialPort& s) { s.FailGetCommState = true; }},
    };
    for (const auto& [name, configure] : cases) {
        SCOPED_TRACE(name);
        serial = FakeSerialPort{};
        auto item = MakeItem();
        ASSERT_TRUE(item->Open());
        log.clear();
        configure(serial);
        // IsOpen is more than a query: it reads the port state, and on a failed read or a baud
        // rate of 0 it closes the handle and reports "Phone Close". Code that calls it must expect
        // FHandle to become 0.
        EXPECT_FALSE(item->IsOpen());
        EXPECT_EQ(item->FHandle, 0u);
        EXPECT_EQ(serial.OpenPorts(), 0u);
        EXPECT_EQ(Texts(), std::vector<std::string>{"Phone Close"});
    }
}

// Closing an item that was never opened counts as a failure and is reported. When the port refuses
// to close, the handle is kept so that a later Close can try again.
TEST_F(ModemItem, CloseReportsAndKeepsTheHandleOnFailure) {
    auto item = MakeItem();
    EXPECT_FALSE(item->Close());  // never opened
    ASSERT_TRUE(item->Open());
    const Handle h = item->FHandle;
    serial.FailClose = true;
    EXPECT_FALSE(item->Close());
    EXPECT_EQ(item->FHandle, h);
    serial.FailClose = false;
    EXPECT_TRUE(item->Close());
    EXPECT_EQ(item->FHandle, 0u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Close Phone Failed", "Phone Set TimeOut", "Open Phone",
                                                 "Close Phone Failed", "Phone Close"}));
}

TEST_F(ModemItem, DestroyingAnOpenItemClosesIt) {
    auto item = MakeItem();
    ASSERT_TRUE(item->Open());
    // The destructor closes the port with the hook still attached. The logged item pointer dangles
    // from here on, so the test reads nothing but the text.
    item.reset();
    EXPECT_EQ(serial.OpenPorts(), 0u);
    EXPECT_EQ(log.back().text, "Phone Close");
}

using ModemList = ATFixture;

// Returns the device instances in list order, so comparisons also check the order of the items.
std::vector<std::uint32_t> ListedDevInsts(const TMotoATModemList& list) {
    std::vector<std::uint32_t> ids;
    for (const auto& item : list.Items()) ids.push_back(item->FDevice.DevInst);
    return ids;
}

// The mouse shares the modem's interface class but not its name, and the p2k entry has the name
// under another class. Neither is listed, so a modem has to match on both.
TEST_F(ModemList, ANewListHoldsOnlyThePresentModems) {
    TMotoATModemList empty(enumeration, serial);
    EXPECT_EQ(empty.First(), nullptr);

    AddModem(1);
    enumeration.Add(kUsbDeviceInterfaceClass, 2, "mouse", "USB Optical Mouse");
    enumeration.Add(kP2KInterfaceClass, 3, "p2k", "Motorola USB Modem");
    TMotoATModemList list(enumeration, serial);
    EXPECT_EQ(ListedDevInsts(list), std::vector<std::uint32_t>{1});
}

TEST_F(ModemList, RefreshDropsVanishedModemsAndKeepsTheOthersInOrder) {
    AddModem(10);
    AddModem(20);
    AddModem(30);
    TMotoATModemList list(enumeration, serial);
    // These copies share ownership with the list, so the items survive being dropped by Refresh.
    const auto a = list.GetItem(0);
    const auto c = list.GetItem(2);
    ASSERT_TRUE(a->Open());

    // Removing two neighbours covers the case where erasing one item moves the next into its
    // place. From 10, 20, 30 the list becomes 30, 40.
    enumeration.Remove(kUsbDeviceInterfaceClass, 10);
    enumeration.Remove(kUsbDeviceInterfaceClass, 20);
    AddModem(40);
    list.Refresh();
    EXPECT_EQ(ListedDevInsts(list), (std::vector<std::uint32_t>{30, 40}));
    // Same object as before, moved from index 2 to index 0 rather than created anew.
    EXPECT_EQ(list.GetItem(0), c);
    // A dropped item is still usable by whoever holds it.
    EXPECT_NE(a->FHandle, 0u);
    EXPECT_TRUE(a->SendCommand("AT"));
}

TEST_F(ModemList, ADeviceListedAgainKeepsItsItem) {
    AddModem(1);
    TMotoATModemList list(enumeration, serial);
    const auto item = list.First();
    ASSERT_TRUE(item->Open());
    // A value other than the default 100 shows whether Refresh kept the item's state or replaced
    // the item.
    item->SetTimeOut(300);
    list.Refresh();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First(), item);
    EXPECT_EQ(item->FTimeOut, 300u);
    TUSBDevice same;
    same.DevInst = 1;
    // A device instance already in the list is refused with null; the existing item is not
    // returned.
    EXPECT_EQ(list.AddDevice(same), nullptr);
}

// The device returns with the same DevInst, but once a refresh has dropped the old item nothing
// carries over: the new one is closed and back at the default timeout of 100.
TEST_F(ModemList, AModemThatComesBackGetsAFreshItem) {
    AddModem(1);
    TMotoATModemList list(enumeration, serial);
    auto old = list.First();
    ASSERT_TRUE(old->Open());
    old->SetTimeOut(300);
    enumeration.Remove(kUsbDeviceInterfaceClass, 1);
    list.Refresh();
    EXPECT_EQ(list.Count(), 0);
    // Released by the last holder: the dropped item closes its port.
    old.reset();
    EXPECT_EQ(serial.OpenPorts(), 0u);

    AddModem(1);
    list.Refresh();
    ASSERT_NE(list.First(), nullptr);
    EXPECT_EQ(list.First()->FHandle, 0u);
    EXPECT_EQ(list.First()->FTimeOut, 100u);
}

class ATComponent : public ATFixture {
protected:
    // Queues the notification and then drains the queue, so the component's handlers have run by
    // the time this returns.
    void Broadcast(std::uint32_t code) {
        windows.BroadcastDeviceChange(kUsbDeviceInterfaceClass, code);
        windows.ProcessMessages();
    }
};

TEST_F(ATComponent, ListsPresentModemsAtCreationWithoutAnArrival) {
    AddModem(1);
    TMotoATMode mode(enumeration, windows, serial);
    int arrivals = 0;
    mode.OnArrival = [&](TComponent&) { ++arrivals; };
    EXPECT_EQ(mode.DeviceList().Count(), 1);
    EXPECT_TRUE(windows.IsWindow(mode.WindowHandleOf()));
    EXPECT_EQ(windows.RegistrationCount(), 1u);
    // Drains whatever construction may have queued, so a delayed arrival event would be counted
    // too.
    windows.ProcessMessages();
    EXPECT_EQ(arrivals, 0);
}

// The handlers record the list count at the moment they run. The counts 1 and 0 show that the
// refresh came first; the last 0 is the mouse, which raises the event without being listed.
TEST_F(ATComponent, ArrivalAndRemovalRefreshTheListBeforeTheEvent) {
    TMotoATMode mode(enumeration, windows, serial);
    std::vector<std::pair<std::string, int>> events;
    mode.OnArrival = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &mode);
        events.emplace_back("arrival", mode.DeviceList().Count());
    };
    mode.OnRemove = [&](TComponent&) { events.emplace_back("remove", mode.DeviceList().Count()); };

    AddModem(1);
    Broadcast(kDbtDeviceArrival);
    enumeration.Remove(kUsbDeviceInterfaceClass, 1);
    Broadcast(kDbtDeviceRemoveComplete);
    // Any USB device of the class raises the events, modem or not.
    enumeration.Add(kUsbDeviceInterfaceClass, 2, "mouse", "USB Optical Mouse");
    Broadcast(kDbtDeviceArrival);
    EXPECT_EQ(events, (std::vector<std::pair<std::string, int>>{{"arrival", 1}, {"remove", 0}, {"arrival", 0}}));
}

TEST_F(ATComponent, OtherDeviceChangesTouchNothing) {
    TMotoATMode mode(enumeration, windows, serial);
    int events = 0;
    mode.OnArrival = [&](TComponent&) { ++events; };
    // Present in the enumeration but not yet listed, so a count of 0 at the end proves that
    // neither message caused a refresh.
    AddModem(1);
    const DevBroadcastHdr volume{18, kDbtDevtypVolume, 0};
    // Result starts at 7, so reading 0 afterwards shows that the handler set it.
    Message volumeArrival{kWmDeviceChange, kDbtDeviceArrival, reinterpret_cast<std::intptr_t>(&volume), 7, nullptr};
    Message nodesChanged{kWmDeviceChange, kDbtDevNodesChanged, 0, 7, nullptr};
    ASSERT_TRUE(windows.SendMessageA(mode.WindowHandleOf(), volumeArrival));
    ASSERT_TRUE(windows.SendMessageA(mode.WindowHandleOf(), nodesChanged));
    EXPECT_EQ(volumeArrival.Result, 0);
    EXPECT_EQ(nodesChanged.Result, 0);
    EXPECT_EQ(mode.DeviceList().Count(), 0);
    EXPECT_EQ(events, 0);
}

TEST_F(ATComponent, ErrorsOfTheOwnersHandlersStayInTheWindow) {
    TMotoATMode mode(enumeration, windows, serial);
    mode.OnArrival = [](TComponent&) { throw std::runtime_error("handler failed"); };
    AddModem(1);
    EXPECT_NO_THROW(Broadcast(kDbtDeviceArrival));
    // The refresh ran before the handler threw, so the new modem is listed despite the exception.
    EXPECT_EQ(mode.DeviceList().Count(), 1);
}

// The hook is copied to items when it is applied and again on a device change. A plain Refresh
// does not do this, so an item found by polling stays silent until the next notification.
TEST_F(ATComponent, DebugHookReachesListedItemsAtOnceAndNewOnesOnTheNextDeviceChange) {
    AddModem(1);
    TMotoATMode mode(enumeration, windows, serial);
    mode.ApplyDebugHook(Recorder());
    EXPECT_TRUE(static_cast<bool>(mode.DeviceList().First()->FOnDebug));

    AddModem(2);
    mode.DeviceList().Refresh();  // as the application's poll does
    const auto second = mode.DeviceList().GetItem(1);
    EXPECT_FALSE(static_cast<bool>(second->FOnDebug));
    Broadcast(kDbtDeviceArrival);
    ASSERT_TRUE(static_cast<bool>(second->FOnDebug));
    // Closing an unopened item produces exactly one report, a cheap way to see that the hook is
    // live.
    second->Close();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].item, second.get());

    // An empty hook is passed on as well and clears the one held by each listed item.
    mode.ApplyDebugHook(nullptr);
    for (const auto& item : mode.DeviceList().Items()) EXPECT_FALSE(static_cast<bool>(item->FOnDebug));
}

TEST_F(ATComponent, AboutIsFixedAndTheWindowGoesWithTheComponent) {
    // Kept outside the inner scope so the handle can be checked after the component is destroyed.
    WindowHandle window = 0;
    {
        TMotoATMode mode(enumeration, windows, serial);
        const std::string banner = mode.About();
        EXPECT_FALSE(banner.empty());
        // The setter accepts the text, but About keeps returning the same banner.
        mode.SetAbout("stored text");
        EXPECT_EQ(mode.About(), banner);
        window = mode.WindowHandleOf();
    }
    EXPECT_FALSE(windows.IsWindow(window));
    EXPECT_EQ(windows.RegistrationCount(), 0u);
}

}  // namespace
}  // namespace korvane
