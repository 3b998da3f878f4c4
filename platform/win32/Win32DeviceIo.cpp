#include "platform/win32/Win32DeviceIo.h"

#include <windows.h>

#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"
#include "usb/CommandInterface.h"

namespace korvane {

Handle Win32DeviceIo::CreateFileA(const std::string& devicePath) {
    const Handle handle = win32::OpenDevicePath(devicePath, FLastOpenError);
    // The system names a composite device's interface in the path of each
    // of its device interfaces: the phone's command interface is the one opened.
    if (handle != kInvalidHandle && handle != 0) FInterfaces[handle] = CommandInterfaceOfDriverPath(devicePath);
    return handle;
}

CommandInterface Win32DeviceIo::QueryInterfaceSettings(Handle handle) {
    const auto it = FInterfaces.find(handle);
    return it == FInterfaces.end() ? CommandInterface{} : it->second;
}

DeviceError Win32DeviceIo::ResetDevice(Handle handle) {
    if (FInterfaces.count(handle) == 0) return DeviceError::Other;
    // Nothing pending is no failure: the handle has nothing left to end.
    if (!::CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_DEV_NOT_EXIST) return DeviceError::Gone;
    }
    return DeviceError::None;
}

std::string Win32DeviceIo::LastErrorText() const {
    return FLastOpenError == 0 ? std::string() : SystemErrorText(FLastOpenError);
}

DeviceError Win32DeviceIo::LastOpenError() const {
    return win32::DeviceErrorOf(FLastOpenError);
}

bool Win32DeviceIo::CloseHandle(Handle handle) {
    FInterfaces.erase(handle);
    return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

IoControlResult Win32DeviceIo::DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                               std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    IoControlResult result;
    OVERLAPPED overlapped{};
    win32::OwnedHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event.Valid()) return result;
    overlapped.hEvent = event.Get();
    ::ResetEvent(event.Get());
    HANDLE device = reinterpret_cast<HANDLE>(handle);
    DWORD transferred = 0;
    const BOOL ok =
        ::DeviceIoControl(device, code, const_cast<std::uint8_t*>(input.data()), static_cast<DWORD>(input.size()),
                          output.data(), static_cast<DWORD>(output.size()), &transferred, &overlapped);
    const DWORD callError = ok ? 0 : ::GetLastError();
    const bool pending = callError == ERROR_IO_PENDING;
    // A device pulled from the bus fails its I/O at once with one of these.
    if (callError == ERROR_DEVICE_NOT_CONNECTED || callError == ERROR_DEV_NOT_EXIST || callError == ERROR_GEN_FAILURE)
        result.Error = DeviceError::Gone;
    result.IoctlReturnedNonZero = ok != 0;
    switch (::WaitForSingleObject(event.Get(), timeoutMs)) {
        case WAIT_OBJECT_0:
            ::GetOverlappedResult(device, &overlapped, &transferred, FALSE);
            result.Wait = WaitOutcome::Signalled;
            break;
        case WAIT_FAILED:
            result.Wait = WaitOutcome::Failed;
            result.Error = DeviceError::Other;
            break;
        default:
            result.Wait = WaitOutcome::TimedOut;
            break;
    }
    if (pending && result.Wait != WaitOutcome::Signalled) {
        // Only a handle opened for overlapped I/O gets here. The transfer still
        // points at this frame's record and the caller's buffers: end it before
        // they go away.
        ::CancelIoEx(device, &overlapped);
        ::GetOverlappedResult(device, &overlapped, &transferred, TRUE);
    }
    return result;
}

}  // namespace korvane
