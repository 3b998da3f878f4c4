/*
 * Converts between hexadecimal text, bytes and Windows-1251 characters, and swaps the bytes of
 * 16-bit values. Text is held as four hex digits per character: decoding cuts the input into
 * groups of four and maps each to one byte, encoding maps each byte back to a group. Both
 * directions share the Cyrillic constants. Malformed digits raise no error but turn into zeros,
 * and an incomplete group at the end is dropped.
 */
#include "p2k/MotoSysUtils.h"

#include <algorithm>

namespace korvane {

namespace {

// The Windows-1251 letters А..я sit at 0xC0..0xFF; their codes are 0x0410..0x044F.
constexpr std::uint32_t kCyrillicOffset = 0x350;
constexpr std::uint32_t kCodeSmallYo = 0x0451;
constexpr unsigned char kByteSmallYo = 0xB8;
// The phone's pattern syntax takes the code FFFE where the user writes '|'.
constexpr unsigned char kByteVerticalBar = 0x7C;
constexpr std::uint32_t kCodeVerticalBar = 0xFFFE;

}  // namespace

int HexDigitValue(char AChar) {
    if (AChar >= '0' && AChar <= '9') return AChar - '0';
    if (AChar >= 'A' && AChar <= 'F') return AChar - 'A' + 10;
    if (AChar >= 'a' && AChar <= 'f') return AChar - 'a' + 10;
    return -1;
}

std::vector<std::uint8_t> HexToBytes(std::string_view AHex) {
    std::vector<std::uint8_t> bytes(AHex.size() / 2);
    // The -1 of a non-hex character is raised to 0, so "G5" gives 0x05.
    const auto digit = [](char c) { return std::max(0, HexDigitValue(c)); };
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(AHex[2 * i]) * 16 + digit(AHex[2 * i + 1]));
    return bytes;
}

std::uint16_t Swap16(std::uint16_t AValue) {
    // The shift works on a wider int; the cast drops the excess: 0x1234 becomes 0x123412, then
    // 0x3412.
    return static_cast<std::uint16_t>((AValue << 8) | (AValue >> 8));
}

std::string ToHex(std::uint32_t AValue, int ADigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result;
    // The body runs once even for zero, which therefore yields a digit. ADigits is only a minimum
    // width: longer values are not cut.
    do {
        result.insert(result.begin(), kDigits[AValue & 0xF]);
        AValue >>= 4;
    } while (AValue != 0);
    if (static_cast<int>(result.size()) < ADigits)
        result.insert(0, static_cast<std::size_t>(ADigits) - result.size(), '0');
    return result;
}

char HexToAnsiChar(std::string_view AGroup) {
    std::uint32_t code = 0;
    for (char c : AGroup) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            // One bad digit voids the whole group, giving a zero character.
            code = 0;
            break;
        }
        code = (code << 4) | static_cast<std::uint32_t>(digit);
    }
    if (code >= 0x0410 && code <= 0x044F) return static_cast<char>(code - kCyrillicOffset);
    if (code == kCodeSmallYo) return static_cast<char>(kByteSmallYo);
    return static_cast<char>(code & 0xFF);
}

std::string HexToText(std::string_view AHex) {
    std::string result;
    const std::size_t groups = AHex.size() / 4;
    result.reserve(groups);
    for (std::size_t i = 0; i < groups; ++i) result += HexToAnsiChar(AHex.substr(i * 4, 4));
    return result;
}

std::string AnsiCharToHex(char AChar) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the comparisons below.
    const auto byte = static_cast<unsigned char>(AChar);
    if (byte == kByteVerticalBar) return ToHex(kCodeVerticalBar, 4);
    std::uint32_t code = byte;
    if (byte == kByteSmallYo)
        code = kCodeSmallYo;
    else if (byte >= 0xC0)
        code = byte + kCyrillicOffset;
    return ToHex(code, 4);
}

std::string TextToHex(std::string_view AText) {
    std::string result;
    result.reserve(AText.size() * 4);
    for (char c : AText) result += AnsiCharToHex(c);
    return result;
}

}  // namespace korvane
