#pragma once
// Big-endian fields of the P2K command header and of FSAC requests and replies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::be {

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

}  // namespace korvane::be
