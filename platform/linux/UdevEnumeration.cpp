#include "platform/linux/UdevEnumeration.h"

#include <cctype>
#include <cstdlib>

#include "platform/Cp1251.h"
#include "platform/linux/UdevDevices.h"
#include "usb/USBCtrls.h"

namespace korvane {

namespace {

// Registry property codes (SPDRP_*) the records are filled from.
enum : std::uint32_t {
    kDeviceDesc = 0,
    kHardwareId = 1,
    kCompatibleIds = 2,
    kService = 4,
    kClass = 7,
    kClassGuid = 8,
    kConfigFlags = 10,
    kMfg = 11,
    kFriendlyName = 12,
    kLocationInformation = 13,
    kPhysicalDeviceObjectName = 14,
    kCapabilities = 15,
    kBusNumber = 21,
    kEnumeratorName = 22,
    kAddress = 28,
};

constexpr const char* kUsbClassGuid = "{36FC9E60-C465-11CF-8056-444553540000}";
// Removable, surprise removal allowed: what the system reports for USB devices.
constexpr std::uint32_t kUsbCapabilities = 0x84;

std::vector<std::uint8_t> Sz(const std::string& utf8) {
    const std::string ansi = Utf8ToCp1251(utf8);
    std::vector<std::uint8_t> bytes(ansi.begin(), ansi.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> MultiSz(const std::vector<std::string>& items) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& item : items) {
        const std::vector<std::uint8_t> one = Sz(item);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> Dword(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> CompatibleIds(const std::string& cls, const std::string& sub, const std::string& prot) {
    const std::string c = "USB\\Class_" + Upper(cls);
    return {c + "&SubClass_" + Upper(sub) + "&Prot_" + Upper(prot), c + "&SubClass_" + Upper(sub), c};
}

// What every record of a USB device or interface carries alike.
void FillCommon(EnumeratedInterface& record, udev_device* device, udev_device* usbDevice) {
    auto& p = record.Properties;
    p[kHardwareId] = MultiSz(
        {"USB\\VID_" + Upper(SysAttr(usbDevice, "idVendor")) + "&PID_" + Upper(SysAttr(usbDevice, "idProduct"))});
    if (const char* driver = udev_device_get_driver(device)) p[kService] = Sz(driver);
    p[kClass] = Sz("USB");
    p[kClassGuid] = Sz(kUsbClassGuid);
    p[kConfigFlags] = Dword(0);
    if (const std::string mfg = SysAttr(usbDevice, "manufacturer"); !mfg.empty()) p[kMfg] = Sz(mfg);
    if (const std::string product = SysAttr(usbDevice, "product"); !product.empty()) p[kFriendlyName] = Sz(product);
    p[kLocationInformation] = Sz(Text(udev_device_get_devpath(device)));
    p[kPhysicalDeviceObjectName] = Sz(UsbfsNode(usbDevice));
    p[kCapabilities] = Dword(kUsbCapabilities);
    p[kBusNumber] = Dword(static_cast<std::uint32_t>(std::atoi(SysAttr(usbDevice, "busnum").c_str())));
    p[kEnumeratorName] = Sz("USB");
    p[kAddress] = Sz(std::to_string(std::atoi(SysAttr(usbDevice, "devnum").c_str())));
    record.DevInst = DeviceInstanceOf(device);
}

EnumeratedInterface P2KRecord(udev_device* usbInterface) {
    udev_device* usbDevice = UsbDeviceOf(usbInterface);
    EnumeratedInterface record;
    record.DevicePath = UsbfsNode(usbDevice);
    FillCommon(record, usbInterface, usbDevice);
    const std::string name = SysAttr(usbInterface, "interface");
    // As the P2K driver describes it, so the components' description filter finds it.
    record.Properties[kDeviceDesc] = Sz(name.empty() ? std::string(kP2KDescriptionFilter) : name + " Interface");
    // An interface of a composite device: the system's IDs name its number,
    // and the phone's command interface is told by it.
    const std::string id = "USB\\VID_" + Upper(SysAttr(usbDevice, "idVendor")) + "&PID_" +
                           Upper(SysAttr(usbDevice, "idProduct")) + "&MI_" +
                           Upper(SysAttr(usbInterface, "bInterfaceNumber"));
    record.Properties[kHardwareId] = MultiSz({id});
    record.Properties[kCompatibleIds] =
        MultiSz(CompatibleIds(SysAttr(usbInterface, "bInterfaceClass"), SysAttr(usbInterface, "bInterfaceSubClass"),
                              SysAttr(usbInterface, "bInterfaceProtocol")));
    return record;
}

EnumeratedInterface UsbDeviceRecord(udev* context, udev_device* usbDevice) {
    EnumeratedInterface record;
    FillCommon(record, usbDevice, usbDevice);
    std::string description;
    if (std::optional<std::string> modem = PhoneModemNode(context, usbDevice)) {
        record.DevicePath = *modem;
        description = "Motorola USB Modem";
    } else {
        record.DevicePath = UsbfsNode(usbDevice);
        description = SysAttr(usbDevice, "product");
        if (description.empty()) description = "USB Device";
    }
    record.Properties[kDeviceDesc] = Sz(description);
    record.Properties[kCompatibleIds] =
        MultiSz(CompatibleIds(SysAttr(usbDevice, "bDeviceClass"), SysAttr(usbDevice, "bDeviceSubClass"),
                              SysAttr(usbDevice, "bDeviceProtocol")));
    return record;
}

std::vector<EnumeratedInterface> Enumerate(udev* context, const Guid& interfaceClass) {
    std::vector<EnumeratedInterface> records;
    const bool p2k = interfaceClass == kP2KInterfaceClass;
    if (!p2k && !(interfaceClass == kUsbDeviceInterfaceClass)) return records;
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate) return records;
    udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
    udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", p2k ? "usb_interface" : "usb_device");
    if (p2k) udev_enumerate_add_match_sysattr(enumerate.get(), "bInterfaceClass", "ff");
    udev_enumerate_scan_devices(enumerate.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!device) continue;  // gone while we looked
        if (p2k) {
            if (IsP2KInterface(device.get())) records.push_back(P2KRecord(device.get()));
        } else if (Text(udev_device_get_devtype(device.get())) == "usb_device") {
            records.push_back(UsbDeviceRecord(context, device.get()));
        }
    }
    return records;
}

}  // namespace

bool SnapshotDeviceInfoSet::SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) {
    return memberIndex < FInterfaces->size();
}

InterfaceDetail SnapshotDeviceInfoSet::SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex,
                                                                        std::uint32_t bufferSize) {
    InterfaceDetail detail;
    if (memberIndex >= FInterfaces->size()) {
        detail.LastError = kErrorNoMoreItems;
        return detail;
    }
    const EnumeratedInterface& item = (*FInterfaces)[memberIndex];
    detail.DevInfo.DevInst = item.DevInst;
    detail.DevInfo.Reserved = memberIndex + 1;
    detail.RequiredSize = static_cast<std::uint32_t>(4 + item.DevicePath.size() + 1);
    if (bufferSize < detail.RequiredSize) {
        detail.LastError = kErrorInsufficientBuffer;
        return detail;
    }
    detail.Ok = true;
    detail.DevicePath = item.DevicePath;
    return detail;
}

std::optional<std::vector<std::uint8_t>> SnapshotDeviceInfoSet::SetupDiGetDeviceRegistryPropertyA(
    const DevInfoData& devInfo, std::uint32_t property, std::uint32_t bufferSize) {
    if (devInfo.Reserved == 0 || devInfo.Reserved > FInterfaces->size()) return std::nullopt;
    const auto& properties = (*FInterfaces)[devInfo.Reserved - 1].Properties;
    const auto it = properties.find(property);
    if (it == properties.end() || it->second.size() > bufferSize) return std::nullopt;
    return it->second;
}

std::unique_ptr<IDeviceInfoSet> UdevEnumeration::SetupDiGetClassDevsA(const Guid& interfaceClass) {
    // Taken before the enumeration: a change while it runs leaves the
    // snapshot marked with the older count, and the next call looks again.
    // Without a listening monitor the snapshot is never kept (a plain flag
    // and count: an optional here draws a false -Wmaybe-uninitialized at -O3).
    std::uint64_t generation = 0;
    bool keep = false;
    if (FGeneration) {
        if (const std::optional<std::uint64_t> settled = FGeneration->Settled()) {
            generation = *settled;
            keep = true;
        }
    }
    Cached* cached = nullptr;
    for (Cached& entry : FCache)
        if (entry.InterfaceClass == interfaceClass) cached = &entry;
    if (keep && cached && cached->Generation == generation)
        return std::make_unique<SnapshotDeviceInfoSet>(cached->Interfaces);

    UdevPtr context(udev_new());
    if (!context) return nullptr;
    auto interfaces =
        std::make_shared<const std::vector<EnumeratedInterface>>(Enumerate(context.get(), interfaceClass));
    if (keep) {
        if (!cached) cached = &FCache.emplace_back(Cached{interfaceClass, 0, nullptr});
        cached->Generation = generation;
        cached->Interfaces = interfaces;
    }
    return std::make_unique<SnapshotDeviceInfoSet>(std::move(interfaces));
}

}  // namespace korvane
