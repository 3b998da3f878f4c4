#pragma once
// A fake USB bus for the real Linux backend: a umockdev testbed (fake sysfs,
// /dev nodes, uevents) on which the emulated phone appears as a USB device.
// Its usbfs node answers the ioctls that libusb sends (URB submit and reap,
// claim, capabilities, a reset of the device and the claim again after it)
// by handing the control transfers and the reset to the emulator; in
// modem mode the phone shows as a CDC-ACM modem whose ttyACM node is a pty.
//
// The process must run with the umockdev preload library; EnsureUmockdevPreload
// re-executes the program through umockdev-wrapper when it does not.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatedPhone.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace korvane::umock {

// Re-executes the running program under umockdev-wrapper unless the preload
// library is loaded already. Returns only when it is (or exits with a message).
void EnsureUmockdevPreload(int argc, char** argv);

struct UsbInterfaceSpec {
    std::uint8_t Number = 0;
    std::uint8_t Class = 0xFF;
    std::uint8_t SubClass = 0;
    std::uint8_t Protocol = 0;
    std::string Text;       // the interface string (sysfs "interface"), empty for none
    std::string Driver;     // the bound kernel driver, empty for none
    std::string TtyName;    // a tty child such as "ttyACM0", empty for none
    bool BulkPair = false;  // a bulk IN and OUT endpoint (a CDC data interface has them anyway)
};

struct UsbDeviceSpec {
    std::uint16_t Vendor = 0;
    std::uint16_t Product = 0;
    std::string Manufacturer;
    std::string ProductText;
    int Port = 1;    // the device is "1-<Port>" on bus 1
    int DevNum = 0;  // 0: the testbed picks the next free number
    std::vector<UsbInterfaceSpec> Interfaces;
};

// Device descriptor and active configuration, as sysfs and usbfs give them;
// interface I (from 0, in the order of the spec) names string descriptor I + 1.
std::vector<std::uint8_t> DescriptorBytes(const UsbDeviceSpec& spec);
// String descriptor AIndex of the device: 0 the language list, I + 1 the
// string of interface I; nothing for another index or an interface without one.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbDeviceSpec& spec, std::uint8_t index);

// The phone as the host sees it in each mode, for the phone's variant.
UsbDeviceSpec P2KPhoneSpec(const emu::PhoneVariant& variant = {});
UsbDeviceSpec ModemPhoneSpec(const emu::PhoneVariant& variant = {});

struct AddedDevice {
    std::string SysPath;                // "/sys/devices/.../1-1"
    std::string DevNode;                // "/dev/bus/usb/001/002"
    std::string TtyNode;                // "/dev/ttyACM0" when the device has a tty
    std::vector<std::string> Children;  // interface and tty sysfs paths, parents first
};

// One umockdev testbed; destroying it removes the fake sysfs and /dev.
// Uevents reach each udev monitor through a datagram socket that holds only a
// few of them: a process with a monitor must keep reading it while devices
// come and go, or the testbed blocks on the next uevent.
class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    UMockdevTestbed* Get() const { return FTestbed; }
    int NextDevNum() { return FNextDevNum++; }

    // Adds the device with its interfaces (and tty) and announces each with an
    // "add" uevent. An ioctl handler for its node must be attached before.
    AddedDevice Add(UsbDeviceSpec spec);
    // Announces the removal of the device and its children ("remove" uevents,
    // children first), then takes them out of sysfs and /dev.
    void Remove(const AddedDevice& device);

private:
    UMockdevTestbed* FTestbed = nullptr;
    int FNextDevNum = 2;
};

// The emulated phone plugged into a testbed. The testbed follows the phone's
// mode when Sync() is called: the device of the former mode leaves the bus and
// the one of the new mode arrives, with a new device number as a real
// re-enumeration gives. Call Sync() and PumpModem() from the thread that owns
// the testbed; the ioctls are answered on umockdev's worker thread.
class PhoneOnTestbed {
public:
    PhoneOnTestbed(Testbed& testbed, emu::EmulatedPhone& phone);
    ~PhoneOnTestbed();
    PhoneOnTestbed(const PhoneOnTestbed&) = delete;
    PhoneOnTestbed& operator=(const PhoneOnTestbed&) = delete;

    // Brings the testbed in line with the phone's mode; true when it changed.
    bool Sync();
    // Hands whatever the host wrote to the modem's tty to the phone, and what
    // the modem answered back to the tty; true when something was read.
    bool PumpModem();
    // The testbed's end of the modem's pty while the phone shows as a modem,
    // else -1: a main loop watches it to answer at once.
    int ModemFd() const;
    // True when the phone changed mode since the last Sync().
    bool ModeChangePending() const { return FModeChanged.load(); }

    // Every vendor control transfer that reached the phone, as it travelled:
    // the 8 setup bytes followed by the data sent (host to device) or
    // received (device to host); a bulk transfer (P2K05) as its endpoint
    // address followed by the bytes that moved.
    std::vector<std::vector<std::uint8_t>> Transfers() const;
    void ClearTransfers();
    // Every byte the host wrote to the modem's tty.
    std::string ModemBytes() const { return FModemBytes; }

    // The resets of the device (USBDEVFS_RESET) the phone took.
    int Resets() const { return FResets.load(); }

    emu::PhoneMode ShownMode() const { return FShownMode; }
    const AddedDevice& Shown() const { return FShown; }
    // Called on whichever thread the phone changed mode (the ioctl worker for
    // an unplug in the middle of a transfer); use it to wake a main loop.
    std::function<void()> OnPhoneChanged;

    struct UsbNode;  // one attached usbfs node, public for the ioctl callback

private:
    void Show(emu::PhoneMode mode);
    void Hide();

    Testbed& FTestbed;
    emu::EmulatedPhone& FPhone;
    std::vector<std::unique_ptr<UsbNode>> FNodes;
    emu::PhoneMode FShownMode = emu::PhoneMode::Unplugged;
    AddedDevice FShown;
    std::atomic<int> FGeneration{0};
    std::atomic<bool> FModeChanged{false};
    std::atomic<int> FResets{0};
    mutable std::mutex FTransfersLock;
    std::vector<std::vector<std::uint8_t>> FTransfers;
    std::string FModemBytes;
    std::vector<std::uint8_t> FModemReply;  // taken from the modem, not yet written to the pty
    std::size_t FModemReplyAt = 0;
};

}  // namespace korvane::umock
