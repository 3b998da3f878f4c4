#pragma once
// The system's enumeration of device interfaces, from libudev. The P2K class
// lists the test-command interface of 0x22B8 devices (see IsP2KInterface), the generic
// USB device class lists USB devices; each record carries the descriptions
// and IDs the system's drivers would give, so the components' filters work
// unchanged ("Motorola Test Command Interface", "Motorola USB Modem",
// "USB\Class_FF&SubClass_xx&Prot_xx"). DevicePath is what the backend opens:
// the usbfs node for the phone, the ttyACM node for its modem.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceEnumeration.h"
#include "platform/linux/BusGeneration.h"

namespace korvane {

// One enumerated interface with its registry properties as the system stores
// them: strings zero-terminated in Windows-1251, lists double-terminated,
// numbers as 4 little-endian bytes.
struct EnumeratedInterface {
    std::string DevicePath;
    std::uint32_t DevInst = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> Properties;
};

// A snapshot of the interfaces present when it was made.
class SnapshotDeviceInfoSet : public IDeviceInfoSet {
public:
    explicit SnapshotDeviceInfoSet(std::vector<EnumeratedInterface> interfaces)
        : FInterfaces(std::make_shared<const std::vector<EnumeratedInterface>>(std::move(interfaces))) {}
    // A snapshot shared with others, unchanged by any of them.
    explicit SnapshotDeviceInfoSet(std::shared_ptr<const std::vector<EnumeratedInterface>> interfaces)
        : FInterfaces(std::move(interfaces)) {}
    bool SetupDiEnumDeviceInterfaces(std::uint32_t memberIndex) override;
    // The size query (bufferSize 0, or too small) fails with
    // ERROR_INSUFFICIENT_BUFFER and the size the detail data needs: the
    // 4-byte size field, the path and its zero.
    InterfaceDetail SetupDiGetDeviceInterfaceDetailA(std::uint32_t memberIndex, std::uint32_t bufferSize) override;
    // A property that does not fit the buffer is not delivered, as the system does.
    std::optional<std::vector<std::uint8_t>> SetupDiGetDeviceRegistryPropertyA(const DevInfoData& devInfo,
                                                                               std::uint32_t property,
                                                                               std::uint32_t bufferSize) override;
    const std::vector<EnumeratedInterface>& Interfaces() const { return *FInterfaces; }

private:
    std::shared_ptr<const std::vector<EnumeratedInterface>> FInterfaces;
};

class UdevEnumeration : public IDeviceEnumeration {
public:
    // Without a generation every call enumerates afresh. With the one the
    // udev monitor bumps, a class's snapshot is served again while the bus
    // has not changed: the modem list's poll then costs no sysfs access.
    explicit UdevEnumeration(const BusGeneration* generation = nullptr) : FGeneration(generation) {}

    // Null when udev cannot be reached; an empty set for a class it does not know.
    std::unique_ptr<IDeviceInfoSet> SetupDiGetClassDevsA(const Guid& interfaceClass) override;

private:
    struct Cached {
        Guid InterfaceClass;
        std::uint64_t Generation = 0;
        std::shared_ptr<const std::vector<EnumeratedInterface>> Interfaces;
    };
    const BusGeneration* FGeneration;
    std::vector<Cached> FCache;
};

}  // namespace korvane
