#pragma once
// The comm calls on a modem's handle.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Types.h"

namespace korvane {

struct CommState {  // the part of DCB the components read
    std::uint32_t BaudRate = 0;
};

struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

struct WriteResult {
    bool Ok = false;
    std::uint32_t Written = 0;
};

class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    virtual Handle CreateFileA(const std::string& devicePath) = 0;  // kInvalidHandle on failure
    // Why the last CreateFileA failed (None after one that succeeded).
    virtual DeviceError LastOpenError() const { return DeviceError::Other; }
    virtual bool CloseHandle(Handle handle) = 0;
    virtual std::optional<CommState> GetCommState(Handle handle) = 0;
    virtual std::optional<CommTimeouts> GetCommTimeouts(Handle handle) = 0;
    virtual bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) = 0;
    virtual WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) = 0;
};

}  // namespace korvane
