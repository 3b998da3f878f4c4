#pragma once
// Every platform service of the Windows build, owned in one place, and the
// context object the components take.
#include "platform/Platform.h"
#include "platform/win32/SetupApiEnumeration.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32DeviceIo.h"
#include "platform/win32/Win32DosDevices.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32MessageWindows.h"
#include "platform/win32/Win32SerialPort.h"
#include "platform/win32/Win32ShellNotifications.h"

namespace korvane {

class Win32Platform {
public:
    Platform Context() {
        return Platform{FClock, FEnumeration, FWindows, FDeviceIo, FSerial, FDosDevices, FShell, FFiles};
    }
    Win32Clock& Clock() { return FClock; }
    SetupApiEnumeration& Enumeration() { return FEnumeration; }
    Win32MessageWindows& Windows() { return FWindows; }
    Win32DeviceIo& DeviceIo() { return FDeviceIo; }
    Win32SerialPort& Serial() { return FSerial; }
    Win32DosDevices& DosDevices() { return FDosDevices; }
    Win32ShellNotifications& Shell() { return FShell; }
    Win32FileSystem& Files() { return FFiles; }

private:
    Win32Clock FClock;
    SetupApiEnumeration FEnumeration;
    Win32MessageWindows FWindows;
    Win32DeviceIo FDeviceIo;
    Win32SerialPort FSerial;
    Win32DosDevices FDosDevices;
    Win32ShellNotifications FShell;
    Win32FileSystem FFiles{&FDosDevices};
};

}  // namespace korvane
