#pragma once
// Enumeration of the present device interfaces of one class (SetupAPI).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace korvane {

inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;

// SP_DEVINFO_DATA as far as the components use it.
struct DevInfoData {
    std::uint32_t DevInst = 0;
    std::uintptr_t Reserved = 0;  // the backend's own cookie for property reads
};

// What SetupDiGetDeviceInterfaceDetailA gave for one interface.
struct InterfaceDetail {
    bool Ok = false;                 // the call's result
    std::uint32_t RequiredSize = 0;  // bytes the detail data needs
    std::uint32_t LastError = 0;     // GetLastError after the call
    std::string DevicePath;          // filled only when Ok
    DevInfoData DevInfo;             // filled by the call
};

// One device information set; destroying it is SetupDiDestroyDeviceInfoList.
class IDeviceInfoSet {
public:
    virtual ~IDeviceInfoSet() = default;
    // SetupDiEnumDeviceInterfaces: false when there is no interface at this index.
    virtual bool SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) = 0;
    // SetupDiGetDeviceInterfaceDetailA with a buffer of bufferSize bytes
    // (0: the size query without a buffer).
    virtual InterfaceDetail SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex, std::uint32_t bufferSize) = 0;
    // SetupDiGetDeviceRegistryPropertyA: the property's bytes, at most bufferSize
    // of them, or nothing when the device does not deliver it.
    virtual std::optional<std::vector<std::uint8_t>> SetupDiGetDeviceRegistryPropertyA(const DevInfoData& devInfo,
                                                                                       std::uint32_t property,
                                                                                       std::uint32_t bufferSize) = 0;
};

class IDeviceEnumeration {
public:
    virtual ~IDeviceEnumeration() = default;
    // SetupDiGetClassDevsA(class, present | device interface); null stands for
    // INVALID_HANDLE_VALUE.
    virtual std::unique_ptr<IDeviceInfoSet> SetupDiGetClassDevsA(const Guid& interfaceClass) = 0;
};

}  // namespace korvane
