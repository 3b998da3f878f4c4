#pragma once
// The one small context object through which components reach the platform.
#include "korvane/platform/Clock.h"
#include "korvane/platform/DeviceEnumeration.h"
#include "korvane/platform/DeviceIo.h"
#include "korvane/platform/DosDevices.h"
#include "korvane/platform/FileSystem.h"
#include "korvane/platform/MessageWindows.h"
#include "korvane/platform/SerialPort.h"
#include "korvane/platform/ShellNotifications.h"

namespace korvane {

struct Platform {
    IClock& Clock;
    IDeviceEnumeration& Enumeration;
    IMessageWindows& Windows;
    IDeviceIo& DeviceIo;
    ISerialPort& Serial;
    IDosDevices& DosDevices;
    IShellNotifications& Shell;
    IFileSystem& Files;
};

}  // namespace korvane
