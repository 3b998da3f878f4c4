#pragma once
// Device interface enumeration through SetupAPI.
#include "platform/DeviceEnumeration.h"

namespace korvane {

class SetupApiEnumeration : public IDeviceEnumeration {
public:
    std::unique_ptr<IDeviceInfoSet> SetupDiGetClassDevsA(const Guid& interfaceClass) override;
};

}  // namespace korvane
