#include "p2k/MotoP2KItem.h"

namespace korvane {

TMotoP2KModemItem::TMotoP2KModemItem(const TUSBDevice& ADevice, IDeviceIo& AIo, IClock& AClock, IFileSystem* AFiles)
    : FDevice(ADevice), FIo(AIo), FClock(AClock), FFiles(AFiles) {}

TMotoP2KModemItem::~TMotoP2KModemItem() {
    if (!IsOpen()) return;
    try {
        Close();
    } catch (...) {
        // A destructor has nobody to report to beyond the debug hook.
    }
}

void TMotoP2KModemItem::DoDebug(const std::string& AText, TDebugType AType, bool ASubError) {
    if (!FOnDebug) return;
    // The item's operations never throw to their callers; a failing hook must
    // not cut an upload short before its close request.
    try {
        FOnDebug(*this, AText, AType, ASubError);
    } catch (...) {
    }
}

void TMotoP2KModemItem::Fail(const std::string& AText, TP2KStatus AStatus, bool ASubError) {
    if (AStatus != TP2KStatus::Ok) {
        FLastStatus = AStatus;
        if (AStatus != TP2KStatus::Refused) FLastReason.reset();
    } else if (FLastStatus == TP2KStatus::Ok) {
        // A step failed without a command saying why: the answer did not fit.
        FLastStatus = TP2KStatus::Transport;
    }
    DoDebug(AText, dtError, ASubError);
}

void TMotoP2KModemItem::NoteRefusal() {
    FLastStatus = TP2KStatus::Refused;
    const std::uint8_t reason = FLastResultByte >> 4;
    if (reason == kP2KResultOkData || reason == kP2KResultOkNoData)
        FLastReason.reset();
    else
        FLastReason = reason;
}

namespace {

TP2KStatus OpenStatus(DeviceError AError) {
    switch (AError) {
        case DeviceError::Busy:
            return TP2KStatus::Busy;
        case DeviceError::AccessDenied:
            return TP2KStatus::AccessDenied;
        case DeviceError::Gone:
            return TP2KStatus::Gone;
        default:
            return TP2KStatus::Transport;
    }
}

}  // namespace

bool TMotoP2KModemItem::Open() {
    if (IsOpen()) return true;
    if (FGivenUp) {
        Fail("Open Phone is Failed - it stopped answering", TP2KStatus::Gone);
        return false;
    }
    const Handle handle = FIo.CreateFileA(FDevice.DevicePath);
    // 0 is the closed state of the item, so it can never stand for an open device either.
    if (handle == kInvalidHandle || handle == 0) {
        FHandle = 0;
        Fail("Open Phone is Failed", OpenStatus(FIo.LastOpenError()));
        return false;
    }
    FLastStatus = TP2KStatus::Ok;
    FLastReason.reset();
    FHandle = handle;
    FInterface = FIo.QueryInterfaceSettings(handle);
    DoDebug("Open Phone", dtInfo);
    return true;
}

bool TMotoP2KModemItem::Close() {
    // A closed item has no handle to give back; 0 is never passed to the system.
    if (FHandle == 0 || !FIo.CloseHandle(FHandle)) {
        Fail("Close Phone is Failed", FHandle == 0 ? TP2KStatus::NotOpen : TP2KStatus::Transport);
        return false;
    }
    FHandle = 0;
    DoDebug("Close Phone", dtInfo);
    return true;
}

bool TMotoP2KModemItem::ResetAndReopen() {
    if (!IsOpen()) {
        Fail("Reset Phone is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    const DeviceError reset = FIo.ResetDevice(FHandle);
    // A device that could not be reset stays as it was, open.
    if (reset == DeviceError::Other) {
        Fail("Reset Phone is Failed", TP2KStatus::Transport);
        return false;
    }
    // After a reset the device is opened anew, as after a plug-in; a phone
    // that left has no use for the handle either.
    FIo.CloseHandle(FHandle);
    FHandle = 0;
    FUnanswered = false;
    FSilentExchanges = 0;
    if (reset == DeviceError::Gone) {
        Fail("Reset Phone is Failed - Phone is gone", TP2KStatus::Gone);
        return false;
    }
    ++FResets;
    FResetTicks.push_back(FClock.GetTickCount());
    constexpr std::size_t kTicksKept = 8;
    if (FResetTicks.size() > kTicksKept) FResetTicks.pop_front();
    DoDebug("Reset Phone", dtInfo);
    return Open();
}

void TMotoP2KModemItem::GiveUp() {
    FGivenUp = true;
    if (IsOpen()) {
        FIo.CloseHandle(FHandle);
        FHandle = 0;
    }
    Fail("Phone stopped answering", TP2KStatus::Gone);
}

std::vector<std::uint8_t> TMotoP2KModemItem::FsacRequest(std::uint16_t AOpcode) const {
    return {0x00, ProcessorSelector(), static_cast<std::uint8_t>(AOpcode >> 8), static_cast<std::uint8_t>(AOpcode)};
}

}  // namespace korvane
