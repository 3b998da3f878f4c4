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

struct ReadResult {
    bool Ok = false;
    std::uint32_t Read = 0;
};

// The read time-outs of a port that is read line by line: ReadFile returns as
// soon as any byte is there, or after ReadTotalTimeoutConstant milliseconds
// with none (the system's documented MAXDWORD, MAXDWORD, constant form).
inline constexpr std::uint32_t kReadAsSoonAsAny = 0xFFFFFFFFu;
inline CommTimeouts LineReadTimeouts(std::uint32_t waitMs, std::uint32_t writeMs) {
    return CommTimeouts{kReadAsSoonAsAny, kReadAsSoonAsAny, waitMs, 0, writeMs};
}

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
    // What the modem sent, at most buffer.size() bytes, waiting as the read
    // time-outs say (LineReadTimeouts is the form every reader sets). Ok with
    // 0 bytes: nothing came in time. Not Ok: the port is gone. A port that
    // cannot be read fails every read.
    virtual ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) {
        (void)handle;
        (void)buffer;
        return {false, 0};
    }
};

}  // namespace korvane
