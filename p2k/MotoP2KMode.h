#pragma once
// P2K phone access: the list of attached phones and the component that keeps
// it live and tells its owner when a phone arrives or goes. It includes the
// phone handle (p2k/MotoP2KItem.h) and with it the transport and FSAC types,
// so this one header gives the whole phone access.
#include <memory>
#include <string>

#include "p2k/MotoP2KItem.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumeration.h"
#include "platform/DeviceIo.h"
#include "platform/FileSystem.h"
#include "platform/MessageWindows.h"
#include "platform/Platform.h"
#include "usb/DeviceComponent.h"
#include "usb/USBCtrls.h"

namespace korvane {

// The phones attached now, in the order they were first seen.
class TMotoP2KModemList : public TDeviceList<TMotoP2KModemItem> {
public:
    TMotoP2KModemList(IDeviceEnumeration& AEnumeration, Factory AFactory);
};

// Keeps the list of attached phones live and raises OnArrival / OnRemove
// after every refresh caused by a device-interface arrival or removal.
class TMotoP2KMode : public TDeviceComponent {
public:
    TMotoP2KMode(IDeviceEnumeration& AEnumeration, IMessageWindows& AWindows, IDeviceIo& AIo, IClock& AClock,
                 IFileSystem* AFiles = nullptr);
    explicit TMotoP2KMode(Platform& APlatform);
    ~TMotoP2KMode() override;

    const std::string& About() const { return FAbout; }
    // The banner is fixed; a stored text never replaces it.
    void SetAbout(const std::string&) {}

    TMotoP2KModemList& DeviceList() { return *FDeviceList; }
    const TMotoP2KModemList& DeviceList() const { return *FDeviceList; }

    TFSACOptions FSACOptions() const { return FFSACOptions; }
    void ApplyFSACOptions(TFSACOptions AValue);

    const TP2KDebugEvent& OnDebug() const { return FOnDebug; }
    void ApplyDebugHook(TP2KDebugEvent AValue);

protected:
    void RefreshAndApply() override;

private:
    std::unique_ptr<TMotoP2KModemList> FDeviceList;
    std::string FAbout;
    TP2KDebugEvent FOnDebug;
    TFSACOptions FFSACOptions = fsacBP;
};

}  // namespace korvane
