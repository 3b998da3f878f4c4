/*
 * Drives a modem over a serial port just far enough to send it one mode-changing AT line. The
 * component owns a list of matching USB modems and hands its debug hook to the listed items again
 * after each refresh. An item is opened on its device path, given its time-out and then told to
 * switch, a call that passes down through SendCommand to WriteData. Outcomes reach the hook as
 * well as the return value or SwitchSent. These calls share FHandle, where 0 means no open port.
 */
#include "usb/MotoATMode.h"

#include <algorithm>
#include <utility>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

const char* const kOpenPhone = "Open Phone";
const char* const kOpenPhoneFailed = "Open Phone Failed";
const char* const kPhoneClose = "Phone Close";
const char* const kClosePhoneFailed = "Close Phone Failed";
const char* const kWriteData = "Phone Write Data";
const char* const kWriteDataFailed = "Phone Write Data Failed";
const char* const kSendCommand = "Phone Send Command";
const char* const kSendCommandFailed = "Phone Send Command Failed";
const char* const kSetTimeOut = "Phone Set TimeOut";
const char* const kSetTimeOutFailed = "Phone Set TimeOut Failed";
const char* const kSetTimeOutGetFailed = "Phone Set TimeOut Failed - Error Get TimeOut";
const char* const kSwitch = "Phone Switch";
const char* const kSwitchFailed = "Phone Switch Mode Failed - Error Send Command";

// Null marks a selector without a command; SwitchMode then sends nothing.
const char* ModeCommand(std::uint8_t mode) {
    switch (mode) {
        case 0:
            return "AT+Mode=8";
        case 1:
            return "AT+Mode=22";
        case 2:
            return "AT+Mode=24";
        default:
            return nullptr;
    }
}

// Held as UTF-8 and converted once by the constructor, so About returns CP1251 bytes.
const char* const kBannerUtf8 =
    "Korvane AT modem component 0.1\r\n"
    "Переключает телефон из режима модема в режим P2K";

}  // namespace

TMotoATModemItem::TMotoATModemItem(ISerialPort& serial, const TUSBDevice& device) : FDevice(device), FSerial(serial) {}

TMotoATModemItem::~TMotoATModemItem() {
    // A debug hook that throws must not escape a destructor.
    try {
        // The IsOpen test keeps an item without a handle from reporting a failed close.
        if (IsOpen()) Close();
    } catch (...) {
    }
}

void TMotoATModemItem::DoDebug(const std::string& text, TDebugType debugType, bool subError) {
    if (FOnDebug) FOnDebug(*this, text, debugType, subError);
}

// More than a query: a handle whose state is unreadable, or whose baud rate is 0, is closed here,
// which also raises a debug message.
bool TMotoATModemItem::IsOpen() {
    if (FHandle == 0) return false;
    const auto state = FSerial.GetCommState(FHandle);
    if (state && state->BaudRate != 0) return true;
    // A port whose state cannot be read has gone with its modem.
    Close();
    return false;
}

bool TMotoATModemItem::Open() {
    if (IsOpen()) return true;
    const Handle handle = FSerial.CreateFileA(FDevice.DevicePath);
    // Both failure values are folded into 0, the one value the other methods test for.
    if (handle == kInvalidHandle || handle == 0) {
        FHandle = 0;
        DoDebug(kOpenPhoneFailed, dtError, false);
        return false;
    }
    FHandle = handle;
    // SetTimeOut works on FHandle, so the handle has to be stored first. A failure here is
    // reported but does not make Open fail.
    SetTimeOut(FTimeOut);
    DoDebug(kOpenPhone, dtInfo, false);
    return true;
}

bool TMotoATModemItem::Close() {
    // Handle 0 is no handle of ours; passing it on could close someone else's.
    if (FHandle != 0 && FSerial.CloseHandle(FHandle)) {
        FHandle = 0;
        DoDebug(kPhoneClose, dtInfo, false);
        return true;
    }
    DoDebug(kClosePhoneFailed, dtError, false);
    return false;
}

std::uint32_t TMotoATModemItem::WriteData(std::span<const std::uint8_t> data) {
    WriteResult result;
    if (FHandle != 0) result = FSerial.WriteFile(FHandle, data);
    if (!result.Ok) {
        DoDebug(kWriteDataFailed, dtError, true);
        return 0;
    }
    DoDebug(kWriteData, dtInfo, true);
    // A short write still counts as success at this level; SendCommand is what rejects it. The cap
    // keeps the count within the buffer handed in.
    return std::min<std::uint32_t>(result.Written, static_cast<std::uint32_t>(data.size()));
}

// "AT+Mode=8" has 9 characters and makes 11 bytes with its line ending: 11 written is success, 10
// is failure. The hook is called twice, first by WriteData with subError true, then from here with
// false.
bool TMotoATModemItem::SendCommand(const std::string& command) {
    const std::string line = command + "\r\n";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    // A line cut short is no command the modem acts on, so only a whole line counts as sent.
    if (WriteData(bytes) == line.size()) {
        DoDebug(kSendCommand, dtInfo, false);
        return true;
    }
    DoDebug(kSendCommandFailed, dtError, false);
    return false;
}

void TMotoATModemItem::SetTimeOut(std::uint32_t value) {
    const auto current = FHandle != 0 ? FSerial.GetCommTimeouts(FHandle) : std::nullopt;
    // A port already at this read time-out is left alone, and the hook hears nothing.
    if (current && current->ReadTotalTimeoutConstant == value) return;

    CommTimeouts timeouts;
    // With the interval and both multipliers at 0, the constant alone limits a transfer, whatever
    // its length. A value of 0 turns the time-outs off.
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = value;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = value;
    if (FHandle == 0 || !FSerial.SetCommTimeouts(FHandle, timeouts)) {
        DoDebug(kSetTimeOutFailed, dtError, false);
        return;
    }
    // Some drivers round or cap the time-out; what they kept is what is in force.
    const auto stored = FSerial.GetCommTimeouts(FHandle);
    if (!stored) {
        DoDebug(kSetTimeOutGetFailed, dtError, false);
        return;
    }
    if (stored->ReadTotalTimeoutConstant == value)
        DoDebug(kSetTimeOut, dtInfo, false);
    else
        DoDebug(kSetTimeOutFailed, dtError, false);
    // Taken even on a mismatch: asking for 100 from a driver that keeps 128 reports failure and
    // leaves 128 for the next Open.
    FTimeOut = stored->ReadTotalTimeoutConstant;
}

void TMotoATModemItem::SwitchMode(std::uint8_t mode) {
    const char* command = ModeCommand(mode);
    // Cleared first, so an unknown selector cannot leave an earlier success showing.
    FSwitchSent = false;
    if (!command) return;
    FSwitchSent = SendCommand(command);
    if (FSwitchSent)
        DoDebug(kSwitch, dtInfo, false);
    else
        DoDebug(kSwitchFailed, dtError, false);
}

TMotoATModemList::TMotoATModemList(IDeviceEnumeration& enumeration, ISerialPort& serial)
    : TDeviceList<TMotoATModemItem>(
          enumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter,
          [&serial](const TUSBDevice& device) { return std::make_shared<TMotoATModemItem>(serial, device); }) {}

TMotoATMode::TMotoATMode(IDeviceEnumeration& enumeration, IMessageWindows& windows, ISerialPort& serial)
    : TDeviceComponent(windows, kUsbDeviceInterfaceClass), FAbout(Utf8ToCp1251(kBannerUtf8)) {
    FDeviceList = std::make_unique<TMotoATModemList>(enumeration, serial);
    // RefreshAndApply dereferences FDeviceList, so the list must be in place before Start.
    Start();
}

TMotoATMode::TMotoATMode(Platform& platform) : TMotoATMode(platform.Enumeration, platform.Windows, platform.Serial) {}

TMotoATMode::~TMotoATMode() {
    // Members are destroyed in reverse order, so without this the hook would go before the list.
    FDeviceList.reset();
}

void TMotoATMode::ApplyDebugHook(TATDebugEvent hook) {
    FOnDebug = std::move(hook);
    for (const auto& item : FDeviceList->Items()) item->FOnDebug = FOnDebug;
}

// Items created by the refresh start with an empty hook, so it is applied afterwards. The hook is
// passed by value, so a copy is moved back into FOnDebug, not the member into itself.
void TMotoATMode::RefreshAndApply() {
    FDeviceList->Refresh();
    ApplyDebugHook(FOnDebug);
}

}  // namespace korvane
