#include "platform/win32/Win32SerialPort.h"

#include <windows.h>

#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"

namespace korvane {

static_assert(sizeof(DCB) == 28, "the modem's state record is 28 bytes on every Windows");

Handle Win32SerialPort::CreateFileA(const std::string& devicePath) {
    return win32::OpenDevicePath(devicePath, FLastOpenError);
}

DeviceError Win32SerialPort::LastOpenError() const {
    return win32::DeviceErrorOf(FLastOpenError);
}

std::string Win32SerialPort::LastErrorText() const {
    return FLastOpenError == 0 ? std::string() : SystemErrorText(FLastOpenError);
}

bool Win32SerialPort::CloseHandle(Handle handle) {
    return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

std::optional<CommState> Win32SerialPort::GetCommState(Handle handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!::GetCommState(reinterpret_cast<HANDLE>(handle), &dcb)) return std::nullopt;
    return CommState{dcb.BaudRate};
}

std::optional<CommTimeouts> Win32SerialPort::GetCommTimeouts(Handle handle) {
    COMMTIMEOUTS t{};
    if (!::GetCommTimeouts(reinterpret_cast<HANDLE>(handle), &t)) return std::nullopt;
    return CommTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                        t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

bool Win32SerialPort::SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(reinterpret_cast<HANDLE>(handle), &t) != 0;
}

WriteResult Win32SerialPort::WriteFile(Handle handle, std::span<const std::uint8_t> data) {
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(reinterpret_cast<HANDLE>(handle), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    return WriteResult{ok != 0, ok ? static_cast<std::uint32_t>(written) : 0u};
}

ReadResult Win32SerialPort::ReadFile(Handle handle, std::span<std::uint8_t> buffer) {
    DWORD read = 0;
    const BOOL ok =
        ::ReadFile(reinterpret_cast<HANDLE>(handle), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr);
    return ReadResult{ok != 0, ok ? static_cast<std::uint32_t>(read) : 0u};
}

}  // namespace korvane
