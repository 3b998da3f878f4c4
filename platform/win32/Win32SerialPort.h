#pragma once
// The comm calls on a modem's handle.
#include "platform/SerialPort.h"

namespace korvane {

class Win32SerialPort : public ISerialPort {
public:
    Handle CreateFileA(const std::string& devicePath) override;
    bool CloseHandle(Handle handle) override;
    // Why the last CreateFileA failed, in the system's words (Windows-1251).
    std::string LastErrorText() const;
    DeviceError LastOpenError() const override;
    std::optional<CommState> GetCommState(Handle handle) override;
    std::optional<CommTimeouts> GetCommTimeouts(Handle handle) override;
    bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override;
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override;
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override;

private:
    std::uint32_t FLastOpenError = 0;
};

}  // namespace korvane
