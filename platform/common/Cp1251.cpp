#include "platform/Cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace korvane {

namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 where the code page has no character (0x98).
constexpr std::array<std::uint16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; advances i; returns 0xFFFFFFFF when malformed.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFFFFFF;
    std::uint32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size()) return 0xFFFFFFFF;
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

int ByteOf(std::uint32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (std::size_t k = 0; k < kUpperHalf.size(); ++k)
        if (kUpperHalf[k] == cp && cp != 0) return static_cast<int>(0x80 + k);
    return -1;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char ch : ansi) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            const std::uint16_t cp = kUpperHalf[b - 0x80];
            AppendUtf8(out, cp != 0 ? cp : 0xFFFD);
        }
    }
    return out;
}

std::string Cp1251ToTerminal(std::string_view ansi) {
    std::string escaped;
    escaped.reserve(ansi.size());
    for (char ch : ansi) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\':
                escaped += "\\\\";
                continue;
            case '\a':
                escaped += "\\a";
                continue;
            case '\b':
                escaped += "\\b";
                continue;
            case '\t':
                escaped += "\\t";
                continue;
            case '\n':
                escaped += "\\n";
                continue;
            case '\v':
                escaped += "\\v";
                continue;
            case '\f':
                escaped += "\\f";
                continue;
            case '\r':
                escaped += "\\r";
                continue;
            default:
                break;
        }
        if (b < 0x20 || b == 0x7F) {
            const char digits[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7)), 0};
            escaped += digits;
            continue;
        }
        escaped += ch;
    }
    return Cp1251ToUtf8(escaped);
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const int b = ByteOf(NextCodePoint(utf8, i));
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

namespace {

constexpr char kForeign = static_cast<char>(0x98);

// One escape at ansi[i] (a 0x98): its bytes appended to out and i moved past
// it; false (nothing moved) when it is no escape HostNameToCp1251 writes.
// Only those are read: the name may come from the phone, and an escape of a
// byte or character the code page has ("\x98x2F" for '/', "\x98x2E" for '.',
// a NUL) would let one level of a path become a separator, a dot level or a
// cut name on the host.
bool TakeEscape(std::string_view ansi, std::size_t& i, std::string& out) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (i + 1 >= ansi.size()) return false;
    if (ansi[i + 1] == 'x') {
        if (i + 3 >= ansi.size() || hex(ansi[i + 2]) < 0 || hex(ansi[i + 3]) < 0) return false;
        const int byte = hex(ansi[i + 2]) * 16 + hex(ansi[i + 3]);
        if (byte < 0x80) return false;  // a byte below 0x80 is always UTF-8 of its own
        out += static_cast<char>(byte);
        i += 4;
        return true;
    }
    if (ansi[i + 1] != 'u') return false;
    std::uint32_t cp = 0;
    std::size_t k = i + 2;
    for (; k < ansi.size() && k < i + 9 && hex(ansi[k]) >= 0; ++k)
        cp = cp * 16 + static_cast<std::uint32_t>(hex(ansi[k]));
    if (k == i + 2 || k >= ansi.size() || ansi[k] != ';' || cp > 0x10FFFF) return false;
    // Only what the code page lacks, and the backslash; never a surrogate.
    if ((ByteOf(cp) >= 0 && cp != '\\') || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    AppendUtf8(out, cp);
    i = k + 1;
    return true;
}

}  // namespace

std::string HostNameToCp1251(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = NextCodePoint(name, i);
        std::string again;
        if (cp != 0xFFFFFFFF) AppendUtf8(again, cp);
        if (cp == 0xFFFFFFFF || again != name.substr(start, i - start)) {
            // Not UTF-8 as written (cut, overlong): the first byte alone, as it is.
            const auto b = static_cast<unsigned char>(name[start]);
            out += kForeign;
            out += 'x';
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
            i = start + 1;
            continue;
        }
        const int b = ByteOf(cp);
        if (b >= 0 && cp != '\\') {
            out += static_cast<char>(b);
            continue;
        }
        out += kForeign;
        out += 'u';
        char digits[12];
        std::snprintf(digits, sizeof digits, "%X;", static_cast<unsigned>(cp));
        out += digits;
    }
    return out;
}

std::string Cp1251ToHostName(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (std::size_t i = 0; i < ansi.size();) {
        if (ansi[i] == kForeign && TakeEscape(ansi, i, out)) continue;
        out += Cp1251ToUtf8(ansi.substr(i, 1));
        ++i;
    }
    return out;
}

std::string FirstForeignCharacter(std::string_view ansi) {
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] != kForeign) continue;
        std::string character;
        std::size_t at = i;
        if (TakeEscape(ansi, at, character)) return character;
    }
    return {};
}

bool Utf8FitsCp1251(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();)
        if (ByteOf(NextCodePoint(utf8, i)) < 0) return false;
    return true;
}

char AnsiUpperChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    if (b >= 0xE0) return static_cast<char>(b - 32);  // а..я -> А..Я
    switch (b) {
        case 0xB8:
            return static_cast<char>(0xA8);  // ё
        case 0xBA:
            return static_cast<char>(0xAA);  // є
        case 0xBF:
            return static_cast<char>(0xAF);  // ї
        case 0xB3:
            return static_cast<char>(0xB2);  // і
        case 0xB4:
            return static_cast<char>(0xA5);  // ґ
        case 0xA2:
            return static_cast<char>(0xA1);  // ў
        case 0xBC:
            return static_cast<char>(0xA3);  // ј
        case 0xBE:
            return static_cast<char>(0xBD);  // ѕ
        case 0x90:
            return static_cast<char>(0x80);  // ђ
        case 0x83:
            return static_cast<char>(0x81);  // ѓ
        case 0x9A:
            return static_cast<char>(0x8A);  // љ
        case 0x9C:
            return static_cast<char>(0x8C);  // њ
        case 0x9D:
            return static_cast<char>(0x8D);  // ќ
        case 0x9E:
            return static_cast<char>(0x8E);  // ћ
        case 0x9F:
            return static_cast<char>(0x8F);  // џ
        default:
            return c;
    }
}

std::string AnsiUpperCase(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = AnsiUpperChar(c);
    return out;
}

int AnsiCompareTextIgnoreCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(AnsiUpperChar(a[i]));
        const auto y = static_cast<unsigned char>(AnsiUpperChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool AnsiMatchesMask(std::string_view name, std::string_view mask) {
    // Greedy with one step back to the last '*': linear in practice, no recursion.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == '?' || AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace korvane
