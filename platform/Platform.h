#pragma once
#include <functional>
#include <memory>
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

// The phone's files served beside the mirror: declared by the part of the
// program that uses them, not here; this folder only carries the pointer.
class IServedFiles;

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
    // The phone's files served beside the mirror; none: they are not served.
    IServedFiles* Served = nullptr;
    // Why this user cannot open a phone's device (no access to it, another
    // program holding it), with what to do; empty when nothing is found in
    // the way. None: the phone's own failure is all there is to say.
    std::function<std::string(const std::string& devicePath)> WhyPhoneWillNotOpen = {};
};

}  // namespace korvane
