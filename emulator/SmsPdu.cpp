// Messages as PDUs: addresses, the time stamp, 7-bit packing with the fill
// bits after a user data header, UCS2, and the split of a long message.
#include "emulator/SmsPdu.h"

#include <array>

namespace korvane::emu {

namespace {

// The default alphabet, by septet value.
constexpr std::array<char32_t, 128> kGsmBasic = {
    U'@', U'£',  U'$', U'¥', U'è', U'é', U'ù', U'ì', U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å', U'Δ', U'_', U'Φ',
    U'Γ', U'Λ',  U'Ω', U'Π', U'Ψ', U'Σ', U'Θ', U'Ξ', 0,    U'Æ', U'æ',  U'ß', U'É', U' ',  U'!', U'"', U'#', U'¤', U'%',
    U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/', U'0',  U'1', U'2', U'3',  U'4', U'5', U'6', U'7', U'8',
    U'9', U':',  U';', U'<', U'=', U'>', U'?', U'¡', U'A', U'B', U'C',  U'D', U'E', U'F',  U'G', U'H', U'I', U'J', U'K',
    U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V',  U'W', U'X', U'Y',  U'Z', U'Ä', U'Ö', U'Ñ', U'Ü',
    U'§', U'¿',  U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i',  U'j', U'k', U'l',  U'm', U'n', U'o', U'p', U'q',
    U'r', U's',  U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ä', U'ö',  U'ñ', U'ü', U'à',
};

struct Extension {
    char32_t Char;
    std::uint8_t Septet;
};
constexpr std::array<Extension, 10> kGsmExtension = {{
    {U'\f', 0x0A},
    {U'^', 0x14},
    {U'{', 0x28},
    {U'}', 0x29},
    {U'\\', 0x2F},
    {U'[', 0x3C},
    {U'~', 0x3D},
    {U']', 0x3E},
    {U'|', 0x40},
    {U'€', 0x65},
}};

constexpr std::size_t kUserDataOctets = 140;

std::uint8_t SwappedBcd(int value) {
    return static_cast<std::uint8_t>(((value % 10) << 4) | ((value / 10) % 10));
}

bool IsDigitAddress(const std::string& address) {
    if (address.empty()) return false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (c == '+' && i == 0) continue;
        if (c < '0' || c > '9') return false;
    }
    return address != "+";
}

// Digits as swapped semi-octets, F filling the last octet of an odd count.
void AppendBcd(std::vector<std::uint8_t>& out, const std::string& digits) {
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int low = digits[i] - '0';
        const int high = i + 1 < digits.size() ? digits[i + 1] - '0' : 0x0F;
        out.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
}

// Packs septets into octets, least significant bit first, starting `skipBits`
// into the buffer (the header and its fill bits).
void PackSeptets(std::vector<std::uint8_t>& out, std::size_t startOctet, std::size_t skipBits,
                 const std::vector<std::uint8_t>& septets) {
    std::size_t bit = skipBits;
    const std::size_t bits = skipBits + septets.size() * 7;
    out.resize(startOctet + (bits + 7) / 8, 0);
    for (const std::uint8_t s : septets) {
        for (int b = 0; b < 7; ++b, ++bit)
            if (s & (1u << b)) out[startOctet + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
}

// Originator or destination address: digit count (semi-octets for a name),
// type of address, value.
void AppendAddress(std::vector<std::uint8_t>& out, const std::string& address) {
    if (IsDigitAddress(address)) {
        const bool international = address[0] == '+';
        const std::string digits = international ? address.substr(1) : address;
        out.push_back(static_cast<std::uint8_t>(digits.size()));
        out.push_back(international ? 0x91 : 0x81);
        AppendBcd(out, digits);
        return;
    }
    std::vector<char32_t> codes;
    if (!DecodeUtf8(address, codes)) throw PduError("the address is not UTF-8");
    std::vector<std::uint8_t> septets;
    for (const char32_t c : codes) {
        const auto s = GsmSeptets(c);
        if (!s) throw PduError("the address " + address + " has a character outside the 7-bit alphabet");
        septets.insert(septets.end(), s->begin(), s->end());
    }
    if (septets.size() > 11) throw PduError("the address " + address + " is longer than 11 characters");
    std::vector<std::uint8_t> packed;
    PackSeptets(packed, 0, 0, septets);
    out.push_back(static_cast<std::uint8_t>((septets.size() * 7 + 3) / 4));
    out.push_back(0xD0);
    out.insert(out.end(), packed.begin(), packed.end());
}

void AppendServiceCentre(std::vector<std::uint8_t>& out, const std::string& centre) {
    if (centre.empty()) {
        out.push_back(0);
        return;
    }
    if (!IsDigitAddress(centre)) throw PduError("the service centre " + centre + " is not a number");
    const bool international = centre[0] == '+';
    const std::string digits = international ? centre.substr(1) : centre;
    out.push_back(static_cast<std::uint8_t>(1 + (digits.size() + 1) / 2));
    out.push_back(international ? 0x91 : 0x81);
    AppendBcd(out, digits);
}

void AppendTimeStamp(std::vector<std::uint8_t>& out, const LocalTime& t) {
    out.push_back(SwappedBcd(t.Year % 100));
    out.push_back(SwappedBcd(t.Month));
    out.push_back(SwappedBcd(t.Day));
    out.push_back(SwappedBcd(t.Hour));
    out.push_back(SwappedBcd(t.Minute));
    out.push_back(SwappedBcd(t.Second));
    const int quarters = t.ZoneQuarters < 0 ? -t.ZoneQuarters : t.ZoneQuarters;
    std::uint8_t zone = SwappedBcd(quarters);
    if (t.ZoneQuarters < 0) zone |= 0x08;
    out.push_back(zone);
}

// The text cut into units that stay whole in a part: a character's septets
// (an extension character is two), a UTF-16 character (two units for one
// outside the basic plane), or a data octet.
std::vector<std::vector<std::uint8_t>> Units(const SmsMessage& message) {
    std::vector<std::vector<std::uint8_t>> units;
    if (message.Coding == MessageCoding::Data8) {
        for (const std::uint8_t b : message.Data) units.push_back({b});
        return units;
    }
    std::vector<char32_t> codes;
    if (!DecodeUtf8(message.Text, codes)) throw PduError("the text is not UTF-8");
    for (const char32_t c : codes) {
        if (message.Coding == MessageCoding::Gsm7) {
            const auto s = GsmSeptets(c);
            if (!s) throw PduError("the text has a character outside the 7-bit alphabet; give coding=ucs2");
            units.push_back(*s);
        } else if (c < 0x10000) {
            units.push_back({static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        } else {
            const char32_t v = c - 0x10000;
            const char32_t high = 0xD800 + (v >> 10), low = 0xDC00 + (v & 0x3FF);
            units.push_back({static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
                             static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)});
        }
    }
    return units;
}

// How many bytes (septets for 7-bit) of text fit beside a header of
// `headerOctets` (with its length octet; 0 for none).
std::size_t Capacity(MessageCoding coding, std::size_t headerOctets) {
    if (coding == MessageCoding::Gsm7) return ((kUserDataOctets - headerOctets) * 8) / 7;
    return kUserDataOctets - headerOctets;
}

std::vector<std::uint8_t> ConcatHeader(const SmsMessage& message, int total, int sequence) {
    if (message.ConcatBits == 8)
        return {0x05,
                0x00,
                0x03,
                static_cast<std::uint8_t>(message.Reference),
                static_cast<std::uint8_t>(total),
                static_cast<std::uint8_t>(sequence)};
    return {0x06,
            0x08,
            0x04,
            static_cast<std::uint8_t>(message.Reference >> 8),
            static_cast<std::uint8_t>(message.Reference),
            static_cast<std::uint8_t>(total),
            static_cast<std::uint8_t>(sequence)};
}

bool IsStored(MessageStat stat) {
    return stat == MessageStat::StoredSent || stat == MessageStat::StoredUnsent;
}

EncodedPart EncodePart(const SmsMessage& message, const std::vector<std::uint8_t>& header,
                       const std::vector<std::uint8_t>& text, std::size_t textUnits) {
    EncodedPart part;
    std::vector<std::uint8_t>& out = part.Pdu;
    AppendServiceCentre(out, message.ServiceCentre);
    const std::size_t tpduStart = out.size();
    const bool submit = IsStored(message.Stat);
    std::uint8_t first = submit ? 0x01 : 0x04;  // SMS-SUBMIT, or SMS-DELIVER with no more messages waiting
    if (submit && message.Validity) first |= 0x10;
    if (!header.empty()) first |= 0x40;
    out.push_back(first);
    if (submit) out.push_back(static_cast<std::uint8_t>(message.MessageReference));
    AppendAddress(out, message.Address);
    out.push_back(0x00);  // PID
    out.push_back(message.Coding == MessageCoding::Gsm7 ? 0x00 : message.Coding == MessageCoding::Data8 ? 0x04 : 0x08);
    if (submit) {
        if (message.Validity) out.push_back(static_cast<std::uint8_t>(*message.Validity));
    } else {
        if (!message.Time) throw PduError("a received message needs its time");
        AppendTimeStamp(out, *message.Time);
    }
    if (message.Coding == MessageCoding::Gsm7) {
        const std::size_t headerBits = header.size() * 8;
        const std::size_t headerSeptets = (headerBits + 6) / 7;
        out.push_back(static_cast<std::uint8_t>(headerSeptets + textUnits));
        const std::size_t at = out.size();
        out.insert(out.end(), header.begin(), header.end());
        PackSeptets(out, at, headerSeptets * 7, text);
    } else {
        out.push_back(static_cast<std::uint8_t>(header.size() + text.size()));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), text.begin(), text.end());
    }
    part.TpduLength = out.size() - tpduStart;
    return part;
}

}  // namespace

bool DecodeUtf8(const std::string& utf8, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= utf8.size() && extra > 0) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(utf8[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string EncodeUtf8(const std::vector<char32_t>& codes) {
    std::string out;
    for (const char32_t c : codes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> GsmSeptets(char32_t c) {
    for (std::size_t i = 0; i < kGsmBasic.size(); ++i)
        if (i != 0x1B && kGsmBasic[i] == c) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)};
    for (const auto& e : kGsmExtension)
        if (e.Char == c) return std::vector<std::uint8_t>{0x1B, e.Septet};
    return std::nullopt;
}

std::vector<EncodedPart> EncodeMessage(const SmsMessage& message) {
    const auto units = Units(message);
    std::size_t total = 0;
    for (const auto& u : units) total += u.size();
    if (message.ConcatBits == 0) {
        if (total > Capacity(message.Coding, 0))
            throw PduError("the text is too long for one message; give concat=8 or concat=16");
        std::vector<std::uint8_t> text;
        for (const auto& u : units) text.insert(text.end(), u.begin(), u.end());
        return {EncodePart(message, {}, text, text.size())};
    }
    const std::size_t capacity = Capacity(message.Coding, ConcatHeader(message, 1, 1).size());
    std::vector<std::vector<std::uint8_t>> pieces(1);
    for (const auto& u : units) {
        if (pieces.back().size() + u.size() > capacity) pieces.emplace_back();
        pieces.back().insert(pieces.back().end(), u.begin(), u.end());
    }
    if (pieces.size() > 255) throw PduError("the text needs more than 255 parts");
    std::vector<EncodedPart> parts;
    const int count = static_cast<int>(pieces.size());
    for (int i = 0; i < count; ++i) {
        const auto& piece = pieces[static_cast<std::size_t>(i)];
        parts.push_back(EncodePart(message, ConcatHeader(message, count, i + 1), piece, piece.size()));
    }
    return parts;
}

}  // namespace korvane::emu
