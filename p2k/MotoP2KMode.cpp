#include "p2k/MotoP2KMode.h"

namespace korvane {

namespace {

constexpr const char* kAboutBanner =
    "Korvane P2K device component\r\n"
    "Lists the P2K phones attached over USB and gives access to their files.";

}  // namespace

TMotoP2KModemList::TMotoP2KModemList(IDeviceEnumeration& AEnumeration, Factory AFactory)
    : TDeviceList<TMotoP2KModemItem>(AEnumeration, kP2KInterfaceClass, kP2KDescriptionFilter, std::move(AFactory)) {}

TMotoP2KMode::TMotoP2KMode(IDeviceEnumeration& AEnumeration, IMessageWindows& AWindows, IDeviceIo& AIo, IClock& AClock,
                           IFileSystem* AFiles)
    : TDeviceComponent(AWindows, kP2KInterfaceClass), FAbout(kAboutBanner) {
    // Phones present now are listed at once; no arrival is raised for them.
    FDeviceList = std::make_unique<TMotoP2KModemList>(AEnumeration, [&AIo, &AClock, AFiles](const TUSBDevice& ADevice) {
        return std::make_shared<TMotoP2KModemItem>(ADevice, AIo, AClock, AFiles);
    });
    Start();
}

TMotoP2KMode::TMotoP2KMode(Platform& APlatform)
    : TMotoP2KMode(APlatform.Enumeration, APlatform.Windows, APlatform.DeviceIo, APlatform.Clock, &APlatform.Files) {}

TMotoP2KMode::~TMotoP2KMode() {
    // The list goes first, then the hidden window; items still held by a
    // running operation live on until it lets them go.
    FDeviceList.reset();
    Stop();
}

void TMotoP2KMode::ApplyFSACOptions(TFSACOptions AValue) {
    FFSACOptions = AValue;
    for (const auto& item : FDeviceList->Items()) item->FFSACOptions = AValue;
}

void TMotoP2KMode::ApplyDebugHook(TP2KDebugEvent AValue) {
    FOnDebug = std::move(AValue);
    for (const auto& item : FDeviceList->Items()) item->FOnDebug = FOnDebug;
}

void TMotoP2KMode::RefreshAndApply() {
    FDeviceList->Refresh();
    // New items start with no hook and the BP target; give them the current ones.
    ApplyDebugHook(FOnDebug);
    ApplyFSACOptions(FFSACOptions);
}

}  // namespace korvane
