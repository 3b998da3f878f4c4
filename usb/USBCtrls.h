/*
 * Finds the USB device interfaces present for an interface class and copies their registry
 * properties into plain records. The search walks the device set, drops entries whose compatible
 * ID or description does not pass, and refills the caller's vector. A window registered for the
 * same class receives change messages, which are then sorted into arrivals, removals and the rest.
 */
#pragma once
// Discovery of present USB device interfaces and device-change classification.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceEnumeration.h"
#include "platform/MessageWindows.h"
#include "platform/Types.h"

namespace korvane {

// SetupAPI registry property codes (SPDRP_*).
enum : std::uint32_t {
    // These values go straight to SetupDiGetDeviceRegistryPropertyA and must match the Windows
    // constants, gaps included.
    SPDRP_DEVICEDESC = 0,
    SPDRP_HARDWAREID = 1,
    SPDRP_COMPATIBLEIDS = 2,
    SPDRP_SERVICE = 4,
    SPDRP_CLASS = 7,
    SPDRP_CLASSGUID = 8,
    SPDRP_DRIVER = 9,
    SPDRP_CONFIGFLAGS = 10,
    SPDRP_MFG = 11,
    SPDRP_FRIENDLYNAME = 12,
    SPDRP_LOCATION_INFORMATION = 13,
    SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 14,
    SPDRP_CAPABILITIES = 15,
    SPDRP_UI_NUMBER = 16,
    SPDRP_UPPERFILTERS = 17,
    SPDRP_LOWERFILTERS = 18,
    SPDRP_BUSTYPEGUID = 19,
    SPDRP_LEGACYBUSTYPE = 20,
    SPDRP_BUSNUMBER = 21,
    SPDRP_ENUMERATOR_NAME = 22,
    SPDRP_SECURITY = 23,
    SPDRP_DEVTYPE = 25,
    SPDRP_EXCLUSIVE = 26,
    SPDRP_CHARACTERISTICS = 27,
    SPDRP_ADDRESS = 28,
    SPDRP_DEVICE_POWER_DATA = 30,
};

// One present device interface.
struct TUSBDevice {
    // A property that cannot be read leaves its field empty or 0, the same as a real empty or zero
    // value.
    std::uint32_t DevInst = 0;
    std::string DevicePath;
    std::uint32_t Capabilities = 0;
    std::string ClassName;
    std::string ClassGUID;
    std::string CompatibleIDs;
    std::uint32_t ConfigFlags = 0;
    std::string DeviceDesc;
    std::string Driver;
    std::string FriendlyName;
    // Windows stores a list of strings here; reading stops at the first zero byte, so only the
    // first ID is kept.
    std::string HardwareID;
    std::string LowerFilters;
    std::string Mfg;
    std::string UpperFilters;
    std::string Address;
    std::uint32_t BusNumber = 0;
    std::string BusTypeGUID;
    std::string Characteristics;
    std::string DevType;
    std::string EnumeratorName;
    std::uint32_t Exclusive = 0;
    std::string LegacyBusType;
    std::string LocationInformation;
    std::string PhysicalDeviceObjectName;
    std::string Security;
    std::string Service;
    std::uint32_t UINumber = 0;
    std::string DevicePowerData;
};
using TUSBDevices = std::vector<TUSBDevice>;

// Description filters of the two device components.
inline constexpr const char* kP2KDescriptionFilter = "Test Command Interface";
// Matched without regard to case, anywhere in the device description.
inline constexpr const char* kModemDescriptionFilter = "Motorola USB Modem";

std::string GetDeviceStringProperty(IDeviceInfoSet& set, const DevInfoData& devInfo, std::uint32_t property);
// Bytes are joined lowest first: 10 02 (hex) gives 0x0210, or 528.
std::uint32_t GetDeviceDwordProperty(IDeviceInfoSet& set, const DevInfoData& devInfo, std::uint32_t property);
// The vector is cleared before the search, so a failed one leaves it empty. An empty filter
// accepts any description, but the compatible ID must still contain "USB".
void GetUSBDevices(IDeviceEnumeration& enumeration, const Guid& interfaceClass, const std::string& filter,
                   TUSBDevices& devices);

enum TDeviceChangeKind : int { dcNone = 0, dcArrival = 1, dcRemoval = 2 };
// wParam and lParam of a WM_DEVICECHANGE; lParam addresses a DevBroadcastHdr.
int ClassifyDeviceChange(std::uintptr_t eventCode, std::intptr_t eventData);
bool RegisterInterfaceNotification(IMessageWindows& windows, const Guid& interfaceClass, WindowHandle window);

}  // namespace korvane
