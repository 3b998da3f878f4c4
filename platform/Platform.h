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

namespace files {
class IPhoneFiles;
class UploadRecord;
}  // namespace files

// The phone's files served to other programs while it is mirrored (Linux: a
// FUSE file system on the program's own loop). The phone holds one open file
// at a time: the mirror's uploads and the served requests take turns, and
// neither starts while the other uses the phone.
class IServedFiles {
public:
    virtual ~IServedFiles() = default;
    // Serves the phone's files (model and device as the phone item names
    // them); false when nothing is served (the reason told once). record is
    // the phone's upload record the mirror keeps open: what is written
    // through the served files (times and modes, uploads in flight) is noted
    // there too, so one keeper holds the file. Null: a record of their own.
    virtual bool Start(std::shared_ptr<files::IPhoneFiles> phone, const std::string& model, const std::string& device,
                       files::UploadRecord* record = nullptr) = 0;
    // No more serving: the phone went, or the program ends.
    virtual void Stop() = 0;
    virtual bool Serving() const = 0;
    // Where a volume ("/a") is served (or would be), in the file service's
    // path form.
    virtual std::string VolumeFolder(const std::string& volume) const = 0;
    // Whether a served request uses the phone now: the mirror's work waits.
    virtual bool Busy() const = 0;
    // The mirror takes the phone: the served reads' open file is closed, and
    // requests wait, in order, until Resume.
    virtual void Hold() = 0;
    virtual void Resume() = 0;
    // Called, from the loop, once the phone is free again after served
    // requests used it: the mirror's work that waited may go.
    std::function<void()> OnFree;
    // A file written through the served files did not reach the phone
    // (phonePath, Windows-1251): its content is kept at keptAt (a host path
    // in UTF-8), or, when kept is false, could not be kept there.
    std::function<void(const std::string& phonePath, const std::string& keptAt, bool kept)> OnNotSent;
    // A file written through the served files reached the phone whole
    // (phonePath, Windows-1251; its size): the mirror shows it too.
    std::function<void(const std::string& phonePath, std::uint32_t size)> OnSent;
};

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
