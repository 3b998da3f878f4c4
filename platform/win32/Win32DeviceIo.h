#pragma once
// Device handles and the vendor I/O control with a bounded wait.
#include <map>

#include "platform/DeviceIo.h"

namespace korvane {

class Win32DeviceIo : public IDeviceIo {
public:
    Handle CreateFileA(const std::string& devicePath) override;
    bool CloseHandle(Handle handle) override;
    // Why the last CreateFileA failed, in the system's words (Windows-1251).
    std::string LastErrorText() const;
    DeviceError LastOpenError() const override;
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    // The interface the device path names ("...&mi_03#..."), 8 when it names
    // none. The driver's I/O control reaches the phone's control pipe only;
    // bulk pipes are not offered here.
    CommandInterface QueryInterfaceSettings(Handle handle) override;
    // The P2K driver offers no reset of the device to a program: what a
    // program can do is end the I/O still pending on the handle, then close
    // the device path and open it again (the caller's next steps), which
    // starts the driver's own state anew.
    DeviceError ResetDevice(Handle handle) override;

private:
    std::uint32_t FLastOpenError = 0;                // the system error code of the last open
    std::map<Handle, CommandInterface> FInterfaces;  // per open handle, from its path
};

}  // namespace korvane
