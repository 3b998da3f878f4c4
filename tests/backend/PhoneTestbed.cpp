#include "PhoneTestbed.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>

namespace korvane::umock {

namespace {

constexpr const char* kPreloadLibrary = "libumockdev-preload";
constexpr const char* kReexecGuard = "KORVANE_UMOCKDEV_REEXEC";
constexpr const char* kSysDevicesRoot = "/devices/pci0000:00/0000:00:14.0/usb1";

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

std::string Dec3(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

// Endpoints a function of this class needs: a CDC control interface has its
// notification endpoint, a data or vendor interface a bulk pair.
std::vector<std::uint8_t> EndpointDescriptors(const UsbInterfaceSpec& iface, int& nextAddress) {
    std::vector<std::uint8_t> out;
    auto endpoint = [&](std::uint8_t address, std::uint8_t type, std::uint16_t size, std::uint8_t interval) {
        out.insert(out.end(), {7, 0x05, address, type, static_cast<std::uint8_t>(size & 0xFF),
                               static_cast<std::uint8_t>(size >> 8), interval});
    };
    if (iface.Class == 0x02) {
        endpoint(static_cast<std::uint8_t>(0x80 | nextAddress++), 0x03, 16, 10);
    } else if (iface.Class == 0x0A || iface.BulkPair) {
        const auto n = static_cast<std::uint8_t>(nextAddress++);
        endpoint(static_cast<std::uint8_t>(0x80 | n), 0x02, 64, 0);
        endpoint(n, 0x02, 64, 0);
    }
    return out;
}

}  // namespace

// The binary "descriptors" attribute: the device descriptor followed by the
// active configuration with its interfaces and endpoints, as the kernel keeps it.
std::vector<std::uint8_t> DescriptorBytes(const UsbDeviceSpec& spec) {
    std::vector<std::uint8_t> config;
    int nextAddress = 1;
    for (std::size_t at = 0; at < spec.Interfaces.size(); ++at) {
        const auto& iface = spec.Interfaces[at];
        const auto endpoints = EndpointDescriptors(iface, nextAddress);
        const auto text = static_cast<std::uint8_t>(iface.Text.empty() ? 0 : at + 1);
        config.insert(config.end(), {9, 0x04, iface.Number, 0, static_cast<std::uint8_t>(endpoints.size() / 7),
                                     iface.Class, iface.SubClass, iface.Protocol, text});
        config.insert(config.end(), endpoints.begin(), endpoints.end());
    }
    const auto total = static_cast<std::uint16_t>(9 + config.size());
    std::vector<std::uint8_t> bytes = {18,
                                       0x01,
                                       0x10,
                                       0x01,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x40,
                                       static_cast<std::uint8_t>(spec.Vendor & 0xFF),
                                       static_cast<std::uint8_t>(spec.Vendor >> 8),
                                       static_cast<std::uint8_t>(spec.Product & 0xFF),
                                       static_cast<std::uint8_t>(spec.Product >> 8),
                                       0x01,
                                       0x00,
                                       1,
                                       2,
                                       0,
                                       1};
    const std::uint8_t configuration[] = {9,
                                          0x02,
                                          static_cast<std::uint8_t>(total & 0xFF),
                                          static_cast<std::uint8_t>(total >> 8),
                                          static_cast<std::uint8_t>(spec.Interfaces.size()),
                                          1,
                                          0,
                                          0xC0,
                                          0xFA};
    // Room made first: inserting into the full 18-byte vector draws a false
    // -Warray-bounds from GCC 12 at -O3.
    bytes.reserve(bytes.size() + sizeof configuration + config.size());
    bytes.insert(bytes.end(), std::begin(configuration), std::end(configuration));
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbDeviceSpec& spec, std::uint8_t index) {
    if (index == 0) return std::vector<std::uint8_t>{4, 0x03, 0x09, 0x04};  // US English
    if (index > spec.Interfaces.size() || spec.Interfaces[index - 1].Text.empty()) return std::nullopt;
    const std::string& text = spec.Interfaces[index - 1].Text;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
    for (const char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
    return bytes;
}

namespace {

std::string DescriptorsHex(const UsbDeviceSpec& spec) {
    std::string hex;
    for (auto b : DescriptorBytes(spec)) hex += Hex2(b);
    return hex;
}

void Announce(UMockdevTestbed* testbed, const std::string& sysPath, const char* action) {
    umockdev_testbed_uevent(testbed, sysPath.c_str(), action);
}

}  // namespace

void EnsureUmockdevPreload(int argc, char** argv) {
    (void)argc;
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, kPreloadLibrary)) return;
    if (std::getenv(kReexecGuard)) {
        std::fprintf(stderr, "umockdev preload library is not active even under umockdev-wrapper\n");
        std::exit(1);
    }
    setenv(kReexecGuard, "1", 1);
    std::vector<char*> args;
    std::string wrapper = "umockdev-wrapper";
    std::string self = "/proc/self/exe";
    char resolved[4096];
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0) self.assign(resolved, static_cast<std::size_t>(n));
    args.push_back(wrapper.data());
    args.push_back(self.data());
    for (int i = 1; argv[i]; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(wrapper.c_str(), args.data());
    std::fprintf(stderr, "cannot run umockdev-wrapper: %s\n", std::strerror(errno));
    std::exit(1);
}

UsbDeviceSpec P2KPhoneSpec(const emu::PhoneVariant& variant) {
    UsbDeviceSpec spec;
    spec.Vendor = 0x22B8;
    spec.Product = variant.P2KProduct();
    spec.Manufacturer = "Motorola Inc.";
    spec.ProductText = "Motorola Phone (P2K)";
    // The data interface keeps number 0 unless the command interface takes it.
    const std::uint8_t data = variant.InterfaceNumber == 0 ? 1 : 0;
    spec.Interfaces = {
        {data, 0xFF, 0x00, 0x00, "Motorola Data Interface", "", "", true},
        {variant.InterfaceNumber, 0xFF, 0x03, 0xFF, "Motorola Test Command", "", "", variant.P2K05},
    };
    return spec;
}

UsbDeviceSpec ModemPhoneSpec(const emu::PhoneVariant& variant) {
    UsbDeviceSpec spec;
    spec.Vendor = 0x22B8;
    spec.Product = variant.ModemProduct();
    spec.Manufacturer = "Motorola Inc.";
    spec.ProductText = "Motorola Phone (Modem)";
    spec.Interfaces = {
        {0, 0x02, 0x02, 0x01, "Motorola Communication Interface", "cdc_acm", "ttyACM0"},
        {1, 0x0A, 0x00, 0x00, "Motorola Data Interface", "cdc_acm", ""},
    };
    return spec;
}

// ---------------------------------------------------------------------------
// Testbed

Testbed::Testbed() : FTestbed(umockdev_testbed_new()) {
    if (!FTestbed) throw std::runtime_error("umockdev testbed could not be created");
}

Testbed::~Testbed() {
    g_object_unref(FTestbed);
}

AddedDevice Testbed::Add(UsbDeviceSpec spec) {
    if (spec.DevNum == 0) spec.DevNum = NextDevNum();
    const int bus = 1;
    const std::string name = "1-" + std::to_string(spec.Port);
    const std::string devPath = std::string(kSysDevicesRoot) + "/" + name;
    const std::string node = "bus/usb/" + Dec3(bus) + "/" + Dec3(spec.DevNum);
    const std::string product = Hex4(spec.Vendor) + "/" + Hex4(spec.Product) + "/110";

    AddedDevice added;
    added.SysPath = "/sys" + devPath;
    added.DevNode = "/dev/" + node;

    std::string record;
    record += "P: " + devPath + "\n";
    record += "N: " + node + "\n";
    record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    record += "E: DEVNAME=" + added.DevNode + "\n";
    record += "E: BUSNUM=" + Dec3(bus) + "\nE: DEVNUM=" + Dec3(spec.DevNum) + "\n";
    record += "E: MAJOR=189\nE: MINOR=" + std::to_string((bus - 1) * 128 + spec.DevNum - 1) + "\n";
    record += "E: PRODUCT=" + product + "\nE: TYPE=0/0/0\n";
    record += "E: ID_VENDOR_ID=" + Hex4(spec.Vendor) + "\nE: ID_MODEL_ID=" + Hex4(spec.Product) + "\n";
    record += "A: idVendor=" + Hex4(spec.Vendor) + "\\n\n";
    record += "A: idProduct=" + Hex4(spec.Product) + "\\n\n";
    record += "A: bcdDevice=0001\\n\nA: bDeviceClass=00\\n\nA: bConfigurationValue=1\\n\n";
    record += "A: bNumInterfaces=" + std::to_string(spec.Interfaces.size()) + "\\n\n";
    record += "A: busnum=" + std::to_string(bus) + "\\n\nA: devnum=" + std::to_string(spec.DevNum) + "\\n\n";
    record += "A: devpath=" + std::to_string(spec.Port) + "\\n\nA: speed=12\\n\n";
    if (!spec.Manufacturer.empty()) record += "A: manufacturer=" + spec.Manufacturer + "\\n\n";
    if (!spec.ProductText.empty()) record += "A: product=" + spec.ProductText + "\\n\n";
    record += "H: descriptors=" + DescriptorsHex(spec) + "\n";

    for (const auto& iface : spec.Interfaces) {
        const std::string ifacePath = devPath + "/" + name + ":1." + std::to_string(iface.Number);
        const std::string ifaceType =
            std::to_string(iface.Class) + "/" + std::to_string(iface.SubClass) + "/" + std::to_string(iface.Protocol);
        record += "\nP: " + ifacePath + "\n";
        record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
        if (!iface.Driver.empty()) record += "E: DRIVER=" + iface.Driver + "\n";
        record += "E: PRODUCT=" + product + "\nE: TYPE=0/0/0\nE: INTERFACE=" + ifaceType + "\n";
        record += "A: bInterfaceNumber=" + Hex2(iface.Number) + "\\n\nA: bAlternateSetting= 0\\n\n";
        record += "A: bInterfaceClass=" + Hex2(iface.Class) + "\\n\n";
        record += "A: bInterfaceSubClass=" + Hex2(iface.SubClass) + "\\n\n";
        record += "A: bInterfaceProtocol=" + Hex2(iface.Protocol) + "\\n\n";
        if (!iface.Text.empty()) record += "A: interface=" + iface.Text + "\\n\n";
        added.Children.push_back("/sys" + ifacePath);
        if (!iface.TtyName.empty()) {
            const std::string ttyPath = ifacePath + "/tty/" + iface.TtyName;
            record += "\nP: " + ttyPath + "\nN: " + iface.TtyName + "\n";
            const std::string minor = iface.TtyName.substr(iface.TtyName.find_first_of("0123456789"));
            record += "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + iface.TtyName + "\nE: MAJOR=166\nE: MINOR=" + minor + "\n";
            record += "A: dev=166:" + minor + "\\n\n";
            added.Children.push_back("/sys" + ttyPath);
            added.TtyNode = "/dev/" + iface.TtyName;
        }
    }

    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(FTestbed, record.c_str(), &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev could not add " + name + ": " + message);
    }
    return added;
}

void Testbed::Remove(const AddedDevice& device) {
    for (auto it = device.Children.rbegin(); it != device.Children.rend(); ++it) Announce(FTestbed, *it, "remove");
    Announce(FTestbed, device.SysPath, "remove");
    for (auto it = device.Children.rbegin(); it != device.Children.rend(); ++it)
        umockdev_testbed_remove_device(FTestbed, it->c_str());
    umockdev_testbed_remove_device(FTestbed, device.SysPath.c_str());
    // umockdev keeps the /dev entries of removed devices; a gone device has none.
    gchar* root = umockdev_testbed_get_root_dir(FTestbed);
    for (const auto& node : {device.DevNode, device.TtyNode})
        if (!node.empty()) unlink((std::string(root) + node).c_str());
    g_free(root);
}

// ---------------------------------------------------------------------------
// The usbfs node of one plug-in of the phone

struct PhoneOnTestbed::UsbNode {
    // URBs belong to the opener that submitted them, as usbfs keeps them per
    // open file: a client reaps and discards only its own, so one a killed
    // client left is never handed to the next.
    struct Urb {
        UMockdevIoctlData* Data = nullptr;  // the resolved struct usbdevfs_urb, one reference held
        int ActualLength = 0;
        int Status = 0;
        UMockdevIoctlClient* Client = nullptr;  // one reference held
    };
    static void Release(Urb& urb) {
        g_object_unref(urb.Data);
        g_object_unref(urb.Client);
    }

    PhoneOnTestbed* Owner = nullptr;
    int Generation = 0;
    int DevNum = 0;
    std::string DevNode;
    std::vector<std::uint8_t> Descriptors;
    UsbDeviceSpec Spec;
    std::map<UMockdevIoctlClient*, std::size_t> ReadPositions;
    std::map<unsigned int, UMockdevIoctlClient*> Claims;  // interface -> the open that holds it, one reference held
    UMockdevIoctlBase* Handler = nullptr;
    std::mutex Lock;
    std::deque<Urb> Completed;  // waiting to be reaped
    std::vector<Urb> Stalled;   // never answered until discarded

    ~UsbNode() {
        for (auto& urb : Completed) Release(urb);
        for (auto& urb : Stalled) Release(urb);
        for (auto& claim : Claims) g_object_unref(claim.second);
        for (WaitingClaim* waiting : WaitingClaims) {
            g_source_destroy(waiting->Source);
            g_source_unref(waiting->Source);
            g_object_unref(waiting->Client);
            delete waiting;
        }
        if (Handler) g_object_unref(Handler);
    }

    // The node answers only while this plug-in of the phone is on the bus.
    bool Present() const {
        return Generation == Owner->FGeneration.load() && Owner->FPhone.Mode() == emu::PhoneMode::P2K;
    }

    int Transfer(std::span<std::uint8_t> buffer) {
        if (buffer.size() < 8) return -EINVAL;
        emu::SetupPacket setup;
        setup.bmRequestType = buffer[0];
        setup.bRequest = buffer[1];
        setup.wValue = static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8);
        setup.wIndex = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
        setup.wLength = static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8);
        auto data = buffer.subspan(8, std::min<std::size_t>(setup.wLength, buffer.size() - 8));
        if ((setup.bmRequestType & 0x60) == 0) return StandardRequest(setup, data);
        const int result = (setup.bmRequestType & 0x80) ? Owner->FPhone.ControlTransfer(setup, {}, data)
                                                        : Owner->FPhone.ControlTransfer(setup, data, {});
        std::vector<std::uint8_t> seen(buffer.begin(), buffer.begin() + 8);
        if (!(setup.bmRequestType & 0x80))
            seen.insert(seen.end(), data.begin(), data.end());
        else if (result > 0)
            seen.insert(seen.end(), data.begin(), data.begin() + result);
        std::lock_guard lock(Owner->FTransfersLock);
        Owner->FTransfers.push_back(std::move(seen));
        return result;
    }

    // A bulk transfer on the command interface of a P2K05 phone: the
    // endpoint's direction says whether it carries a command or a reply.
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> buffer) {
        const int result = (endpoint & 0x80) ? Owner->FPhone.BulkRead(buffer) : Owner->FPhone.BulkWrite(buffer);
        std::vector<std::uint8_t> seen{endpoint};
        if (!(endpoint & 0x80))
            seen.insert(seen.end(), buffer.begin(), buffer.end());
        else if (result > 0)
            seen.insert(seen.end(), buffer.begin(), buffer.begin() + result);
        std::lock_guard lock(Owner->FTransfersLock);
        Owner->FTransfers.push_back(std::move(seen));
        return result;
    }

    // The chapter 9 requests a host sends on its own (libusb asks for the
    // active configuration when it wraps a usbfs node); the phone's own
    // protocol is vendor requests only.
    int StandardRequest(const emu::SetupPacket& setup, std::span<std::uint8_t> data) {
        constexpr std::uint8_t kGetStatus = 0x00, kGetDescriptor = 0x06, kGetConfiguration = 0x08;
        if (!(setup.bmRequestType & 0x80)) return 0;  // SET_* requests are taken as done
        std::vector<std::uint8_t> answer;
        if (setup.bRequest == kGetConfiguration) answer = {1};
        if (setup.bRequest == kGetStatus) answer = {0, 0};
        if (setup.bRequest == kGetDescriptor && (setup.wValue >> 8) == 0x01)
            answer.assign(Descriptors.begin(), Descriptors.begin() + 18);
        if (setup.bRequest == kGetDescriptor && (setup.wValue >> 8) == 0x02)
            answer.assign(Descriptors.begin() + 18, Descriptors.end());
        if (setup.bRequest == kGetDescriptor && (setup.wValue >> 8) == 0x03)
            answer = StringDescriptor(Spec, static_cast<std::uint8_t>(setup.wValue)).value_or(answer);
        if (answer.empty()) return emu::kTransferStall;
        const std::size_t n = std::min(answer.size(), data.size());
        std::copy_n(answer.begin(), n, data.begin());
        return static_cast<int>(n);
    }

    // Reading a usbfs node gives the device's descriptors; a read that comes
    // after the end starts over, standing in for the lseek a reader does first.
    gboolean Read(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard lock(Lock);
        std::size_t& position = ReadPositions[client];
        if (position >= Descriptors.size()) position = 0;
        const std::size_t n =
            std::min<std::size_t>(Descriptors.size() - position, static_cast<std::size_t>(arg->data_len));
        std::memcpy(arg->data, Descriptors.data() + position, n);
        position += n;
        if (n < static_cast<std::size_t>(arg->data_len)) position = Descriptors.size();
        Complete(client, static_cast<int>(n));
        return TRUE;
    }

    static void Complete(UMockdevIoctlClient* client, int result) {
        if (result < 0)
            umockdev_ioctl_client_complete(client, -1, -result);
        else
            umockdev_ioctl_client_complete(client, result, 0);
    }

    gboolean SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        if (!Present()) return Complete(client, -ENODEV), TRUE;
        UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!urbData) return Complete(client, -EFAULT), TRUE;
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
        if ((urb->type != USBDEVFS_URB_TYPE_CONTROL && !bulk) || (!bulk && urb->buffer_length < 8) ||
            urb->buffer_length < 0) {
            g_object_unref(urbData);
            return Complete(client, urb->type != USBDEVFS_URB_TYPE_CONTROL && !bulk ? -ENOENT : -EINVAL), TRUE;
        }
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                                static_cast<gsize>(urb->buffer_length), nullptr);
        if (!buffer) {
            g_object_unref(urbData);
            return Complete(client, -EFAULT), TRUE;
        }
        const std::span<std::uint8_t> bytes{buffer->data, static_cast<std::size_t>(buffer->data_len)};
        const int result = bulk ? BulkTransfer(urb->endpoint, bytes) : Transfer(bytes);
        g_object_unref(buffer);
        if (result == emu::kTransferGone) {
            // A phone that left the bus refuses new URBs, as usbfs does.
            g_object_unref(urbData);
            return Complete(client, -ENODEV), TRUE;
        }
        Urb done{urbData, 0, 0, static_cast<UMockdevIoctlClient*>(g_object_ref(client))};
        std::lock_guard lock(Lock);
        if (result == emu::kTransferTimeout) {
            Stalled.push_back(done);
        } else {
            if (result == emu::kTransferStall)
                done.Status = -EPIPE;
            else if (result < 0)
                done.Status = -EPROTO;
            else
                done.ActualLength = result;
            Completed.push_back(done);
        }
        Complete(client, 0);
        return TRUE;
    }

    gboolean ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        Urb done;
        {
            std::lock_guard lock(Lock);
            const auto mine = std::find_if(Completed.begin(), Completed.end(),
                                           [client](const Urb& urb) { return urb.Client == client; });
            if (mine == Completed.end()) return Complete(client, Present() ? -EAGAIN : -ENODEV), TRUE;
            done = *mine;
            Completed.erase(mine);
        }
        auto* urb = reinterpret_cast<usbdevfs_urb*>(done.Data->data);
        urb->actual_length = done.ActualLength;
        urb->status = done.Status;
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (pointer) {
            umockdev_ioctl_data_set_ptr(pointer, 0, done.Data);
            g_object_unref(pointer);
        }
        Release(done);
        Complete(client, pointer ? 0 : -EFAULT);
        return TRUE;
    }

    gboolean DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        std::lock_guard lock(Lock);
        for (auto it = Stalled.begin(); it != Stalled.end(); ++it) {
            if (it->Client != client || it->Data->client_addr != address) continue;
            Urb cancelled = *it;
            cancelled.Status = -ENOENT;
            Stalled.erase(it);
            Completed.push_back(cancelled);
            Complete(client, 0);
            return TRUE;
        }
        Complete(client, -EINVAL);
        return TRUE;
    }

    // A port reset: the phone is as after a fresh plug-in, under the same
    // node and address, as a device whose descriptors did not change comes
    // back. What it still held is cancelled, as the kernel kills the URBs of
    // a device it resets.
    gboolean Reset(UMockdevIoctlClient* client) {
        if (!Present() || !Owner->FPhone.ResetDevice()) return Complete(client, -ENODEV), TRUE;
        {
            std::lock_guard lock(Lock);
            for (Urb& urb : Stalled) {
                urb.Status = -ENOENT;
                Completed.push_back(urb);
            }
            Stalled.clear();
        }
        ++Owner->FResets;
        Complete(client, 0);
        return TRUE;
    }

    // The synchronous control ioctl; libusb does not use it, other hosts may.
    gboolean Control(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        if (!Present()) return Complete(client, -ENODEV), TRUE;
        UMockdevIoctlData* ctrlData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
        if (!ctrlData) return Complete(client, -EFAULT), TRUE;
        auto* ctrl = reinterpret_cast<usbdevfs_ctrltransfer*>(ctrlData->data);
        std::vector<std::uint8_t> buffer(8 + ctrl->wLength);
        buffer[0] = ctrl->bRequestType;
        buffer[1] = ctrl->bRequest;
        buffer[2] = static_cast<std::uint8_t>(ctrl->wValue & 0xFF);
        buffer[3] = static_cast<std::uint8_t>(ctrl->wValue >> 8);
        buffer[4] = static_cast<std::uint8_t>(ctrl->wIndex & 0xFF);
        buffer[5] = static_cast<std::uint8_t>(ctrl->wIndex >> 8);
        buffer[6] = static_cast<std::uint8_t>(ctrl->wLength & 0xFF);
        buffer[7] = static_cast<std::uint8_t>(ctrl->wLength >> 8);
        UMockdevIoctlData* data = nullptr;
        if (ctrl->wLength > 0) {
            data = umockdev_ioctl_data_resolve(ctrlData, G_STRUCT_OFFSET(usbdevfs_ctrltransfer, data), ctrl->wLength,
                                               nullptr);
            if (!data) {
                g_object_unref(ctrlData);
                return Complete(client, -EFAULT), TRUE;
            }
            if (!(ctrl->bRequestType & 0x80)) std::memcpy(buffer.data() + 8, data->data, ctrl->wLength);
        }
        int result = Transfer(buffer);
        if (result >= 0 && data && (ctrl->bRequestType & 0x80))
            std::memcpy(data->data, buffer.data() + 8, static_cast<std::size_t>(result));
        if (result == emu::kTransferGone) result = -ENODEV;
        if (result == emu::kTransferStall) result = -EPIPE;
        if (result == emu::kTransferTimeout) result = -ETIMEDOUT;
        if (data) g_object_unref(data);
        g_object_unref(ctrlData);
        Complete(client, result);
        return TRUE;
    }

    // An interface belongs to the open file that claimed it until that file
    // releases it or is closed, as usbfs keeps claims: a claim through
    // another open is refused with EBUSY, and a release of an interface this
    // open does not hold with EINVAL. Both ioctls start with the interface
    // number. The kernel drops a closed file's claims before its process has
    // ended; here the close of a killed holder is seen later, seconds later on
    // a loaded machine, so a claim against a holder still connected waits
    // (answered later, as a stalled URB is) up to ten seconds before it is
    // refused: a refusal costs that long here, never a wrong answer.
    struct WaitingClaim {
        UsbNode* Node = nullptr;
        UMockdevIoctlClient* Client = nullptr;  // one reference held
        unsigned int Interface = 0;
        int Tries = 0;
        GSource* Source = nullptr;
    };
    static constexpr int kClaimTries = 500;    // 500 times 20 ms: ten seconds
    std::vector<WaitingClaim*> WaitingClaims;  // under Lock

    // With Lock held: the holder of the interface, a closed one dropped first.
    UMockdevIoctlClient* HolderOf(unsigned int interface) {
        const auto held = Claims.find(interface);
        if (held == Claims.end()) return nullptr;
        if (umockdev_ioctl_client_get_connected(held->second)) return held->second;
        g_object_unref(held->second);
        Claims.erase(held);
        return nullptr;
    }

    static gboolean RetryClaim(gpointer data) {
        auto* waiting = static_cast<WaitingClaim*>(data);
        UsbNode* node = waiting->Node;
        std::lock_guard lock(node->Lock);
        const UMockdevIoctlClient* holder = node->HolderOf(waiting->Interface);
        if (holder && ++waiting->Tries < kClaimTries) return G_SOURCE_CONTINUE;
        if (!holder)
            node->Claims[waiting->Interface] = static_cast<UMockdevIoctlClient*>(g_object_ref(waiting->Client));
        Complete(waiting->Client, holder ? -EBUSY : 0);
        g_object_unref(waiting->Client);
        std::erase(node->WaitingClaims, waiting);
        g_source_unref(waiting->Source);
        delete waiting;
        return G_SOURCE_REMOVE;
    }

    gboolean Claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool release) {
        if (!Present()) return Complete(client, -ENODEV), TRUE;
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        if (!number) return Complete(client, -EFAULT), TRUE;
        const unsigned int interface = *reinterpret_cast<const unsigned int*>(number->data);
        g_object_unref(number);
        std::lock_guard lock(Lock);
        UMockdevIoctlClient* holder = HolderOf(interface);
        if (release) {
            if (holder != client) return Complete(client, -EINVAL), TRUE;
            g_object_unref(Claims[interface]);
            Claims.erase(interface);
        } else if (!holder) {
            Claims[interface] = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
        } else if (holder != client) {
            auto* waiting = new WaitingClaim{this, static_cast<UMockdevIoctlClient*>(g_object_ref(client)), interface};
            waiting->Source = g_timeout_source_new(20);
            g_source_set_callback(waiting->Source, &UsbNode::RetryClaim, waiting, nullptr);
            g_source_attach(waiting->Source, g_main_context_get_thread_default());
            WaitingClaims.push_back(waiting);
            return TRUE;
        }
        Complete(client, 0);
        return TRUE;
    }

    gboolean Handle(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
                if (!caps) return Complete(client, -EFAULT), TRUE;
                *reinterpret_cast<guint32*>(caps->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                                          USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                          USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
                g_object_unref(caps);
                Complete(client, 0);
                return TRUE;
            }
            case USBDEVFS_CLAIMINTERFACE:
                return Claim(client, arg, /*release=*/false);
            case USBDEVFS_RELEASEINTERFACE:
                return Claim(client, arg, /*release=*/true);
            // libusb claims the interfaces it gave up for a reset again this
            // way; no kernel driver is bound that it would take them from.
            case USBDEVFS_DISCONNECT_CLAIM:
                return Claim(client, arg, /*release=*/false);
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_SETCONFIGURATION:
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESETEP:
                Complete(client, Present() ? 0 : -ENODEV);
                return TRUE;
            case USBDEVFS_RESET:
                return Reset(client);
            case USBDEVFS_CONNECTINFO: {
                UMockdevIoctlData* info = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), nullptr);
                if (!info) return Complete(client, -EFAULT), TRUE;
                auto* connect = reinterpret_cast<usbdevfs_connectinfo*>(info->data);
                connect->devnum = static_cast<unsigned>(DevNum);
                connect->slow = 0;
                g_object_unref(info);
                Complete(client, 0);
                return TRUE;
            }
            case USBDEVFS_GET_SPEED:
                Complete(client, 2);  // full speed, as the phones run
                return TRUE;
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:
                // No kernel driver is bound to the phone's interfaces.
                Complete(client, -ENODATA);
                return TRUE;
            case USBDEVFS_SUBMITURB:
                return SubmitUrb(client, arg);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                return ReapUrb(client, arg);
            case USBDEVFS_DISCARDURB:
                return DiscardUrb(client, arg);
            case USBDEVFS_CONTROL:
                return Control(client, arg);
            default:
                return FALSE;
        }
    }

    static gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UsbNode*>(self)->Handle(client);
    }
    static gboolean OnHandleRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<UsbNode*>(self)->Read(client);
    }
    static void OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* node = static_cast<UsbNode*>(self);
        std::lock_guard lock(node->Lock);
        node->ReadPositions.erase(client);
        // A closed open file gives up what it claimed.
        std::erase_if(node->Claims, [client](const auto& claim) {
            if (claim.second != client) return false;
            g_object_unref(claim.second);
            return true;
        });
    }
};

// ---------------------------------------------------------------------------
// PhoneOnTestbed

PhoneOnTestbed::PhoneOnTestbed(Testbed& testbed, emu::EmulatedPhone& phone) : FTestbed(testbed), FPhone(phone) {
    FPhone.OnModeChanged = [this](emu::PhoneMode) {
        FModeChanged = true;
        if (OnPhoneChanged) OnPhoneChanged();
    };
    Sync();
}

PhoneOnTestbed::~PhoneOnTestbed() {
    FPhone.OnModeChanged = nullptr;
    Hide();
    for (auto& node : FNodes) umockdev_testbed_detach_ioctl(FTestbed.Get(), node->DevNode.c_str(), nullptr);
}

bool PhoneOnTestbed::Sync() {
    FModeChanged = false;
    const emu::PhoneMode mode = FPhone.Mode();
    if (mode == FShownMode) return false;
    Hide();
    Show(mode);
    return true;
}

void PhoneOnTestbed::Hide() {
    if (FShownMode == emu::PhoneMode::Unplugged) return;
    ++FGeneration;
    FModemReply.clear();
    FModemReplyAt = 0;
    FTestbed.Remove(FShown);
    FShown = {};
    FShownMode = emu::PhoneMode::Unplugged;
}

void PhoneOnTestbed::Show(emu::PhoneMode mode) {
    if (mode == emu::PhoneMode::Unplugged) return;
    const emu::PhoneVariant variant = FPhone.Variant();
    UsbDeviceSpec spec = mode == emu::PhoneMode::P2K ? P2KPhoneSpec(variant) : ModemPhoneSpec(variant);
    spec.DevNum = FTestbed.NextDevNum();
    // umockdev keeps the pty of every tty node it made, so a node's name is
    // never made twice: each return of the modem gets the next one, as the
    // kernel gives while the last one is still held open.
    if (mode == emu::PhoneMode::Modem) spec.Interfaces[0].TtyName = "ttyACM" + std::to_string(FModemShows++);
    const int generation = ++FGeneration;
    if (mode == emu::PhoneMode::P2K) {
        auto node = std::make_unique<UsbNode>();
        node->Owner = this;
        node->Generation = generation;
        node->DevNum = spec.DevNum;
        node->DevNode = "/dev/bus/usb/001/" + Dec3(spec.DevNum);
        node->Descriptors = DescriptorBytes(spec);
        node->Spec = spec;
        node->Handler = umockdev_ioctl_base_new();
        g_signal_connect(node->Handler, "handle-ioctl", G_CALLBACK(&UsbNode::OnHandleIoctl), node.get());
        g_signal_connect(node->Handler, "handle-read", G_CALLBACK(&UsbNode::OnHandleRead), node.get());
        g_signal_connect(node->Handler, "client-vanished", G_CALLBACK(&UsbNode::OnClientVanished), node.get());
        GError* error = nullptr;
        // The handler is attached before the node appears, so an opener
        // woken by the "add" uevent already finds it answering.
        if (!umockdev_testbed_attach_ioctl(FTestbed.Get(), node->DevNode.c_str(), node->Handler, &error)) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("umockdev could not attach to " + node->DevNode + ": " + message);
        }
        FNodes.push_back(std::move(node));
    }
    FShown = FTestbed.Add(spec);
    FShownMode = mode;
}

std::vector<std::vector<std::uint8_t>> PhoneOnTestbed::Transfers() const {
    std::lock_guard lock(FTransfersLock);
    return FTransfers;
}

void PhoneOnTestbed::ClearTransfers() {
    std::lock_guard lock(FTransfersLock);
    FTransfers.clear();
}

int PhoneOnTestbed::ModemFd() const {
    if (FShownMode != emu::PhoneMode::Modem || FShown.TtyNode.empty()) return -1;
    return umockdev_testbed_get_dev_fd(FTestbed.Get(), FShown.TtyNode.c_str());
}

bool PhoneOnTestbed::PumpModem() {
    const int master = ModemFd();
    if (master < 0) return false;
    const int flags = fcntl(master, F_GETFL);
    if (!(flags & O_NONBLOCK)) fcntl(master, F_SETFL, flags | O_NONBLOCK);
    bool any = false;
    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        any = true;
        FModemBytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        FPhone.ModemWrite(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    // The modem's echo and replies go back through the pty, as a real
    // ttyACM delivers them; what the host does not read yet waits in the pty.
    for (;;) {
        if (FModemReplyAt == FModemReply.size()) {
            FModemReply.resize(4096);
            FModemReply.resize(FPhone.ModemRead(FModemReply));
            FModemReplyAt = 0;
            if (FModemReply.empty()) break;
        }
        const ssize_t n = write(master, FModemReply.data() + FModemReplyAt, FModemReply.size() - FModemReplyAt);
        if (n <= 0) break;
        FModemReplyAt += static_cast<std::size_t>(n);
    }
    return any;
}

}  // namespace korvane::umock
