#pragma once
// The AT modem component: a phone that comes up as a USB modem is listed here
// and can be told to switch to P2K mode with one AT command line.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/DeviceEnumeration.h"
#include "platform/MessageWindows.h"
#include "platform/Platform.h"
#include "platform/SerialPort.h"
#include "usb/DeviceComponent.h"
#include "usb/USBCtrls.h"

namespace korvane {

class TMotoATModemItem;

using TATDebugEvent =
    std::function<void(TMotoATModemItem& AItem, const std::string& ADebugText, TDebugType ADebugType, bool ASubError)>;

// One present modem. It writes lines to the modem and never reads its answers.
class TMotoATModemItem {
public:
    TMotoATModemItem(ISerialPort& serial, const TUSBDevice& device);
    virtual ~TMotoATModemItem();
    TMotoATModemItem(const TMotoATModemItem&) = delete;
    TMotoATModemItem& operator=(const TMotoATModemItem&) = delete;

    bool IsOpen();
    bool Open();
    bool Close();
    // Returns the number of bytes written, 0 when the write failed.
    std::uint32_t WriteData(std::span<const std::uint8_t> data);
    // Writes the command followed by CR LF.
    bool SendCommand(const std::string& command);
    void SetTimeOut(std::uint32_t value);
    // 0: "AT+Mode=8" (P2K mode), 1: "AT+Mode=22", 2: "AT+Mode=24"; other selectors send nothing.
    void SwitchMode(std::uint8_t mode);
    // Whether the last SwitchMode sent its command whole.
    bool SwitchSent() const { return FSwitchSent; }
    void DoDebug(const std::string& text, TDebugType debugType, bool subError);

    Handle FHandle = 0;
    std::uint32_t FTimeOut = 100;
    TUSBDevice FDevice;
    TATDebugEvent FOnDebug;

private:
    ISerialPort& FSerial;
    bool FSwitchSent = false;
};

// The modems present, at most one item per device instance. Dropped items are
// not destroyed while someone still holds them.
class TMotoATModemList : public TDeviceList<TMotoATModemItem> {
public:
    TMotoATModemList(IDeviceEnumeration& enumeration, ISerialPort& serial);
};

class TMotoATMode : public TDeviceComponent {
public:
    TMotoATMode(IDeviceEnumeration& enumeration, IMessageWindows& windows, ISerialPort& serial);
    explicit TMotoATMode(Platform& platform);
    ~TMotoATMode() override;

    const std::string& About() const { return FAbout; }
    // The banner is fixed; a stored value never replaces it.
    void SetAbout(const std::string&) {}
    TMotoATModemList& DeviceList() { return *FDeviceList; }
    const TATDebugEvent& OnDebug() const { return FOnDebug; }
    // Stores the hook and hands it to every item now listed.
    void ApplyDebugHook(TATDebugEvent hook);

protected:
    void RefreshAndApply() override;

private:
    std::string FAbout;
    std::unique_ptr<TMotoATModemList> FDeviceList;
    TATDebugEvent FOnDebug;
};

}  // namespace korvane
