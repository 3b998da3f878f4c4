#pragma once
// Big-endian fields of the P2K header and of FSAC, read and written in one place.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::emu {

inline void PutBE16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutBE16(out, static_cast<std::uint16_t>(value >> 16));
    PutBE16(out, static_cast<std::uint16_t>(value));
}

inline std::uint16_t GetBE16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

inline std::uint32_t GetBE32(std::span<const std::uint8_t> in, std::size_t at) {
    return (std::uint32_t{GetBE16(in, at)} << 16) | GetBE16(in, at + 2);
}

}  // namespace korvane::emu
