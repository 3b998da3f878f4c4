#pragma once
// Owners of libudev objects and the questions both the enumeration and the
// monitor ask of a device: is it a phone's test-command interface, is it the
// modem tty of a phone.
#include <libudev.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

inline constexpr const char* kPhoneVendorId = "22b8";

// A sysfs attribute without its trailing white space; empty when absent.
std::string SysAttr(udev_device* device, const char* name);
std::string Property(udev_device* device, const char* name);
std::string Text(const char* text);

// The usb_device a device belongs to (borrowed from the device), or null.
udev_device* UsbDeviceOf(udev_device* device);
// The usbfs node of a usb_device: its devnode, else /dev/bus/usb/BBB/DDD from busnum and devnum.
std::string UsbfsNode(udev_device* usbDevice);

// The test-command interface of a 0x22B8 device, as usb/CommandInterface.h
// tells it.
bool IsP2KInterface(udev_device* usbInterface);
// The same judged from a removal's event alone, when sysfs is gone already.
bool LooksLikeP2KInterfaceRemoval(udev_device* usbInterface);
// A ttyACM node on a CDC-ACM modem interface (class 02, subclass 02) of a 0x22B8 device.
bool IsPhoneModemTty(udev_device* tty);
// The ttyACM node of a phone's modem among the children of a usb_device.
std::optional<std::string> PhoneModemNode(udev* context, udev_device* usbDevice);

// A stable number for one connection of a device: its sysfs path and bus
// address (a device plugged in again gets a new address).
std::uint32_t DeviceInstanceOf(udev_device* device);

}  // namespace korvane
