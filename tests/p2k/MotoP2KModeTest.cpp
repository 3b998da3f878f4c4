// The phone handle's life cycle, the device list and the component's events.
#include <gtest/gtest.h>

#include "P2KFixture.h"
#include "p2k/MotoP2KMode.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeDeviceEnumeration.h"

namespace korvane {
namespace {

using test::DebugEvent;
using test::Error;
using test::Info;
using test::kPhoneDescription;

class P2KComponent : public ::testing::Test {
protected:
    // Changes only what an enumeration will find. The component notices at its construction or at
    // the next Broadcast, so a test can set up several changes before one refresh.
    void Plug(std::uint32_t ADevInst) {
        enumeration.Add(kP2KInterfaceClass, ADevInst, "\\\\?\\usb#p2k#" + std::to_string(ADevInst), kPhoneDescription);
    }
    void Unplug(std::uint32_t ADevInst) { enumeration.Remove(kP2KInterfaceClass, ADevInst); }
    void Create() {
        component = std::make_unique<TMotoP2KMode>(enumeration, windows, io, clock);
        // The handlers are attached after construction, so the log holds only what later refreshes
        // raise. The count in each text shows that the list is already up to date when the event
        // fires.
        component->OnArrival = [this](TComponent& sender) {
            EXPECT_EQ(&sender, component.get());
            log.push_back("arrival " + std::to_string(component->DeviceList().Count()));
        };
        component->OnRemove = [this](TComponent&) {
            log.push_back("remove " + std::to_string(component->DeviceList().Count()));
        };
    }
    // Messages are processed right after the broadcast, so the list can be checked as soon as this
    // returns.
    void Broadcast(std::uint32_t AEvent) {
        windows.BroadcastDeviceChange(kP2KInterfaceClass, AEvent);
        windows.ProcessMessages();
    }
    std::vector<std::uint32_t> Listed() const {
        std::vector<std::uint32_t> out;
        for (const auto& i : component->DeviceList().Items()) out.push_back(i->FDevice.DevInst);
        return out;
    }

    std::vector<std::string> log;
    fake::FakeClock clock;
    // Takes the clock by reference, so the clock has to be declared before it.
    test::ScriptedDeviceIo io{clock};
    FakeDeviceEnumeration enumeration;
    QueuedMessageWindows windows;
    // Declared last and so destroyed first, while the enumeration, windows, device access and
    // clock it was given still exist.
    std::unique_ptr<TMotoP2KMode> component;
};

TEST_F(P2KComponent, PhonePresentAtStartIsListedWithoutAnArrival) {
    Plug(1);
    // Same interface class but another description: the class alone does not get a device listed.
    enumeration.Add(kP2KInterfaceClass, 9, "\\\\?\\usb#other", "Some Other Interface");
    Create();
    windows.ProcessMessages();
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(log.empty());
    const auto first = component->DeviceList().First();
    EXPECT_EQ(first->FDevice.DevicePath, "\\\\?\\usb#p2k#1");
    EXPECT_EQ(first->Sequence(), 1u);
    EXPECT_EQ(first->FSACOptions(), fsacBP);
    EXPECT_FALSE(first->OnDebug());
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(windows.RegistrationCount(), 1u);
}

TEST_F(P2KComponent, ArrivalsAndRemovalsKeepTheOrder) {
    Create();
    EXPECT_EQ(component->DeviceList().First(), nullptr);

    Plug(1);
    Broadcast(kDbtDeviceArrival);
    // Holding the old item keeps its address in use, so the inequality check further down cannot
    // fail through a new item landing on the same address.
    const auto first = component->DeviceList().First();
    Plug(2);
    Broadcast(kDbtDeviceArrival);
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{1, 2}));
    // A refresh keeps the existing item for a phone that is still plugged in, so state held in it
    // survives.
    EXPECT_EQ(component->DeviceList().First(), first);

    Unplug(1);
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{2}));

    // A phone that comes back gets a new item.
    Plug(1);
    Broadcast(kDbtDeviceArrival);
    // Remaining phones keep their places and a new one goes to the end, so phone 1 comes back
    // behind phone 2.
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_NE(component->DeviceList().GetItem(1), first);

    Unplug(1);
    Unplug(2);
    // Two phones vanish with one message. The refresh compares the list with the enumeration, so a
    // single event reports a count of 0.
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"arrival 1", "arrival 2", "remove 1", "arrival 2", "remove 0"}));
}

// An event says that a refresh took place, not that the list changed. Nothing was unplugged before
// the second broadcast, yet "remove 1" is logged.
TEST_F(P2KComponent, EventIsRaisedAfterEveryRefreshEvenWithoutChange) {
    Plug(1);
    Create();
    Broadcast(kDbtDeviceArrival);
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_EQ(log, (std::vector<std::string>{"arrival 1", "remove 1"}));
}

TEST_F(P2KComponent, OtherDeviceChangesLeaveTheListAlone) {
    Plug(1);
    Create();
    Unplug(1);  // a refresh now would drop the phone
    DevBroadcastHdr volume{12, kDbtDevtypVolume, 0};
    DevBroadcastDeviceInterface iface{32, kDbtDevtypDeviceInterface, 0, kP2KInterfaceClass, {}};
    struct Case {
        std::uintptr_t Event;
        std::intptr_t Data;
    };
    // Each case misses one condition for a refresh: an arrival of another device type, the right
    // interface with another event, and a change notice without data.
    const Case cases[] = {
        {kDbtDeviceArrival, reinterpret_cast<std::intptr_t>(&volume)},
        {0x8001, reinterpret_cast<std::intptr_t>(&iface)},  // query remove
        {kDbtDevNodesChanged, 0},
    };
    for (const Case& c : cases) {
        // The result starts at 77, so the 0 checked below must have been written by the window's
        // handling of the message.
        Message m{kWmDeviceChange, c.Event, c.Data, 77, nullptr};
        ASSERT_TRUE(windows.SendMessageA(component->WindowHandleOf(), m));
        EXPECT_EQ(m.Result, 0);
    }
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(log.empty());
}

TEST_F(P2KComponent, HandlerExceptionsStayInsideTheWindow) {
    Create();
    component->OnArrival = [](TComponent&) { throw std::runtime_error("handler"); };
    Plug(1);
    Message m{kWmDeviceChange, kDbtDeviceArrival, 0, 5, nullptr};
    DevBroadcastDeviceInterface iface{32, kDbtDevtypDeviceInterface, 0, kP2KInterfaceClass, {}};
    // Set here because the structure it points to is declared after the message.
    m.LParam = reinterpret_cast<std::intptr_t>(&iface);
    EXPECT_NO_THROW(windows.SendMessageA(component->WindowHandleOf(), m));
    EXPECT_EQ(m.Result, 0);
    // The list was refreshed before the handler ran, so its exception does not cost the new phone
    // its entry.
    EXPECT_EQ(Listed(), (std::vector<std::uint32_t>{1}));
}

// The component remembers the target and the hook and hands them to items created by later
// refreshes; at this point the list is still empty.
TEST_F(P2KComponent, HookAndTargetReachItemsAddedLater) {
    Create();
    std::vector<std::string> texts;
    component->ApplyFSACOptions(fsacAP);
    component->ApplyDebugHook([&](TMotoP2KModemItem&, const std::string& t, TDebugType, bool) { texts.push_back(t); });
    EXPECT_EQ(component->FSACOptions(), fsacAP);

    Plug(1);
    Broadcast(kDbtDeviceArrival);
    const auto item = component->DeviceList().First();
    EXPECT_EQ(item->FSACOptions(), fsacAP);
    item->Open();
    EXPECT_EQ(texts, (std::vector<std::string>{"Open Phone"}));
    component.reset();  // the open item reports its close while texts still lives
}

TEST_F(P2KComponent, ClearedHookAndNewTargetReachEveryItemAtOnce) {
    Plug(1);
    Plug(2);
    Create();
    int calls = 0;
    component->ApplyDebugHook([&](TMotoP2KModemItem&, const std::string&, TDebugType, bool) { ++calls; });
    component->ApplyFSACOptions(fsacAP);
    for (const auto& i : component->DeviceList().Items()) {
        EXPECT_TRUE(i->OnDebug());
        EXPECT_EQ(i->FSACOptions(), fsacAP);
    }
    component->ApplyDebugHook(nullptr);
    component->ApplyFSACOptions(fsacBP);
    for (const auto& i : component->DeviceList().Items()) {
        EXPECT_FALSE(i->OnDebug());
        EXPECT_EQ(i->FSACOptions(), fsacBP);
        // Opening would log "Open Phone" through a hook that was still set, so zero calls confirm
        // that clearing took effect in each item.
        i->Open();
    }
    EXPECT_EQ(calls, 0);
}

// The list shares ownership of its items. Removing a phone only drops the list's share, so a
// running operation can finish on an open handle.
TEST_F(P2KComponent, DroppedItemStaysUsableWhileHeld) {
    Plug(1);
    Create();
    auto held = component->DeviceList().First();
    ASSERT_TRUE(held->Open());
    const Handle handle = held->GetHandle();

    // Unplugged in the middle of an operation that still holds the item.
    Unplug(1);
    Broadcast(kDbtDeviceRemoveComplete);
    EXPECT_EQ(component->DeviceList().Count(), 0);
    EXPECT_TRUE(held->IsOpen());
    // The bytes 00 2F 00 61 decode to "/a", which shows that the dropped item still carries out a
    // full exchange.
    io.Replies.push_back({{0x00, 0x2F, 0x00, 0x61}, 1, std::nullopt, false});
    EXPECT_EQ(held->GetDrives(), "/a");
    EXPECT_TRUE(io.Closed.empty());

    // The last holder lets go: the handle is closed then.
    held.reset();
    EXPECT_EQ(io.Closed, (std::vector<Handle>{handle}));
}

TEST_F(P2KComponent, AboutIsFixed) {
    Create();
    const std::string banner = component->About();
    EXPECT_FALSE(banner.empty());
    // The setter is accepted but has no effect on the text that is returned.
    component->SetAbout("stored text");
    EXPECT_EQ(component->About(), banner);
}

TEST_F(P2KComponent, DestroyingTheComponentReleasesItsWindow) {
    Create();
    const WindowHandle window = component->WindowHandleOf();
    EXPECT_TRUE(windows.IsWindow(window));
    // The window has to go with the component, or a later device message could reach an object
    // that no longer exists.
    component.reset();
    EXPECT_FALSE(windows.IsWindow(window));
}

// The phone handle's open and close, with the debug hook bound.
using P2KItem = test::P2KPhone;

TEST_F(P2KItem, OpenAndCloseReportEachStep) {
    // The fixture opened the phone once.
    EXPECT_EQ(io.Opened, (std::vector<std::string>{"\\\\?\\usb#p2k#1"}));
    // Opening an open phone succeeds without touching the device again and without an event.
    EXPECT_TRUE(item->Open());
    EXPECT_EQ(io.Opened.size(), 1u);
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(item->Close());
    EXPECT_FALSE(item->IsOpen());
    // Closing a closed phone is an error, and no close is passed to the device layer.
    EXPECT_FALSE(item->Close());
    // A failed open must not leave the invalid value behind: the item goes back to 0, its mark for
    // closed.
    io.NextHandle = kInvalidHandle;
    EXPECT_FALSE(item->Open());
    EXPECT_EQ(item->GetHandle(), 0u);
    io.NextHandle = 0x99;
    EXPECT_TRUE(item->Open());
    EXPECT_EQ(item->GetHandle(), 0x99u);
    io.CloseResult = false;
    EXPECT_FALSE(item->Close());
    // After a failed close the handle is kept, so the item still counts as open and the close can
    // be tried again.
    EXPECT_EQ(item->GetHandle(), 0x99u);
    EXPECT_EQ(events, (std::vector{Info("Close Phone"), Error("Close Phone is Failed"), Error("Open Phone is Failed"),
                                   Info("Open Phone"), Error("Close Phone is Failed")}));
    EXPECT_EQ(io.Closed, (std::vector<Handle>{0x44, 0x99}));  // never the closed state's 0
}

TEST_F(P2KItem, ReleasingTheItemClosesItsHandle) {
    const Handle handle = item->GetHandle();
    // Destroying the component does not close the phone, because the test still holds the item.
    // The event expected at the end arrives after the component is gone, so the item must carry
    // the debug hook itself.
    component.reset();
    EXPECT_TRUE(io.Closed.empty());
    item.reset();
    EXPECT_EQ(io.Closed, (std::vector<Handle>{handle}));
    EXPECT_EQ(events, (std::vector{Info("Close Phone")}));
}

TEST_F(P2KItem, ThrowingDebugHookDoesNotEscape) {
    // Throws an int, so the guard around the hook has to catch more than std::exception.
    component->ApplyDebugHook([](TMotoP2KModemItem&, const std::string&, TDebugType, bool) { throw 1; });
    EXPECT_NO_THROW(item->Close());
    EXPECT_NO_THROW(item->Open());
}

}  // namespace
}  // namespace korvane
