// Enumeration and device-change messages from udev, on a umockdev testbed:
// a fake sysfs with a phone in P2K mode, a phone in modem mode and a mouse.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/QueuedMessageWindows.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"

namespace korvane {
namespace {

// In umockdev's text form P is a sysfs path, N the node under /dev, E a udev property and A a
// sysfs attribute. The interface attributes are hexadecimal, so bInterfaceSubClass=42 is the same
// number as the 66 in INTERFACE=255/66/1.
constexpr const char* kP2KPhone =
    "P: /devices/usb1/1-1\n"
    "N: bus/usb/001/002\n"
    "E: DEVNAME=/dev/bus/usb/001/002\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: PRODUCT=22b8/4902/1\n"
    "A: idVendor=22b8\n"
    "A: idProduct=4902\n"
    "A: bDeviceClass=00\n"
    "A: bDeviceSubClass=00\n"
    "A: bDeviceProtocol=00\n"
    "A: busnum=1\n"
    "A: devnum=2\n"
    "A: manufacturer=Phone Maker\n"
    "A: product=P2K Phone\n"
    "\n"
    "P: /devices/usb1/1-1/1-1:1.8\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "E: PRODUCT=22b8/4902/1\n"
    "E: INTERFACE=255/66/1\n"
    "A: bInterfaceNumber=08\n"
    "A: bInterfaceClass=ff\n"
    "A: bInterfaceSubClass=42\n"
    "A: bInterfaceProtocol=01\n"
    "A: interface=Motorola Test Command\n"
    "\n"
    // Another vendor-specific interface of the phone: not the test-command one.
    "P: /devices/usb1/1-1/1-1:1.6\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "A: bInterfaceNumber=06\n"
    "A: bInterfaceClass=ff\n"
    "A: bInterfaceSubClass=00\n"
    "A: bInterfaceProtocol=00\n";

// This phone's product attribute reads P2K Phone too, yet it is expected as a modem at
// /dev/ttyACM0, so a listing that took name and node from the USB device alone would be noticed.
// The mouse stands for USB devices that are no phone.
constexpr const char* kModemPhoneAndMouse =
    "P: /devices/usb1/1-2\n"
    "N: bus/usb/001/003\n"
    "E: DEVNAME=/dev/bus/usb/001/003\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: idVendor=22b8\n"
    "A: idProduct=3802\n"
    "A: bDeviceClass=02\n"
    "A: bDeviceSubClass=00\n"
    "A: bDeviceProtocol=00\n"
    "A: busnum=1\n"
    "A: devnum=3\n"
    "A: product=P2K Phone\n"
    "\n"
    "P: /devices/usb1/1-2/1-2:1.0\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_interface\n"
    "E: DRIVER=cdc_acm\n"
    "A: bInterfaceNumber=00\n"
    "A: bInterfaceClass=02\n"
    "A: bInterfaceSubClass=02\n"
    "A: bInterfaceProtocol=01\n"
    "\n"
    "P: /devices/usb1/1-2/1-2:1.0/tty/ttyACM0\n"
    "N: ttyACM0\n"
    "E: DEVNAME=/dev/ttyACM0\n"
    "E: SUBSYSTEM=tty\n"
    "\n"
    "P: /devices/usb1/1-3\n"
    "N: bus/usb/001/004\n"
    "E: DEVNAME=/dev/bus/usb/001/004\n"
    "E: SUBSYSTEM=usb\n"
    "E: DEVTYPE=usb_device\n"
    "A: idVendor=046d\n"
    "A: idProduct=c077\n"
    "A: bDeviceClass=00\n"
    "A: bDeviceSubClass=00\n"
    "A: bDeviceProtocol=00\n"
    "A: busnum=1\n"
    "A: devnum=4\n"
    "A: product=USB Optical Mouse\n";

// Keeps a missing property apart from an empty one, and cuts the value at its first zero byte.
// Without a zero, find gives npos and substr returns the whole value.
std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return "<none>";
    std::string s(bytes->begin(), bytes->end());
    return s.substr(0, s.find('\0'));
}

// Each test gets a testbed of its own, so no device carries over to the next. Objects local to a
// test body are destroyed before TearDown releases the testbed, so a monitor or enumeration there
// does not outlive the fake sysfs it reads.
class UdevTest : public ::testing::Test {
protected:
    void SetUp() override { FTestbed = umockdev_testbed_new(); }
    void TearDown() override { g_object_unref(FTestbed); }
    // ASSERT_TRUE leaves only this function when it fails: the failure is recorded, but the
    // calling test goes on with its next line.
    void Add(const char* devices) {
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(FTestbed, devices, &error)) << (error ? error->message : "");
    }
    UMockdevTestbed* FTestbed = nullptr;
};

TEST_F(UdevTest, ThePhonesTestCommandInterfaceIsListedAsTheDriverWouldShowIt) {
    Add(kP2KPhone);
    Add(kModemPhoneAndMouse);
    UdevEnumeration enumeration;
    const auto set = enumeration.SetupDiGetClassDevsA(kP2KInterfaceClass);
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->SetupDiEnumDeviceInterfaces(0));
    // One entry out of two phones: interface 6 of the first has class ff but not subclass 42, and
    // the modem phone has no interface of class ff.
    EXPECT_FALSE(set->SetupDiEnumDeviceInterfaces(1));

    const std::string path = "/dev/bus/usb/001/002";
    // The caller asks twice: room for 0 bytes fails but tells the size needed, and the second call
    // passes that size back. For this 20-character path it is 4 + 20 + 1 = 25.
    const InterfaceDetail query = set->SetupDiGetDeviceInterfaceDetailA(0, 0);
    EXPECT_FALSE(query.Ok);
    EXPECT_EQ(query.LastError, kErrorInsufficientBuffer);
    EXPECT_EQ(query.RequiredSize, 4 + path.size() + 1);
    const InterfaceDetail detail = set->SetupDiGetDeviceInterfaceDetailA(0, query.RequiredSize);
    ASSERT_TRUE(detail.Ok);
    EXPECT_EQ(detail.DevicePath, path);
    EXPECT_NE(detail.DevInfo.DevInst, 0u);

    struct Property {
        std::uint32_t code;
        const char* text;
    };
    // The values come from two levels of the fake sysfs: interface number, class, subclass and
    // protocol from the interface, vendor, product, manufacturer and product name from the device
    // above it. Code 30 is expected to give no value at all.
    const Property properties[] = {
        {0, "Motorola Test Command Interface"},
        {1, "USB\\VID_22B8&PID_4902&MI_08"},
        {2, "USB\\Class_FF&SubClass_42&Prot_01"},
        {7, "USB"},
        {11, "Phone Maker"},
        {12, "P2K Phone"},
        {22, "USB"},
        {28, "2"},
        {30, "<none>"},
    };
    for (const Property& p : properties)
        EXPECT_EQ(Text(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, p.code, 257)), p.text) << p.code;
    // Compared as raw bytes because Text would cut this number at its first zero: 1 takes four
    // bytes, lowest first, and exactly fills the room of 4.
    EXPECT_EQ(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, 21, 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(set->SetupDiGetDeviceRegistryPropertyA(detail.DevInfo, 0, 8));  // does not fit

    // The same connection keeps its number between enumerations.
    const auto again = enumeration.SetupDiGetClassDevsA(kP2KInterfaceClass);
    EXPECT_EQ(again->SetupDiGetDeviceInterfaceDetailA(0, 0).DevInfo.DevInst, detail.DevInfo.DevInst);
}

TEST_F(UdevTest, UsbDevicesAreListedWithTheModemAtItsTty) {
    Add(kP2KPhone);
    Add(kModemPhoneAndMouse);
    UdevEnumeration enumeration;
    const auto set = enumeration.SetupDiGetClassDevsA(kUsbDeviceInterfaceClass);
    ASSERT_TRUE(set);
    std::map<std::string, std::string> descriptionOf;
    for (std::uint32_t i = 0; set->SetupDiEnumDeviceInterfaces(i); ++i) {
        const InterfaceDetail d = set->SetupDiGetDeviceInterfaceDetailA(i, 4096);
        ASSERT_TRUE(d.Ok);
        descriptionOf[d.DevicePath] = Text(set->SetupDiGetDeviceRegistryPropertyA(d.DevInfo, 0, 257));
        EXPECT_EQ(Text(set->SetupDiGetDeviceRegistryPropertyA(d.DevInfo, 2, 257)).rfind("USB\\Class_", 0), 0u);
    }
    // Three entries for three devices: the interfaces and the tty add none of their own, and the
    // modem phone appears at its tty, not a second time at /dev/bus/usb/001/003.
    EXPECT_EQ(descriptionOf, (std::map<std::string, std::string>{{"/dev/bus/usb/001/002", "P2K Phone"},
                                                                 {"/dev/ttyACM0", "Motorola USB Modem"},
                                                                 {"/dev/bus/usb/001/004", "USB Optical Mouse"}}));
    const auto unknown = enumeration.SetupDiGetClassDevsA(Guid{1, 2, 3, {}});
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->SetupDiEnumDeviceInterfaces(0));
}

TEST_F(UdevTest, PlugAndUnplugReachTheWindowsOfEachClass) {
    QueuedMessageWindows windows;
    std::vector<std::uintptr_t> p2k, usb;
    const WindowHandle p2kWindow = windows.AllocateHWnd([&](Message& m) { p2k.push_back(m.WParam); });
    const WindowHandle usbWindow = windows.AllocateHWnd([&](Message& m) { usb.push_back(m.WParam); });
    windows.RegisterDeviceNotificationA(p2kWindow, kP2KInterfaceClass);
    windows.RegisterDeviceNotificationA(usbWindow, kUsbDeviceInterfaceClass);
    // Set up before the first Add, because a udev monitor delivers only events sent after it began
    // to listen.
    UdevMonitor monitor(windows);
    ASSERT_TRUE(monitor.Valid());

    // Lets the events come until none has come for a while.
    auto pump = [&] {
        const EventSource sources[] = {monitor.Source()};
        while (PollEventSources(sources, 200) > 0) {
        }
        windows.ProcessMessages();
    };

    Add(kP2KPhone);  // the testbed announces every device it adds
    pump();
    EXPECT_EQ(p2k, (std::vector<std::uintptr_t>{kDbtDeviceArrival}));  // interface 6 is not one of ours
    EXPECT_EQ(usb, (std::vector<std::uintptr_t>{kDbtDeviceArrival}));

    p2k.clear();
    usb.clear();
    // These calls only send the events; the devices stay in the fake sysfs. The interface goes
    // before its parent, and each class hears one removal: P2K from the interface, USB from the
    // device.
    umockdev_testbed_uevent(FTestbed, "/sys/devices/usb1/1-1/1-1:1.8", "remove");
    umockdev_testbed_uevent(FTestbed, "/sys/devices/usb1/1-1", "remove");
    pump();
    EXPECT_EQ(p2k, (std::vector<std::uintptr_t>{kDbtDeviceRemoveComplete}));
    EXPECT_EQ(usb, (std::vector<std::uintptr_t>{kDbtDeviceRemoveComplete}));

    p2k.clear();
    usb.clear();
    // The modem's tty comes after its device and is announced to the USB class as well.
    Add(kModemPhoneAndMouse);
    pump();
    // The modem phone, its tty and the mouse make three arrivals, while interface 1-2:1.0 makes
    // none. The parentheses build three equal elements.
    EXPECT_EQ(usb, (std::vector<std::uintptr_t>(3, kDbtDeviceArrival)));
    EXPECT_TRUE(p2k.empty());
}

// The description of the listed device at path, as the USB device class shows it now.
std::string DescriptionAt(UdevEnumeration& enumeration, const std::string& path) {
    const auto set = enumeration.SetupDiGetClassDevsA(kUsbDeviceInterfaceClass);
    for (std::uint32_t i = 0; set && set->SetupDiEnumDeviceInterfaces(i); ++i) {
        const InterfaceDetail d = set->SetupDiGetDeviceInterfaceDetailA(i, 4096);
        if (d.Ok && d.DevicePath == path) return Text(set->SetupDiGetDeviceRegistryPropertyA(d.DevInfo, 0, 257));
    }
    return "<absent>";
}

// A sysfs change without an event stands for one the monitor has not heard
// yet: only a snapshot that was kept would still show the old product name.
TEST_F(UdevTest, ASnapshotIsKeptUntilTheMonitorHearsOfAChange) {
    Add(kModemPhoneAndMouse);
    const std::string mouse = "/dev/bus/usb/001/004";
    const char* mouseSys = "/sys/devices/usb1/1-3";
    QueuedMessageWindows windows;
    BusGeneration generation;
    // Both enumerations read the same testbed, but only this one shares the generation that the
    // monitor is given later; plain is there for comparison.
    UdevEnumeration cached(&generation);
    UdevEnumeration plain;
    EXPECT_EQ(DescriptionAt(cached, mouse), "USB Optical Mouse");  // no monitor yet: nothing is kept
    umockdev_testbed_set_attribute(FTestbed, mouseSys, "product", "Mouse 2");
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 2");

    auto monitor = std::make_unique<UdevMonitor>(windows, &generation);
    ASSERT_TRUE(monitor->Valid());
    const EventSource sources[] = {monitor->Source()};
    // The first listing with a monitor listening takes the snapshot that the following checks rely
    // on; left out, Mouse 3 would be read afresh.
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 2");
    umockdev_testbed_set_attribute(FTestbed, mouseSys, "product", "Mouse 3");
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 2");  // kept: no event came
    EXPECT_EQ(DescriptionAt(plain, mouse), "Mouse 3");   // without a generation: always afresh

    // An event waiting on the monitor's socket is enough, before it is taken in.
    umockdev_testbed_uevent(FTestbed, mouseSys, "change");
    // poll only waits for the socket to become readable and leaves the event in it, so nothing has
    // been dispatched when cached is asked next. The 5000 ms are an upper limit: it returns as
    // soon as the event is there.
    pollfd arrived{monitor->Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 3");
    // Taken in, it has bumped the count the snapshot was marked with.
    while (PollEventSources(sources, 200) > 0) {
    }
    umockdev_testbed_set_attribute(FTestbed, mouseSys, "product", "Mouse 4");
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 4");  // the one taken after the event was dispatched
    umockdev_testbed_set_attribute(FTestbed, mouseSys, "product", "Mouse 5");
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 4");

    // Without a listening monitor no snapshot can be trusted.
    monitor.reset();
    EXPECT_EQ(DescriptionAt(cached, mouse), "Mouse 5");
}

}  // namespace
}  // namespace korvane

// A preload library takes effect only when a process starts, so the program replaces itself with
// umockdev-wrapper, which starts it again with the library loaded. The second run finds it in
// LD_PRELOAD and goes on to the tests.
int main(int argc, char** argv) {
    // The testbed needs the umockdev preload library; run again under its wrapper.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        // Set by the first run: the wrapper has been through and the library is still absent, so
        // another attempt would repeat without end.
        if (std::getenv("KORVANE_UDEV_TEST_REEXEC") != nullptr) {
            std::fprintf(stderr, "the umockdev preload library is not active under umockdev-wrapper\n");
            return 1;
        }
        setenv("KORVANE_UDEV_TEST_REEXEC", "1", 1);
        std::vector<char*> args;
        args.push_back(const_cast<char*>("umockdev-wrapper"));
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("umockdev-wrapper", args.data());
        std::fprintf(stderr, "cannot run umockdev-wrapper: %s\n", std::strerror(errno));
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
