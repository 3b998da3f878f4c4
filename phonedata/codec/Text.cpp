#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool AllHex(std::string_view text) {
    for (char c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

// Reads one code point from the front of `in` and drops it; nullopt for an
// ill-formed sequence (one byte is dropped then).
std::optional<char32_t> NextCodePoint(std::string_view& in) {
    const auto b0 = static_cast<unsigned char>(in[0]);
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b0 < 0x80) {
        in.remove_prefix(1);
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, c = b0 & 0x07, least = 0x10000;
    } else {
        in.remove_prefix(1);
        return std::nullopt;
    }
    std::size_t i = 1;
    for (; i <= static_cast<std::size_t>(extra); ++i) {
        if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
            in.remove_prefix(i);
            return std::nullopt;
        }
        c = (c << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    in.remove_prefix(i);
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return std::nullopt;
    return c;
}

void AppendUnits(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

bool IsControl(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c < 0xA0);
}

// The quirk: an answer in 8-bit hex, two digits a character and a 00 at its
// end, while UCS2 is selected. Read as UCS2 it would be nonsense; it is taken
// for 8-bit when its length cannot be UCS2, or when every byte before the 00
// is printable ASCII and no unit read as UCS2 falls in the Latin range (which
// a UCS2 text of Latin letters always does).
bool LooksLike8BitHex(std::string_view hex) {
    if (hex.size() < 2 || hex.size() % 2 != 0 || hex.substr(hex.size() - 2) != "00") return false;
    if (hex.size() % 4 != 0) return true;
    for (std::size_t i = 0; i + 2 < hex.size(); i += 2) {
        const int byte = HexValue(hex[i]) * 16 + HexValue(hex[i + 1]);
        if (byte < 0x20 || byte > 0x7E) return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 4)
        if (HexValue(hex[i]) == 0 && HexValue(hex[i + 1]) == 0) return false;
    return true;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8, bool* valid) {
    std::u16string out;
    while (!utf8.empty()) {
        const std::optional<char32_t> c = NextCodePoint(utf8);
        if (!c && valid) *valid = false;
        AppendUnits(out, c.value_or(kReplacement));
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16, bool* valid) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (IsSurrogate(c)) {
            if (valid) *valid = false;
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::size_t PhoneLength(std::string_view utf8) {
    return Utf8ToUtf16(utf8).size();
}

std::string CutToPhoneLength(std::string_view utf8, std::size_t units) {
    std::string out;
    std::size_t used = 0;
    while (!utf8.empty()) {
        const std::string_view before = utf8;
        const std::optional<char32_t> c = NextCodePoint(utf8);
        const std::size_t need = c && *c >= 0x10000 ? 2 : 1;
        if (used + need > units) break;
        used += need;
        if (c)
            out.append(before.substr(0, before.size() - utf8.size()));
        else
            AppendUtf8(out, kReplacement);
    }
    return out;
}

std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const char32_t c = NextCodePoint(text).value_or(kReplacement);
        AppendUtf8(out, IsControl(c) ? kReplacement : c);
    }
    return out;
}

std::string EncodeUcs2Hex(std::string_view utf8) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xF]);
    }
    return out;
}

DecodedText DecodeUcs2Hex(std::string_view hex) {
    DecodedText result;
    if (!AllHex(hex)) {
        // Not hex at all: the phone sent the field as plain text.
        result.Text = CleanText(hex);
        result.Note = "not UCS2 hex; kept as the phone sent it";
        return result;
    }
    if (LooksLike8BitHex(hex)) {
        for (std::size_t i = 0; i + 2 < hex.size(); i += 2) {
            const char32_t byte = static_cast<char32_t>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
            AppendUtf8(result.Text, IsControl(byte) ? kReplacement : byte);
        }
        result.Note = "8-bit hex ending in 00 where UCS2 was asked for; read as 8-bit";
        return result;
    }
    std::u16string units;
    const std::size_t whole = hex.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        units.push_back(static_cast<char16_t>(HexValue(hex[i]) << 12 | HexValue(hex[i + 1]) << 8 |
                                              HexValue(hex[i + 2]) << 4 | HexValue(hex[i + 3])));
    }
    bool valid = true;
    const std::string text = Utf16ToUtf8(units, &valid);
    result.Text = CleanText(text);
    if (whole != hex.size()) {
        AppendUtf8(result.Text, kReplacement);
        result.Note = "UCS2 hex of " + std::to_string(hex.size()) + " digits, not a multiple of four";
    } else if (!valid) {
        result.Note = "UCS2 hex with a lone surrogate";
    } else if (result.Text != text) {
        result.Note = "control characters in the text replaced";
    }
    return result;
}

std::string BytesToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view hex) {
    if (hex.size() % 2 != 0 || !AllHex(hex)) return std::nullopt;
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
    return out;
}

}  // namespace korvane::phonedata
