#pragma once
// Device handles, the P2K driver's vendor I/O control and, for phones that
// frame their commands for bulk endpoints, the pipes of the command interface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Types.h"

namespace korvane {

inline constexpr std::uint32_t kIoctlP2KControl = 0x80002014;

enum class WaitOutcome { Signalled, TimedOut, Failed };

// How one DeviceIoControl with an event and a bounded wait ended.
struct IoControlResult {
    bool IoctlReturnedNonZero = false;  // DeviceIoControl's own result
    WaitOutcome Wait = WaitOutcome::Failed;
    DeviceError Error = DeviceError::None;  // set with a failed wait: Gone for a device that left
    std::size_t Transferred = 0;            // bytes moved by a pipe transfer (or a control transfer, where told)
};

// The interface that carries the phone's commands, as the device presents it.
// Most phones of the family number it 8, some another number; a phone whose
// command interface has a bulk pair frames its commands for the pipes instead
// of control transfers.
struct CommandInterface {
    std::uint8_t Number = 8;   // the wIndex of every control transfer to the phone
    std::uint8_t PipeOut = 0;  // bulk OUT endpoint address, 0 for none
    std::uint8_t PipeIn = 0;   // bulk IN endpoint address (0x80 set), 0 for none
    bool HasPipes() const { return PipeOut != 0 && PipeIn != 0; }
    friend bool operator==(const CommandInterface&, const CommandInterface&) = default;
};

// The interface number a system device path or hardware ID names ("...&MI_03..."
// in any case), or nothing when it names none.
inline std::optional<std::uint8_t> InterfaceNumberInPath(const std::string& APath) {
    for (std::size_t at = 0; at + 5 <= APath.size(); ++at) {
        const char m = APath[at], i = APath[at + 1];
        if ((m != 'm' && m != 'M') || (i != 'i' && i != 'I') || APath[at + 2] != '_') continue;
        if (at > 0 && APath[at - 1] != '&' && APath[at - 1] != '#') continue;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = hex(APath[at + 3]), low = hex(APath[at + 4]);
        if (high < 0 || low < 0) continue;
        return static_cast<std::uint8_t>(high * 16 + low);
    }
    return std::nullopt;
}

class IDeviceIo {
public:
    virtual ~IDeviceIo() = default;
    // CreateFileA(path, read|write, share read|write, OPEN_EXISTING, normal);
    // kInvalidHandle on failure.
    virtual Handle CreateFileA(const std::string& devicePath) = 0;
    // Why the last CreateFileA failed (None after one that succeeded).
    virtual DeviceError LastOpenError() const { return DeviceError::Other; }
    virtual bool CloseHandle(Handle handle) = 0;
    // DeviceIoControl with an event, then WaitForSingleObject(event, timeout)
    // and, when signalled, GetOverlappedResult without waiting. For the P2K
    // control code the input starts with the 8-byte USB setup packet and the
    // output is 4 opaque driver bytes followed by the data read.
    virtual IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                            std::span<std::uint8_t> output, std::uint32_t timeoutMs) = 0;
    // WinUsb_QueryInterfaceSettings and WinUsb_QueryPipe on the phone's command
    // interface: its number and bulk pipes as the open device presents them.
    virtual CommandInterface QueryInterfaceSettings(Handle handle) {
        (void)handle;
        return {};
    }
    // A reset of the USB device behind the handle, as libusb_reset_device
    // does it: a device that stopped answering while it stays on the bus is
    // as after a fresh plug-in, under the same path. None when it was reset,
    // Gone when the device is no longer on the bus, Other when it could not
    // be reset (or this backend offers no reset). The caller closes the
    // handle and opens the device again after it.
    virtual DeviceError ResetDevice(Handle handle) {
        (void)handle;
        return DeviceError::Other;
    }
    // WinUsb_WritePipe and WinUsb_ReadPipe with a bounded wait: one bulk
    // transfer on a pipe of the command interface; Transferred tells how many
    // bytes moved. A device without pipes fails them.
    virtual IoControlResult WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                                      std::uint32_t timeoutMs) {
        (void)handle, (void)pipe, (void)data, (void)timeoutMs;
        return {};
    }
    virtual IoControlResult ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                                     std::uint32_t timeoutMs) {
        (void)handle, (void)pipe, (void)data, (void)timeoutMs;
        return {};
    }
};

}  // namespace korvane
