#pragma once
#include <string>
// The one small context object through which components reach the platform.
// platform/README.md maps each service to its Linux or Qt file, its Win32
// file and its test double.
#include "platform/Clock.h"
#include "platform/DesktopPlaces.h"
#include "platform/DeviceEnumeration.h"
#include "platform/DeviceIo.h"
#include "platform/DosDevices.h"
#include "platform/FileSystem.h"
#include "platform/MessageWindows.h"
#include "platform/SerialPort.h"
#include "platform/ShellNotifications.h"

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
    // The file manager's side bar; none: the mirror is not shown there.
    IDesktopPlaces* Places = nullptr;
    // The folder of the phones' upload records, in the file service's path
    // form; empty: no record is kept.
    std::string RecordFolder = {};
};

}  // namespace korvane
