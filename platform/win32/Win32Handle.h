#pragma once
// The owner of one kernel handle: closed in the destructor, on every path.
// Internal to the Windows backend.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Types.h"

namespace korvane::win32 {

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : FHandle(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            FHandle = std::exchange(other.FHandle, nullptr);
        }
        return *this;
    }

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(FHandle, nullptr); }
    void Reset() {
        if (Valid()) ::CloseHandle(FHandle);
        FHandle = nullptr;
    }

private:
    HANDLE FHandle = nullptr;
};

// What a failed open's system error means for the caller.
inline DeviceError DeviceErrorOf(std::uint32_t error) {
    switch (error) {
        case 0:
            return DeviceError::None;
        case ERROR_ACCESS_DENIED:
            return DeviceError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return DeviceError::Busy;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return DeviceError::Gone;
        default:
            return DeviceError::Other;
    }
}

// Opens a device interface or a modem for synchronous reading and writing,
// shared with other openers: no FILE_FLAG_OVERLAPPED, so a control call or a
// write returns once the transfer is over. Keeps the error of a failed open.
inline Handle OpenDevicePath(const std::string& devicePath, std::uint32_t& lastError) {
    HANDLE h = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    lastError = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<Handle>(h);
}

}  // namespace korvane::win32
