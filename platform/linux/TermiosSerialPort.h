#pragma once
// The comm calls on a modem's tty: raw 8N1 at 115200, time-outs kept per
// handle the system's way (the read time-out becomes VTIME, the write
// time-out bounds WriteFile).
#include <map>
#include <string>

#include "platform/SerialPort.h"
#include "platform/linux/UniqueFd.h"

namespace korvane {

class TermiosSerialPort : public ISerialPort {
public:
    // kInvalidHandle when the node cannot be opened or is no terminal; LastErrorText says why.
    Handle CreateFileA(const std::string& devicePath) override;
    bool CloseHandle(Handle handle) override;
    // The baud rate while the tty answers; nothing once it is gone.
    std::optional<CommState> GetCommState(Handle handle) override;
    std::optional<CommTimeouts> GetCommTimeouts(Handle handle) override;
    bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override;
    // Bounded by the write time-out (multiplier per byte plus constant; both
    // 0: no bound). Running out of time is no failure: Written tells how far it got.
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override;
    // Waits for the first byte as long as the read time-outs allow (the
    // multiplier per byte plus the constant; MAXDWORD in the interval and the
    // multiplier: the constant alone), then takes what is there.
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override;

    const std::string& LastErrorText() const { return FLastErrorText; }
    DeviceError LastOpenError() const override { return FLastOpenError; }

private:
    struct Port {
        UniqueFd Fd;
        CommTimeouts Timeouts;
    };
    Port* Find(Handle handle);

    std::map<Handle, Port> FPorts;
    Handle FNextHandle = 1;
    std::string FLastErrorText;
    DeviceError FLastOpenError = DeviceError::None;
};

}  // namespace korvane
