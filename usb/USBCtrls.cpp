#include "usb/USBCtrls.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

// The buffer sizes the property reads have always used: a 257-byte text and a
// 32-bit number. Longer texts are cut, never read past.
constexpr std::uint32_t kStringPropertySize = 257;
constexpr std::uint32_t kDwordPropertySize = 4;

bool PassesFilter(const std::string& compatibleIds, const std::string& deviceDesc, const std::string& filter) {
    // Only devices that the USB bus driver enumerated carry "USB" in their first compatible ID.
    if (compatibleIds.find("USB") == std::string::npos) return false;
    if (filter.empty()) return true;
    return AnsiUpperCase(deviceDesc).find(AnsiUpperCase(filter)) != std::string::npos;
}

// The text that follows the size field of the detail data ends at its first zero byte.
std::string PathText(const std::string& detailPath) {
    return detailPath.substr(0, detailPath.find('\0'));
}

void ReadProperties(IDeviceInfoSet& set, const DevInfoData& info, TUSBDevice& d) {
    // The order of the reads is the order the record has always been filled in.
    d.Capabilities = GetDeviceDwordProperty(set, info, SPDRP_CAPABILITIES);
    d.ClassName = GetDeviceStringProperty(set, info, SPDRP_CLASS);
    d.ClassGUID = GetDeviceStringProperty(set, info, SPDRP_CLASSGUID);
    d.ConfigFlags = GetDeviceDwordProperty(set, info, SPDRP_CONFIGFLAGS);
    d.Driver = GetDeviceStringProperty(set, info, SPDRP_DRIVER);
    d.FriendlyName = GetDeviceStringProperty(set, info, SPDRP_FRIENDLYNAME);
    d.HardwareID = GetDeviceStringProperty(set, info, SPDRP_HARDWAREID);
    d.LowerFilters = GetDeviceStringProperty(set, info, SPDRP_LOWERFILTERS);
    d.Mfg = GetDeviceStringProperty(set, info, SPDRP_MFG);
    d.UpperFilters = GetDeviceStringProperty(set, info, SPDRP_UPPERFILTERS);
    d.Address = GetDeviceStringProperty(set, info, SPDRP_ADDRESS);
    d.BusNumber = GetDeviceDwordProperty(set, info, SPDRP_BUSNUMBER);
    d.BusTypeGUID = GetDeviceStringProperty(set, info, SPDRP_BUSTYPEGUID);
    d.Characteristics = GetDeviceStringProperty(set, info, SPDRP_CHARACTERISTICS);
    d.DevType = GetDeviceStringProperty(set, info, SPDRP_DEVTYPE);
    d.EnumeratorName = GetDeviceStringProperty(set, info, SPDRP_ENUMERATOR_NAME);
    d.Exclusive = GetDeviceDwordProperty(set, info, SPDRP_EXCLUSIVE);
    d.LegacyBusType = GetDeviceStringProperty(set, info, SPDRP_LEGACYBUSTYPE);
    d.LocationInformation = GetDeviceStringProperty(set, info, SPDRP_LOCATION_INFORMATION);
    d.PhysicalDeviceObjectName = GetDeviceStringProperty(set, info, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME);
    d.Security = GetDeviceStringProperty(set, info, SPDRP_SECURITY);
    d.Service = GetDeviceStringProperty(set, info, SPDRP_SERVICE);
    d.UINumber = GetDeviceDwordProperty(set, info, SPDRP_UI_NUMBER);
    d.DevicePowerData = GetDeviceStringProperty(set, info, SPDRP_DEVICE_POWER_DATA);
}

}  // namespace

std::string GetDeviceStringProperty(IDeviceInfoSet& set, const DevInfoData& devInfo, std::uint32_t property) {
    const auto bytes = set.SetupDiGetDeviceRegistryPropertyA(devInfo, property, kStringPropertySize);
    if (!bytes) return {};
    const auto size = std::min<std::size_t>(bytes->size(), kStringPropertySize);
    const auto end = std::find(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
    return std::string(bytes->begin(), end);
}

std::uint32_t GetDeviceDwordProperty(IDeviceInfoSet& set, const DevInfoData& devInfo, std::uint32_t property) {
    const auto bytes = set.SetupDiGetDeviceRegistryPropertyA(devInfo, property, kDwordPropertySize);
    if (!bytes) return 0;
    // A registry DWORD is little-endian; bytes not delivered stay 0.
    std::uint32_t value = 0;
    const auto size = std::min<std::size_t>(bytes->size(), kDwordPropertySize);
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>((*bytes)[i]) << (8 * i);
    return value;
}

void GetUSBDevices(IDeviceEnumeration& enumeration, const Guid& interfaceClass, const std::string& filter,
                   TUSBDevices& devices) {
    devices.clear();
    // The set is destroyed when it goes out of scope, on every path.
    const std::unique_ptr<IDeviceInfoSet> set = enumeration.SetupDiGetClassDevsA(interfaceClass);
    if (!set) return;

    for (std::uint32_t index = 0; set->SetupDiEnumDeviceInterfaces(index); ++index) {
        const InterfaceDetail sizeQuery = set->SetupDiGetDeviceInterfaceDetailA(index, 0);
        if (sizeQuery.RequiredSize == 0 || sizeQuery.LastError != kErrorInsufficientBuffer) continue;

        const InterfaceDetail detail = set->SetupDiGetDeviceInterfaceDetailA(index, sizeQuery.RequiredSize);
        if (!detail.Ok) continue;

        TUSBDevice device;
        device.DeviceDesc = GetDeviceStringProperty(*set, detail.DevInfo, SPDRP_DEVICEDESC);
        device.CompatibleIDs = GetDeviceStringProperty(*set, detail.DevInfo, SPDRP_COMPATIBLEIDS);
        if (!PassesFilter(device.CompatibleIDs, device.DeviceDesc, filter)) continue;

        device.DevInst = detail.DevInfo.DevInst;
        device.DevicePath = PathText(detail.DevicePath);
        ReadProperties(*set, detail.DevInfo, device);
        devices.push_back(std::move(device));
    }
}

int ClassifyDeviceChange(std::uintptr_t eventCode, std::intptr_t eventData) {
    // Only these two codes carry a broadcast header; the others may carry no pointer at all.
    if (eventCode != kDbtDeviceArrival && eventCode != kDbtDeviceRemoveComplete) return dcNone;
    if (eventData == 0) return dcNone;
    std::uint32_t deviceType = 0;
    std::memcpy(&deviceType, reinterpret_cast<const char*>(eventData) + offsetof(DevBroadcastHdr, dbch_devicetype),
                sizeof deviceType);
    if (deviceType != kDbtDevtypDeviceInterface) return dcNone;
    return eventCode == kDbtDeviceArrival ? dcArrival : dcRemoval;
}

bool RegisterInterfaceNotification(IMessageWindows& windows, const Guid& interfaceClass, WindowHandle window) {
    // The handle is not kept: the registration ends with the window.
    return windows.RegisterDeviceNotificationA(window, interfaceClass) != 0;
}

}  // namespace korvane
