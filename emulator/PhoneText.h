#pragma once
// The phone's 16-bit character codes and the Windows-1251 bytes its names are
// kept in: volume lists, search patterns, volume names and settings travel as
// big-endian codes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::emu {

// The code that stands for '|' in a search pattern and that separates the
// names of the volume list.
inline constexpr std::uint16_t kCodeBar = 0xFFFE;

// A code as a Windows-1251 byte: the inverse of the host's codec, with real
// Unicode forms understood as well; '?' for a code without such a byte.
char CodeToAnsi(std::uint16_t code);
std::uint16_t AnsiToCode(char c);

// The text of the big-endian codes from `offset` up to a zero code or the end.
std::string CodesToAnsi(std::span<const std::uint8_t> data, std::size_t offset);
// Appends the text as big-endian codes, without a terminator.
void AppendCodes(std::vector<std::uint8_t>& data, const std::string& ansi);

}  // namespace korvane::emu
