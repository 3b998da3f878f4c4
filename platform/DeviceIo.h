#pragma once
// Device handles and the P2K driver's vendor I/O control.
#include <cstdint>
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
};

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
};

}  // namespace korvane
