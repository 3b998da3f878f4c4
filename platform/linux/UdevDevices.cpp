#include "platform/linux/UdevDevices.h"

#include <cstdio>
#include <cstdlib>

#include "usb/CommandInterface.h"

namespace korvane {

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

std::string SysAttr(udev_device* device, const char* name) {
    std::string value = Text(udev_device_get_sysattr_value(device, name));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

std::string Property(udev_device* device, const char* name) {
    return Text(udev_device_get_property_value(device, name));
}

udev_device* UsbDeviceOf(udev_device* device) {
    if (Text(udev_device_get_subsystem(device)) == "usb" && Text(udev_device_get_devtype(device)) == "usb_device")
        return device;
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

std::string UsbfsNode(udev_device* usbDevice) {
    if (const char* node = udev_device_get_devnode(usbDevice)) return node;
    const int bus = std::atoi(SysAttr(usbDevice, "busnum").c_str());
    const int dev = std::atoi(SysAttr(usbDevice, "devnum").c_str());
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, dev);
    return path;
}

namespace {

// A sysfs attribute written in hex ("ff", "08"); nothing when it is not.
std::optional<std::uint8_t> HexAttr(udev_device* device, const char* name) {
    const std::string text = SysAttr(device, name);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || value > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

bool IsP2KInterface(udev_device* usbInterface) {
    if (Text(udev_device_get_devtype(usbInterface)) != "usb_interface") return false;
    const auto number = HexAttr(usbInterface, "bInterfaceNumber");
    const auto interfaceClass = HexAttr(usbInterface, "bInterfaceClass");
    if (!number || !interfaceClass) return false;
    DescribedInterface described;
    described.Number = *number;
    described.Class = *interfaceClass;
    described.Text = SysAttr(usbInterface, "interface");
    if (!IsCommandInterface(described)) return false;
    udev_device* device = UsbDeviceOf(usbInterface);
    return device != nullptr && SysAttr(device, "idVendor") == kPhoneVendorId;
}

bool LooksLikeP2KInterfaceRemoval(udev_device* usbInterface) {
    if (Text(udev_device_get_devtype(usbInterface)) != "usb_interface") return false;
    // The kernel names an interface "bus-port:config.number" (in decimal) and its event
    // carries PRODUCT=vid/pid/rev and INTERFACE=class/subclass/protocol; the
    // string is gone with sysfs, so the interface is judged as one without.
    const std::string name = Text(udev_device_get_sysname(usbInterface));
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string interfaceProperty = Property(usbInterface, "INTERFACE");
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str() + dot + 1, &end, 10);
    const unsigned long interfaceClass = std::strtoul(interfaceProperty.c_str(), nullptr, 10);
    if (dot + 1 == name.size() || *end != '\0' || number > 0xFF || interfaceClass > 0xFF) return false;
    DescribedInterface described;
    described.Number = static_cast<std::uint8_t>(number);
    described.Class = static_cast<std::uint8_t>(interfaceClass);
    return IsCommandInterface(described) &&
           Property(usbInterface, "PRODUCT").rfind(std::string(kPhoneVendorId) + "/", 0) == 0;
}

bool IsPhoneModemTty(udev_device* tty) {
    if (Text(udev_device_get_sysname(tty)).rfind("ttyACM", 0) != 0) return false;
    udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
    if (usbInterface == nullptr) return false;
    if (SysAttr(usbInterface, "bInterfaceClass") != "02" || SysAttr(usbInterface, "bInterfaceSubClass") != "02")
        return false;
    udev_device* device = UsbDeviceOf(usbInterface);
    return device != nullptr && SysAttr(device, "idVendor") == kPhoneVendorId;
}

std::optional<std::string> PhoneModemNode(udev* context, udev_device* usbDevice) {
    if (SysAttr(usbDevice, "idVendor") != kPhoneVendorId) return std::nullopt;
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate) return std::nullopt;
    udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
    udev_enumerate_add_match_parent(enumerate.get(), usbDevice);
    udev_enumerate_scan_devices(enumerate.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevDevicePtr tty(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!tty || !IsPhoneModemTty(tty.get())) continue;
        if (const char* node = udev_device_get_devnode(tty.get())) return std::string(node);
        return "/dev/" + Text(udev_device_get_sysname(tty.get()));
    }
    return std::nullopt;
}

std::uint32_t DeviceInstanceOf(udev_device* device) {
    std::string key = Text(udev_device_get_syspath(device));
    // Appended piece by piece: "|" + std::string draws a false -Wrestrict from GCC 12 at -O3.
    if (udev_device* usb = UsbDeviceOf(device)) {
        key += '|';
        key += SysAttr(usb, "busnum");
        key += '/';
        key += SysAttr(usb, "devnum");
    }
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash != 0 ? hash : 1;
}

}  // namespace korvane
