#pragma once
// Byte order in one place: the big-endian fields of the P2K command header and
// of FSAC requests and replies, and the little-endian USB setup packet that
// carries every control transfer. Header-only and free of system headers, so
// the phone access, the USB backends and the emulator all read and write the
// wire through the same few lines.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

namespace be {

inline void Put16(std::span<std::uint8_t> AOut, std::size_t AOffset, std::uint16_t AValue) {
    AOut[AOffset] = static_cast<std::uint8_t>(AValue >> 8);
    AOut[AOffset + 1] = static_cast<std::uint8_t>(AValue);
}

inline void Put32(std::span<std::uint8_t> AOut, std::size_t AOffset, std::uint32_t AValue) {
    Put16(AOut, AOffset, static_cast<std::uint16_t>(AValue >> 16));
    Put16(AOut, AOffset + 2, static_cast<std::uint16_t>(AValue));
}

inline std::uint16_t Get16(std::span<const std::uint8_t> AIn, std::size_t AOffset) {
    return static_cast<std::uint16_t>((AIn[AOffset] << 8) | AIn[AOffset + 1]);
}

inline std::uint32_t Get32(std::span<const std::uint8_t> AIn, std::size_t AOffset) {
    return (std::uint32_t{Get16(AIn, AOffset)} << 16) | Get16(AIn, AOffset + 2);
}

inline void Append16(std::vector<std::uint8_t>& AOut, std::uint16_t AValue) {
    AOut.push_back(static_cast<std::uint8_t>(AValue >> 8));
    AOut.push_back(static_cast<std::uint8_t>(AValue));
}

inline void Append32(std::vector<std::uint8_t>& AOut, std::uint32_t AValue) {
    Append16(AOut, static_cast<std::uint16_t>(AValue >> 16));
    Append16(AOut, static_cast<std::uint16_t>(AValue));
}

}  // namespace be

namespace le {

inline void Put16(std::span<std::uint8_t> AOut, std::size_t AOffset, std::uint16_t AValue) {
    AOut[AOffset] = static_cast<std::uint8_t>(AValue);
    AOut[AOffset + 1] = static_cast<std::uint8_t>(AValue >> 8);
}

inline void Put32(std::span<std::uint8_t> AOut, std::size_t AOffset, std::uint32_t AValue) {
    Put16(AOut, AOffset, static_cast<std::uint16_t>(AValue));
    Put16(AOut, AOffset + 2, static_cast<std::uint16_t>(AValue >> 16));
}

inline std::uint16_t Get16(std::span<const std::uint8_t> AIn, std::size_t AOffset) {
    return static_cast<std::uint16_t>(AIn[AOffset] | (AIn[AOffset + 1] << 8));
}

}  // namespace le

// The 8-byte USB setup packet, fields in wire order.
struct UsbSetupPacket {
    std::uint8_t RequestType = 0;
    std::uint8_t Request = 0;
    std::uint16_t Value = 0;
    std::uint16_t Index = 0;
    std::uint16_t Length = 0;
};

inline constexpr std::size_t kUsbSetupSize = 8;

// Writes the packet into AOut[0 .. 8).
inline void PutUsbSetup(std::span<std::uint8_t> AOut, const UsbSetupPacket& ASetup) {
    AOut[0] = ASetup.RequestType;
    AOut[1] = ASetup.Request;
    le::Put16(AOut, 2, ASetup.Value);
    le::Put16(AOut, 4, ASetup.Index);
    le::Put16(AOut, 6, ASetup.Length);
}

// Reads the packet from AIn[0 .. 8); the caller makes sure 8 bytes are there.
inline UsbSetupPacket GetUsbSetup(std::span<const std::uint8_t> AIn) {
    return {AIn[0], AIn[1], le::Get16(AIn, 2), le::Get16(AIn, 4), le::Get16(AIn, 6)};
}

}  // namespace korvane
