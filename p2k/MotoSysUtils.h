#pragma once
// Small stateless helpers of the P2K phone access: the 16-bit byte swap and
// the hex text through which Windows-1251 text becomes the phone's 16-bit
// big-endian character codes and back (four hex digits per character).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The value of one hex digit (either case), -1 for any other character.
int HexDigitValue(char AChar);
// Two hex digits per byte, in order; a trailing odd digit is ignored and a
// non-digit counts as 0 (the codec only ever writes valid digits).
std::vector<std::uint8_t> HexToBytes(std::string_view AHex);

// 0x1234 gives 0x3412.
std::uint16_t Swap16(std::uint16_t AValue);
// Upper-case hex digits, zero-padded to ADigits; a longer value keeps every digit.
std::string ToHex(std::uint32_t AValue, int ADigits);
// One group of four hex digits (either case) to a Windows-1251 character;
// an empty group or one with a non-digit counts as 0.
char HexToAnsiChar(std::string_view AGroup);
// One character per complete group of four; a trailing partial group is ignored.
std::string HexToText(std::string_view AHex);
// One Windows-1251 character to its group of four upper-case hex digits.
std::string AnsiCharToHex(char AChar);
std::string TextToHex(std::string_view AText);

}  // namespace korvane
