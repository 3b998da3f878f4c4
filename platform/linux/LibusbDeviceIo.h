#pragma once
// The P2K driver's vendor I/O control on libusb. A handle is a usbfs node
// opened and wrapped by libusb with the phone's command interface claimed
// (found in the device's descriptors, see ChooseCommandInterface); I/O control
// 0x80002014 becomes one control transfer built from the 8-byte setup packet
// at the start of the input, and what the phone sends is presented the way
// the driver presents it: 4 opaque bytes, then the data.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"

struct libusb_context;

namespace korvane {

using ControlSetup = UsbSetupPacket;

// One control transfer: the bytes moved, or a negative libusb error code.
using ControlTransfer =
    std::function<int(const ControlSetup& setup, std::uint8_t* data, std::uint16_t length, std::uint32_t timeoutMs)>;

// The I/O control's meaning, apart from the device: parses the setup packet
// (little-endian fields), sends input[8 .. 8 + wLength) for a transfer to the
// device, or reads into output[4 ..] for one from it (never more than the
// output holds), and tells how the wait would have ended: done (signalled),
// time-out, or any other failure, so the caller gives up at once.
IoControlResult RunP2KControl(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              std::uint32_t timeoutMs, const ControlTransfer& transfer);

class LibusbDeviceIo : public IDeviceIo {
public:
    // One libusb context of its own, made without scanning the bus: devices
    // are reached by their usbfs node only.
    LibusbDeviceIo();
    ~LibusbDeviceIo() override;
    LibusbDeviceIo(const LibusbDeviceIo&) = delete;
    LibusbDeviceIo& operator=(const LibusbDeviceIo&) = delete;

    // devicePath: the usbfs node (/dev/bus/usb/BBB/DDD). kInvalidHandle when it
    // cannot be opened or its command interface cannot be claimed;
    // LastErrorText says why.
    Handle CreateFileA(const std::string& devicePath) override;
    bool CloseHandle(Handle handle) override;
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    CommandInterface QueryInterfaceSettings(Handle handle) override;
    // libusb_reset_device: a port reset under the same node. libusb gives up
    // the claimed interface for it and claims it again after; a device that
    // re-enumerated or left (LIBUSB_ERROR_NOT_FOUND, NO_DEVICE) is Gone.
    DeviceError ResetDevice(Handle handle) override;
    IoControlResult WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                              std::uint32_t timeoutMs) override;
    IoControlResult ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                             std::uint32_t timeoutMs) override;

    // Why the last CreateFileA failed, for the user (English).
    const std::string& LastErrorText() const { return FLastErrorText; }
    DeviceError LastOpenError() const override { return FLastOpenError; }

private:
    struct OpenDevice;
    Handle Fail(std::string text, DeviceError error);

    libusb_context* FContext = nullptr;
    std::string FInitError;
    std::map<Handle, std::unique_ptr<OpenDevice>> FOpen;
    Handle FNextHandle = 1;
    std::string FLastErrorText;
    DeviceError FLastOpenError = DeviceError::None;
};

}  // namespace korvane
