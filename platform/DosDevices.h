#pragma once
// DOS device names (drive letters).
#include <cstdint>
#include <string>

namespace korvane {

inline constexpr std::uint32_t kDddRawTargetPath = 1;
inline constexpr std::uint32_t kDddRemoveDefinition = 2;
inline constexpr std::uint32_t kDddExactMatchOnRemove = 4;
inline constexpr std::uint32_t kDddNoBroadcastSystem = 8;

class IDosDevices {
public:
    virtual ~IDosDevices() = default;
    // DefineDosDeviceA(flags, "x:", target). With kDddRemoveDefinition the
    // matching definition is removed and the one made before it is in effect again.
    virtual bool DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName,
                                  const std::string& targetPath) = 0;
};

}  // namespace korvane
