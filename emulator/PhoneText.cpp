// The phone's 16-bit character codes and Windows-1251 bytes.
#include "emulator/PhoneText.h"

#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"

namespace korvane::emu {

// Codes below 0x100 pass through as raw bytes, so 0xC0 stays byte 0xC0 and is not read as a
// Unicode letter.
char CodeToAnsi(std::uint16_t code) {
    if (code == kCodeBar) return '|';
    if (code < 0x100) return static_cast<char>(code);
    // The Cyrillic block lies 0x350 above its bytes: 0x0410 becomes 0xC0, 0x044F becomes 0xFF.
    if (code >= 0x0410 && code <= 0x044F) return static_cast<char>(code - 0x350);
    if (code == 0x0451) return static_cast<char>(0xB8);
    std::string utf8;
    if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code >> 6));
    } else {
        // Three-byte UTF-8 form: 0x2116 becomes E2 84 96.
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
    const std::string ansi = Utf8ToCp1251(utf8);
    return ansi.size() == 1 ? ansi[0] : '?';
}

// '|' yields plain 0x7C here, not kCodeBar, so a caller that needs the separator code must append
// it itself.
std::uint16_t AnsiToCode(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0xC0) return static_cast<std::uint16_t>(b + 0x350);
    if (b == 0xB8) return 0x0451;
    if (b == 0xA8) return 0x0401;
    return b;
}

std::string CodesToAnsi(std::span<const std::uint8_t> data, std::size_t offset) {
    std::string text;
    // An odd last byte is ignored, and an offset at or past the end gives empty text.
    for (std::size_t i = offset; i + 1 < data.size(); i += 2) {
        const std::uint16_t code = be::Get16(data, i);
        if (code == 0) break;
        text += CodeToAnsi(code);
    }
    return text;
}

void AppendCodes(std::vector<std::uint8_t>& data, const std::string& ansi) {
    for (const char c : ansi) be::Append16(data, AnsiToCode(c));
}

}  // namespace korvane::emu
