#include "platform/linux/LibusbDeviceIo.h"

#include <fcntl.h>
#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/ByteOrder.h"
#include "platform/linux/UniqueFd.h"
#include "usb/CommandInterface.h"

namespace korvane {

namespace {

constexpr std::size_t kSetupSize = kUsbSetupSize;
constexpr std::size_t kDriverPrefix = 4;  // opaque bytes before the data in the driver's output

std::string OpenErrorText(const std::string& path, int error) {
    std::string text = "Cannot open " + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        text += " (no permission for the USB device; is the udev rule for the phone installed?)";
    else if (error == EBUSY)
        text += " (another program holds the phone)";
    else if (error == ENOENT || error == ENODEV)
        text += " (the phone is gone)";
    return text;
}

DeviceError ErrnoError(int error) {
    if (error == EACCES || error == EPERM) return DeviceError::AccessDenied;
    if (error == EBUSY) return DeviceError::Busy;
    if (error == ENOENT || error == ENODEV) return DeviceError::Gone;
    return DeviceError::Other;
}

DeviceError LibusbError(int error) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS:
            return DeviceError::AccessDenied;
        case LIBUSB_ERROR_BUSY:
            return DeviceError::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return DeviceError::Gone;
        default:
            return DeviceError::Other;
    }
}

IoControlResult TransferResult(int result, int transferred) {
    if (result == LIBUSB_SUCCESS)
        return {true, WaitOutcome::Signalled, DeviceError::None, static_cast<std::size_t>(transferred)};
    if (result == LIBUSB_ERROR_TIMEOUT)
        return {false, WaitOutcome::TimedOut, DeviceError::None, static_cast<std::size_t>(transferred)};
    return {false, WaitOutcome::Failed, LibusbError(result), static_cast<std::size_t>(transferred)};
}

// The interfaces of the active configuration, with their strings read from the device.
std::vector<DescribedInterface> DescribeInterfaces(libusb_device_handle* device) {
    std::vector<DescribedInterface> interfaces;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(device), &config) != LIBUSB_SUCCESS) return interfaces;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        if (config->interface[i].num_altsetting < 1) continue;
        const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
        DescribedInterface described;
        described.Number = setting.bInterfaceNumber;
        described.Class = setting.bInterfaceClass;
        if (setting.iInterface != 0) {
            unsigned char text[128] = {};
            const int n = libusb_get_string_descriptor_ascii(device, setting.iInterface, text, sizeof text);
            if (n > 0) described.Text.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
        }
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK)
                described.BulkEndpoints.push_back(endpoint.bEndpointAddress);
        }
        interfaces.push_back(std::move(described));
    }
    libusb_free_config_descriptor(config);
    return interfaces;
}

}  // namespace

IoControlResult RunP2KControl(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              std::uint32_t timeoutMs, const ControlTransfer& transfer) {
    if (input.size() < kSetupSize) return {false, WaitOutcome::Failed};
    ControlSetup setup = GetUsbSetup(input);

    int result;
    if ((setup.RequestType & 0x80) == 0) {
        // The data to send must all be there; a short input is refused, not padded.
        if (input.size() - kSetupSize < setup.Length) return {false, WaitOutcome::Failed};
        std::vector<std::uint8_t> data(input.begin() + kSetupSize, input.begin() + kSetupSize + setup.Length);
        result = transfer(setup, data.data(), setup.Length, timeoutMs);
    } else {
        if (output.size() < kDriverPrefix) return {false, WaitOutcome::Failed};
        // A reply longer than the output could hold is never asked for.
        const auto capacity = std::min<std::size_t>(output.size() - kDriverPrefix, 0xFFFF);
        setup.Length = static_cast<std::uint16_t>(std::min<std::size_t>(setup.Length, capacity));
        std::fill_n(output.begin(), kDriverPrefix, std::uint8_t{0});
        result = transfer(setup, output.data() + kDriverPrefix, setup.Length, timeoutMs);
    }
    if (result >= 0) return {true, WaitOutcome::Signalled, DeviceError::None, static_cast<std::size_t>(result)};
    if (result == LIBUSB_ERROR_TIMEOUT) return {false, WaitOutcome::TimedOut};
    return {false, WaitOutcome::Failed, LibusbError(result)};
}

struct LibusbDeviceIo::OpenDevice {
    UniqueFd Fd;
    libusb_device_handle* Device = nullptr;
    CommandInterface Interface;
    bool Claimed = false;
    bool DriverDetached = false;

    ~OpenDevice() {
        if (Device != nullptr) {
            if (Claimed) libusb_release_interface(Device, Interface.Number);
            if (DriverDetached) libusb_attach_kernel_driver(Device, Interface.Number);
            libusb_close(Device);
        }
        // libusb leaves a wrapped descriptor to its owner; UniqueFd closes it last.
    }
};

LibusbDeviceIo::LibusbDeviceIo() {
    libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
    const int r = libusb_init(&FContext);
    if (r != LIBUSB_SUCCESS) {
        FContext = nullptr;
        FInitError = std::string("Cannot start libusb: ") + libusb_strerror(r);
    }
}

LibusbDeviceIo::~LibusbDeviceIo() {
    FOpen.clear();
    if (FContext != nullptr) libusb_exit(FContext);
}

Handle LibusbDeviceIo::Fail(std::string text, DeviceError error) {
    FLastErrorText = std::move(text);
    FLastOpenError = error;
    return kInvalidHandle;
}

Handle LibusbDeviceIo::CreateFileA(const std::string& devicePath) {
    if (FContext == nullptr) return Fail(FInitError, DeviceError::Other);
    auto device = std::make_unique<OpenDevice>();
    device->Fd = UniqueFd(::open(devicePath.c_str(), O_RDWR | O_CLOEXEC));
    if (!device->Fd.Valid()) {
        const int error = errno;
        return Fail(OpenErrorText(devicePath, error), ErrnoError(error));
    }
    int r = libusb_wrap_sys_device(FContext, static_cast<intptr_t>(device->Fd.Get()), &device->Device);
    if (r != LIBUSB_SUCCESS) {
        device->Device = nullptr;
        return Fail("Cannot open " + devicePath + " as a USB device: " + libusb_strerror(r), LibusbError(r));
    }
    // The phone says which interface carries its commands; a device that
    // names none is tried on the usual interface 8, whose claim then tells.
    device->Interface = ChooseCommandInterface(DescribeInterfaces(device->Device)).value_or(CommandInterface{});
    const int number = device->Interface.Number;
    const std::string which = "interface " + std::to_string(number) + " of " + devicePath;
    // Only the test-command interface is taken; the modem interfaces stay with their driver.
    if (libusb_kernel_driver_active(device->Device, number) == 1) {
        r = libusb_detach_kernel_driver(device->Device, number);
        if (r != LIBUSB_SUCCESS)
            return Fail("Cannot take " + which + " from its driver: " + libusb_strerror(r), LibusbError(r));
        device->DriverDetached = true;
    }
    r = libusb_claim_interface(device->Device, number);
    if (r == LIBUSB_SUCCESS) {
        device->Claimed = true;
    } else if (r != LIBUSB_ERROR_NOT_SUPPORTED) {
        return Fail("Cannot claim " + which + ": " + libusb_strerror(r), LibusbError(r));
    }
    const Handle handle = FNextHandle++;
    FOpen[handle] = std::move(device);
    FLastErrorText.clear();
    FLastOpenError = DeviceError::None;
    return handle;
}

bool LibusbDeviceIo::CloseHandle(Handle handle) {
    return FOpen.erase(handle) != 0;
}

IoControlResult LibusbDeviceIo::DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    const auto it = FOpen.find(handle);
    if (it == FOpen.end() || code != kIoctlP2KControl) return {false, WaitOutcome::Failed};
    libusb_device_handle* device = it->second->Device;
    return RunP2KControl(
        input, output, timeoutMs,
        [device](const ControlSetup& s, std::uint8_t* data, std::uint16_t length, std::uint32_t timeout) {
            return libusb_control_transfer(device, s.RequestType, s.Request, s.Value, s.Index, data, length, timeout);
        });
}

}  // namespace korvane

namespace korvane {

CommandInterface LibusbDeviceIo::QueryInterfaceSettings(Handle handle) {
    const auto it = FOpen.find(handle);
    return it == FOpen.end() ? CommandInterface{} : it->second->Interface;
}

DeviceError LibusbDeviceIo::ResetDevice(Handle handle) {
    const auto it = FOpen.find(handle);
    if (it == FOpen.end()) return DeviceError::Other;
    OpenDevice& device = *it->second;
    const int r = libusb_reset_device(device.Device);
    // Not found: the device came back as another (its descriptors changed)
    // or left the bus, or the interface could not be claimed again; either
    // way this handle's phone is gone.
    if (r == LIBUSB_ERROR_NOT_FOUND || r == LIBUSB_ERROR_NO_DEVICE) return DeviceError::Gone;
    if (r != LIBUSB_SUCCESS) return DeviceError::Other;
    // libusb claims again what it gave up for the reset; a claim of an
    // interface the handle holds costs nothing, and one it lost is taken back.
    if (device.Claimed && libusb_claim_interface(device.Device, device.Interface.Number) != LIBUSB_SUCCESS)
        return DeviceError::Gone;
    return DeviceError::None;
}

IoControlResult LibusbDeviceIo::WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                                          std::uint32_t timeoutMs) {
    const auto it = FOpen.find(handle);
    if (it == FOpen.end() || pipe != it->second->Interface.PipeOut || pipe == 0) return {};
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    int transferred = 0;
    const int r = libusb_bulk_transfer(it->second->Device, pipe, bytes.data(), static_cast<int>(bytes.size()),
                                       &transferred, timeoutMs);
    return TransferResult(r, transferred);
}

IoControlResult LibusbDeviceIo::ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                                         std::uint32_t timeoutMs) {
    const auto it = FOpen.find(handle);
    if (it == FOpen.end() || pipe != it->second->Interface.PipeIn || pipe == 0) return {};
    int transferred = 0;
    const int r = libusb_bulk_transfer(it->second->Device, pipe, data.data(), static_cast<int>(data.size()),
                                       &transferred, timeoutMs);
    return TransferResult(r, transferred);
}

}  // namespace korvane
