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

bool TMotoP2KModemItem::Open() {
    if (IsOpen()) return true;
    const Handle handle = FIo.CreateFileA(FDevice.DevicePath);
    // 0 is the closed state of the item, so it can never stand for an open device either.
    if (handle == kInvalidHandle || handle == 0) {
        FHandle = 0;
        DoDebug("Open Phone is Failed", dtError);
        return false;
    }
    FHandle = handle;
    DoDebug("Open Phone", dtInfo);
    return true;
}

bool TMotoP2KModemItem::Close() {
    // A closed item has no handle to give back; 0 is never passed to the system.
    if (FHandle == 0 || !FIo.CloseHandle(FHandle)) {
        DoDebug("Close Phone is Failed", dtError);
        return false;
    }
    FHandle = 0;
    DoDebug("Close Phone", dtInfo);
    return true;
}

std::vector<std::uint8_t> TMotoP2KModemItem::FsacRequest(std::uint16_t AOpcode) const {
    return {0x00, ProcessorSelector(), static_cast<std::uint8_t>(AOpcode >> 8), static_cast<std::uint8_t>(AOpcode)};
}

}  // namespace korvane
