/*
 * Checks when window messages are delivered and when they are dropped. A device broadcast is
 * queued for the windows registered for its class and reaches their procedures only in
 * ProcessMessages, while SendMessageA calls the procedure at once. Releasing a window ends its
 * registration and discards what was queued for it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/QueuedMessageWindows.h"

namespace korvane {

TEST(QueuedMessageWindows, BroadcastReachesOnlyWindowsRegisteredForTheClass) {
    QueuedMessageWindows windows;
    std::vector<std::uintptr_t> seenA, seenB;
    const auto a = windows.AllocateHWnd([&](Message& m) { seenA.push_back(m.WParam); });
    const auto b = windows.AllocateHWnd([&](Message& m) { seenB.push_back(m.WParam); });
    EXPECT_NE(windows.RegisterDeviceNotificationA(a, kP2KInterfaceClass), 0u);
    EXPECT_NE(windows.RegisterDeviceNotificationA(b, kUsbDeviceInterfaceClass), 0u);

    windows.BroadcastDeviceChange(kP2KInterfaceClass, kDbtDeviceArrival);
    EXPECT_TRUE(seenA.empty()) << "delivery waits for the message loop";
    windows.ProcessMessages();
    EXPECT_EQ(seenA, std::vector<std::uintptr_t>{kDbtDeviceArrival});
    EXPECT_TRUE(seenB.empty());
}

TEST(QueuedMessageWindows, MessagesForAReleasedWindowAreDropped) {
    QueuedMessageWindows windows;
    int calls = 0;
    const auto w = windows.AllocateHWnd([&](Message&) { ++calls; });
    windows.RegisterDeviceNotificationA(w, kP2KInterfaceClass);
    windows.BroadcastDeviceChange(kP2KInterfaceClass, kDbtDeviceArrival);
    // Comes after the broadcast on purpose, so that a message is already queued when its window
    // goes.
    windows.DeallocateHWnd(w);
    windows.ProcessMessages();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(windows.RegistrationCount(), 0u);
    EXPECT_FALSE(windows.PostMessageA(w, Message{}));
}

TEST(QueuedMessageWindows, AWindowMayReleaseItselfInsideItsOwnProcedure) {
    QueuedMessageWindows windows;
    WindowHandle w = 0;
    int calls = 0;
    w = windows.AllocateHWnd([&](Message&) {
        ++calls;
        // The procedure releases the window it is running for, so its callable has to outlive the
        // call. It captures w by reference because the handle is known only after AllocateHWnd
        // returns.
        windows.DeallocateHWnd(w);
    });
    Message m;
    EXPECT_TRUE(windows.SendMessageA(w, m));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(windows.IsWindow(w));
}

}  // namespace korvane
