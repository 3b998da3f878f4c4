/*
 * Checks how attached USB interfaces are listed and how device-change messages are sorted, with
 * fakes standing in for the hardware. The listing tests load interfaces into a
 * FakeDeviceEnumeration, run GetUSBDevices over it, then compare the returned devices and the
 * calls the fake recorded in Stats(). Faults and properties have to be set before that run,
 * because the fake is asked for them while it lasts. PropertyTest goes one level lower and calls
 * the two property readers directly on an opened set. The closing tests need no enumeration: one
 * passes broadcast codes and pointers to ClassifyDeviceChange, the other registers a window held
 * by QueuedMessageWindows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeDeviceEnumeration.h"
#include "usb/USBCtrls.h"

namespace korvane {
namespace {

const Guid kClass = kUsbDeviceInterfaceClass;

// Reduces a result to its instance numbers, keeping their order, so one comparison shows which
// interfaces were kept and in what sequence.
std::vector<std::uint32_t> DevInsts(const TUSBDevices& devices) {
    std::vector<std::uint32_t> ids;
    for (const auto& d : devices) ids.push_back(d.DevInst);
    return ids;
}

TEST(GetUSBDevices, NoInterfaceGivesEmptyArrayAndStillDestroysTheSet) {
    FakeDeviceEnumeration enumeration;
    TUSBDevices devices(2);  // stale contents from an earlier call
    GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
    EXPECT_TRUE(devices.empty());
    // The set is opened even though it turns out to hold nothing, so the early way out has to
    // release it too; equal counts of 1 show that no handle is left behind.
    EXPECT_EQ(enumeration.Stats().SetsOpened, 1);
    EXPECT_EQ(enumeration.Stats().SetsDestroyed, 1);
}

TEST(GetUSBDevices, NoDeviceInformationSetGivesEmptyArray) {
    FakeDeviceEnumeration enumeration;
    enumeration.Add(kClass, 1, "modem", "Motorola USB Modem");
    // The interface added above would be listed by a working enumeration, so an empty result can
    // come only from the failed open. The array starts with one element to show that this path
    // clears it as well.
    enumeration.FailClassDevs = true;
    TUSBDevices devices(1);
    GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
    EXPECT_TRUE(devices.empty());
}

// One row of the filter table: a single interface, the filter it is tried against and whether it
// should be listed.
struct FilterCase {
    // Becomes the suffix of the test's name through the lambda that closes the table, so it must
    // be unique and made of characters GoogleTest accepts there, such as letters and digits;
    // spaces would be refused.
    const char* name;
    std::string description;
    std::vector<std::string> compatibleIds;  // empty: the property is absent
    std::string filter;
    bool listed;
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, ListsOnlyUsbInterfacesWhoseDescriptionHoldsTheFilter) {
    const FilterCase& c = GetParam();
    FakeDeviceEnumeration enumeration;
    // The last argument replaces the compatible id the fake otherwise supplies, which is
    // "USB\Class_FF&SubClass_FF" in the test of all fields. Without it the rows about missing ids
    // would still see a USB id.
    auto& iface = enumeration.Add(kClass, 7, "path", c.description, "");
    if (!c.compatibleIds.empty()) iface.SetMultiString(SPDRP_COMPATIBLEIDS, c.compatibleIds);
    TUSBDevices devices;
    GetUSBDevices(enumeration, kClass, c.filter, devices);
    EXPECT_EQ(devices.size(), c.listed ? 1u : 0u);
    EXPECT_EQ(enumeration.Stats().SetsDestroyed, 1);
}

// Two conditions must both hold. The description has to contain the filter regardless of case:
// "MOTOROLA USB MODEM 2" holds "MOTOROLA USB MODEM", and the trailing " 2" does no harm. The first
// compatible id has to name USB in capitals, so "usb\class_02" fails, as does a USB id in second
// place. An empty filter lifts the first condition only. In the Cyrillic row the filter's bytes EC
// EE E4 E5 EC upper-case to CC CE C4 C5 CC, the start of the description.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        FilterCase{"CapitalsAndNumber", "MOTOROLA USB MODEM 2", {"USB\\Class_02"}, "Motorola USB Modem", true},
        FilterCase{"DescriptionWithoutUsb", "Motorola Modem", {"USB\\Class_02"}, "Motorola USB Modem", false},
        FilterCase{"FilterInsideDescription",
                   "Motorola A835 Test Command Interface",
                   {"USB\\Class_FF"},
                   "Test Command Interface",
                   true},
        FilterCase{"NonUsbCompatibleId", "Motorola USB Modem", {"PCI\\CC_0700"}, "Motorola USB Modem", false},
        FilterCase{"NoCompatibleIds", "Motorola USB Modem", {}, "Motorola USB Modem", false},
        FilterCase{"CompatibleIdCaseSensitive", "Motorola USB Modem", {"usb\\class_02"}, "Motorola USB Modem", false},
        FilterCase{"OnlyFirstCompatibleIdCounts",
                   "Motorola USB Modem",
                   {"ACPI\\PNP0501", "USB\\Class_02"},
                   "Motorola USB Modem",
                   false},
        FilterCase{"EmptyFilterTakesAnyUsbInterface", "Some Mouse", {"USB\\Class_03"}, "", true},
        FilterCase{"EmptyFilterStillNeedsUsb", "Some Mouse", {"HID\\Mouse"}, "", false},
        // Upper-casing follows the Windows-1251 letters: "модем" finds "МОДЕМ".
        FilterCase{
            "CyrillicCaseInsensitive", "\xCC\xCE\xC4\xC5\xCC USB", {"USB\\Class_02"}, "\xEC\xEE\xE4\xE5\xEC", true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GetUSBDevices, SkipsInterfacesWhoseDetailCannotBeReadAndGoesOn) {
    struct Broken {
        const char* name;
        void (*apply)(FakeInterface&);
    };
    // Each row spoils only the middle one of three interfaces. A size query is meant to fail with
    // the "buffer too small" error, so a last error of 0 counts as a fault as well. Error 259 also
    // marks the end of an enumeration; coming from the detail query it must skip one interface and
    // not stop the loop.
    const Broken cases[] = {
        {"size query reports no size", [](FakeInterface& i) { i.SizeQueryRequiredSize = 0; }},
        {"size query with another error", [](FakeInterface& i) { i.SizeQueryLastError = 0; }},
        {"size query error 259", [](FakeInterface& i) { i.SizeQueryLastError = kErrorNoMoreItems; }},
        {"detail call fails", [](FakeInterface& i) { i.DetailFails = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceEnumeration enumeration;
        enumeration.Add(kClass, 1, "first", "Motorola USB Modem");
        c.apply(enumeration.Add(kClass, 2, "second", "Motorola USB Modem"));
        enumeration.Add(kClass, 3, "third", "Motorola USB Modem");
        TUSBDevices devices;
        GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
        // Instance 1 shows that earlier results survive the fault, and 3 that the loop went on
        // after it.
        EXPECT_EQ(DevInsts(devices), (std::vector<std::uint32_t>{1, 3}));
        EXPECT_EQ(enumeration.Stats().SetsDestroyed, 1);
    }
}

TEST(GetUSBDevices, ReadsTheDetailWithTheSizeTheQueryReported) {
    FakeDeviceEnumeration enumeration;
    enumeration.Add(kClass, 1, "\\\\?\\usb#vid_22b8&pid_3802#5&1&0&1#{a5dcbf10}", "Motorola USB Modem");
    TUSBDevices devices;
    GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].DevicePath, "\\\\?\\usb#vid_22b8&pid_3802#5&1&0&1#{a5dcbf10}");
    // Four bytes for the size field that leads the structure, then the path, then its terminating
    // zero. The path here has 44 characters, so the expected size is 4 + 44 + 1 = 49.
    const auto expectedSize = static_cast<std::uint32_t>(4 + devices[0].DevicePath.size() + 1);
    // The first call passes no buffer and only learns the size; the second passes exactly that
    // many bytes. A fixed or rounded-up buffer would fail here.
    EXPECT_EQ(enumeration.Stats().DetailBufferSizes, (std::vector<std::uint32_t>{0, expectedSize}));
}

// Every property set gets a value of its own, so a field filled from the wrong property shows up
// as a mismatch. Five properties are left unset on purpose to cover the absent case.
TEST(GetUSBDevices, FillsEveryFieldFromItsPropertyInTheFixedOrder) {
    FakeDeviceEnumeration enumeration;
    auto& i = enumeration.Add(kClass, 0x1234, "dev-path", "Motorola USB Modem");
    i.SetDword(SPDRP_CAPABILITIES, 0x84)
        .SetString(SPDRP_CLASS, "Modem")
        .SetString(SPDRP_CLASSGUID, "{4d36e96d-e325-11ce-bfc1-08002be10318}")
        .SetDword(SPDRP_CONFIGFLAGS, 0x400)
        .SetString(SPDRP_DRIVER, "{4d36e96d}\\0003")
        .SetString(SPDRP_FRIENDLYNAME, "Motorola USB Modem #2")
        .SetMultiString(SPDRP_HARDWAREID, {"USB\\VID_22B8&PID_3802&REV_0001", "USB\\VID_22B8&PID_3802"})
        .SetMultiString(SPDRP_LOWERFILTERS, {"lower1", "lower2"})
        .SetString(SPDRP_MFG, "Motorola")
        .SetMultiString(SPDRP_UPPERFILTERS, {"upper"})
        .SetRaw(SPDRP_ADDRESS, {0x02, 0x00, 0x00, 0x00})
        .SetDword(SPDRP_BUSNUMBER, 3)
        .SetRaw(SPDRP_BUSTYPEGUID, {0x41, 0x42, 0x00, 0x43})
        .SetString(SPDRP_ENUMERATOR_NAME, "USB")
        .SetDword(SPDRP_EXCLUSIVE, 1)
        .SetString(SPDRP_LOCATION_INFORMATION, "Port_#0002.Hub_#0001")
        .SetString(SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, "\\Device\\USBPDO-5")
        .SetString(SPDRP_SERVICE, "usbser")
        .SetDword(SPDRP_UI_NUMBER, 9);
    TUSBDevices devices;
    GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
    ASSERT_EQ(devices.size(), 1u);
    const TUSBDevice& d = devices[0];
    EXPECT_EQ(d.DevInst, 0x1234u);
    EXPECT_EQ(d.DevicePath, "dev-path");
    EXPECT_EQ(d.DeviceDesc, "Motorola USB Modem");
    EXPECT_EQ(d.CompatibleIDs, "USB\\Class_FF&SubClass_FF");
    EXPECT_EQ(d.Capabilities, 0x84u);
    EXPECT_EQ(d.ClassName, "Modem");
    EXPECT_EQ(d.ClassGUID, "{4d36e96d-e325-11ce-bfc1-08002be10318}");
    EXPECT_EQ(d.ConfigFlags, 0x400u);
    EXPECT_EQ(d.Driver, "{4d36e96d}\\0003");
    EXPECT_EQ(d.FriendlyName, "Motorola USB Modem #2");
    EXPECT_EQ(d.HardwareID, "USB\\VID_22B8&PID_3802&REV_0001");  // first string of the list only
    EXPECT_EQ(d.LowerFilters, "lower1");
    EXPECT_EQ(d.Mfg, "Motorola");
    EXPECT_EQ(d.UpperFilters, "upper");
    EXPECT_EQ(d.Address, "\x02");  // raw bytes up to the first zero
    EXPECT_EQ(d.BusNumber, 3u);
    // The bytes 41 42 00 43 are taken as text: "AB" ends at the zero and the 43 behind it is
    // dropped.
    EXPECT_EQ(d.BusTypeGUID, "AB");
    EXPECT_EQ(d.EnumeratorName, "USB");
    EXPECT_EQ(d.Exclusive, 1u);
    EXPECT_EQ(d.LocationInformation, "Port_#0002.Hub_#0001");
    EXPECT_EQ(d.PhysicalDeviceObjectName, "\\Device\\USBPDO-5");
    EXPECT_EQ(d.Service, "usbser");
    EXPECT_EQ(d.UINumber, 9u);
    // Absent properties read as empty text or 0.
    EXPECT_EQ(d.Characteristics, "");
    EXPECT_EQ(d.DevType, "");
    EXPECT_EQ(d.LegacyBusType, "");
    EXPECT_EQ(d.Security, "");
    EXPECT_EQ(d.DevicePowerData, "");

    // Only one interface was added, so each recorded read must carry its instance number; the
    // property codes are collected apart to compare their sequence.
    std::vector<std::uint32_t> order;
    for (const auto& [devInst, property] : enumeration.Stats().PropertyReads) {
        EXPECT_EQ(devInst, 0x1234u);
        order.push_back(property);
    }
    // The description and compatible ids come first because they decide whether the interface is
    // listed at all. Comparing the whole list of 26 also rules out repeated reads, and it shows
    // that absent properties are still asked for.
    const std::vector<std::uint32_t> expected = {SPDRP_DEVICEDESC,
                                                 SPDRP_COMPATIBLEIDS,
                                                 SPDRP_CAPABILITIES,
                                                 SPDRP_CLASS,
                                                 SPDRP_CLASSGUID,
                                                 SPDRP_CONFIGFLAGS,
                                                 SPDRP_DRIVER,
                                                 SPDRP_FRIENDLYNAME,
                                                 SPDRP_HARDWAREID,
                                                 SPDRP_LOWERFILTERS,
                                                 SPDRP_MFG,
                                                 SPDRP_UPPERFILTERS,
                                                 SPDRP_ADDRESS,
                                                 SPDRP_BUSNUMBER,
                                                 SPDRP_BUSTYPEGUID,
                                                 SPDRP_CHARACTERISTICS,
                                                 SPDRP_DEVTYPE,
                                                 SPDRP_ENUMERATOR_NAME,
                                                 SPDRP_EXCLUSIVE,
                                                 SPDRP_LEGACYBUSTYPE,
                                                 SPDRP_LOCATION_INFORMATION,
                                                 SPDRP_PHYSICAL_DEVICE_OBJECT_NAME,
                                                 SPDRP_SECURITY,
                                                 SPDRP_SERVICE,
                                                 SPDRP_UI_NUMBER,
                                                 SPDRP_DEVICE_POWER_DATA};
    EXPECT_EQ(order, expected);
}

TEST(GetUSBDevices, ARejectedInterfaceHasOnlyItsDescriptionAndIdsRead) {
    FakeDeviceEnumeration enumeration;
    enumeration.Add(kClass, 5, "mouse", "USB Mouse");
    TUSBDevices devices;
    GetUSBDevices(enumeration, kClass, kModemDescriptionFilter, devices);
    EXPECT_TRUE(devices.empty());
    // The description alone rules the mouse out, yet two reads are expected: both deciding
    // properties are fetched before the choice, and none of the other 24 after it.
    EXPECT_EQ(enumeration.Stats().PropertyReads.size(), 2u);
}

// Opens a set over one interface whose four numbered properties hold awkward data: a zero in the
// middle, more bytes than the text buffer takes, a full number and a number cut short. The numbers
// 100 to 103 serve only as keys in the fake, and 999 is left undefined for the absent case.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& i = enumeration.Add(kClass, 1, "p", "d");
        i.SetRaw(100, {'a', 'b', 'c', 0, 'd', 'e', 'f'});
        i.SetRaw(101, std::vector<std::uint8_t>(300, 'A'));
        i.SetRaw(102, {0x78, 0x56, 0x34, 0x12});
        i.SetRaw(103, {0x05});
        set = enumeration.SetupDiGetClassDevsA(kClass);
        // Skips the usual size query: a path of one character needs 4 + 1 + 1 = 6 bytes, so 64 are
        // ample. Only the device information is kept, since the property readers need it to name
        // the device.
        info = set->SetupDiGetDeviceInterfaceDetailA(0, 64).DevInfo;
    }
    FakeDeviceEnumeration enumeration;
    // Declared after the enumeration, so it is destroyed first, while the enumeration that opened
    // it and counts destroyed sets still exists.
    std::unique_ptr<IDeviceInfoSet> set;
    DevInfoData info;
};

TEST_F(PropertyTest, TextEndsAtTheFirstZeroAndIsAtMost257Bytes) {
    EXPECT_EQ(GetDeviceStringProperty(*set, info, 100), "abc");
    // The 300 bytes contain no zero, so the text must end at the buffer's length; a reader that
    // only looked for a terminator would run past the 257 bytes.
    EXPECT_EQ(GetDeviceStringProperty(*set, info, 101), std::string(257, 'A'));
    EXPECT_EQ(GetDeviceStringProperty(*set, info, 999), "");
    EXPECT_EQ(enumeration.Stats().PropertyBufferSizes, (std::vector<std::uint32_t>{257, 257, 257}));
}

TEST_F(PropertyTest, NumberIsLittleEndianAndZeroWhenAbsent) {
    EXPECT_EQ(GetDeviceDwordProperty(*set, info, 102), 0x12345678u);
    // Only one byte, 05, arrives for a number of four. The result is 5 only if the number was zero
    // before the read.
    EXPECT_EQ(GetDeviceDwordProperty(*set, info, 103), 5u);  // short delivery: the rest stays 0
    EXPECT_EQ(GetDeviceDwordProperty(*set, info, 999), 0u);
    EXPECT_EQ(enumeration.Stats().PropertyBufferSizes, (std::vector<std::uint32_t>{4, 4, 4}));
}

// A result other than dcNone needs two things: an arrival or removal code, and a header whose type
// is a device interface. The volume rows carry the right codes with the wrong type.
TEST(ClassifyDeviceChange, SortsArrivalsAndRemovalsOfDeviceInterfaces) {
    const DevBroadcastHdr interfaceHdr{32, kDbtDevtypDeviceInterface, 0};
    const DevBroadcastHdr volumeHdr{18, kDbtDevtypVolume, 0};
    // Passes the header's address as an integer, the form in which a window message carries it.
    // Both headers are locals of the test, so they outlive the calls.
    const auto ptr = [](const DevBroadcastHdr& h) { return reinterpret_cast<std::intptr_t>(&h); };
    // An address that must never be read: the codes without a broadcast carry no valid pointer.
    const std::intptr_t poison = 0x10;
    struct Case {
        std::uintptr_t code;
        std::intptr_t data;
        int expected;
    } cases[] = {
        {kDbtDeviceArrival, ptr(interfaceHdr), dcArrival},
        {kDbtDeviceRemoveComplete, ptr(interfaceHdr), dcRemoval},
        {kDbtDeviceArrival, ptr(volumeHdr), dcNone},
        {kDbtDeviceRemoveComplete, ptr(volumeHdr), dcNone},
        {kDbtDevNodesChanged, 0, dcNone},
        {kDbtDevNodesChanged, poison, dcNone},
        {0x8001 /* query remove */, poison, dcNone},
        {0x8003 /* remove pending */, poison, dcNone},
        {kDbtDeviceArrival, 0, dcNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << " " << c.data);
        EXPECT_EQ(ClassifyDeviceChange(c.code, c.data), c.expected);
    }
}

TEST(RegisterInterfaceNotification, TrueOnlyWhenTheWindowWasRegistered) {
    QueuedMessageWindows windows;
    // The handler is empty because only the registration matters here; no message is sent to the
    // window.
    const WindowHandle window = windows.AllocateHWnd([](Message&) {});
    EXPECT_TRUE(RegisterInterfaceNotification(windows, kP2KInterfaceClass, window));
    EXPECT_EQ(windows.RegistrationCount(), 1u);
    // A handle that AllocateHWnd did not return stands for a failed registration, which must be
    // reported as false and not as an exception.
    EXPECT_FALSE(RegisterInterfaceNotification(windows, kP2KInterfaceClass, window + 1000));
}

}  // namespace
}  // namespace korvane
