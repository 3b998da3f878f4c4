#include "phonedata/codec/Pdu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <tuple>

#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

// The default alphabet, as code points (0x1B, the escape, never reaches it).
constexpr std::array<char16_t, 128> kGsmDefault = {
    u'@', u'£',  u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å', u'Δ', u'_', u'Φ',
    u'Γ', u'Λ',  u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', u' ', u'Æ', u'æ',  u'ß', u'É', u' ',  u'!', u'"', u'#', u'¤', u'%',
    u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/', u'0',  u'1', u'2', u'3',  u'4', u'5', u'6', u'7', u'8',
    u'9', u':',  u';', u'<', u'=', u'>', u'?', u'¡', u'A', u'B', u'C',  u'D', u'E', u'F',  u'G', u'H', u'I', u'J', u'K',
    u'L', u'M',  u'N', u'O', u'P', u'Q', u'R', u'S', u'T', u'U', u'V',  u'W', u'X', u'Y',  u'Z', u'Ä', u'Ö', u'Ñ', u'Ü',
    u'§', u'¿',  u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i',  u'j', u'k', u'l',  u'm', u'n', u'o', u'p', u'q',
    u'r', u's',  u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö',  u'ñ', u'ü', u'à',
};

// The extension table's characters; any other code after 0x1B falls back.
char32_t GsmExtension(std::uint8_t code) {
    switch (code) {
        case 0x0A:
            return U'\f';
        case 0x14:
            return U'^';
        case 0x28:
            return U'{';
        case 0x29:
            return U'}';
        case 0x2F:
            return U'\\';
        case 0x3C:
            return U'[';
        case 0x3D:
            return U'~';
        case 0x3E:
            return U']';
        case 0x40:
            return U'|';
        case 0x65:
            return U'€';
        default:
            return 0;
    }
}

// Bytes read in order; reading past the end notes it once and yields nothing.
class PduReader {
public:
    PduReader(std::span<const std::uint8_t> bytes, std::vector<std::string>& notes) : FBytes(bytes), FNotes(notes) {}

    std::size_t Left() const { return FBytes.size() - FPos; }
    std::size_t Position() const { return FPos; }
    bool Short() const { return FShort; }

    std::optional<std::uint8_t> Byte(const char* what) {
        if (Left() < 1) return Missing(what), std::nullopt;
        return FBytes[FPos++];
    }
    std::optional<std::span<const std::uint8_t>> Take(std::size_t count, const char* what) {
        if (Left() < count) return Missing(what), std::nullopt;
        FPos += count;
        return FBytes.subspan(FPos - count, count);
    }
    std::span<const std::uint8_t> Rest() {
        const auto rest = FBytes.subspan(FPos);
        FPos = FBytes.size();
        return rest;
    }

private:
    void Missing(const char* what) {
        if (!FShort) FNotes.push_back(std::string("the PDU ends before its ") + what);
        FShort = true;
    }

    std::span<const std::uint8_t> FBytes;
    std::vector<std::string>& FNotes;
    std::size_t FPos = 0;
    bool FShort = false;
};

std::string SemiOctetDigits(std::span<const std::uint8_t> octets, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789*#abc";
    std::string out;
    for (std::size_t i = 0; i < digits && i / 2 < octets.size(); ++i) {
        const int nibble = i % 2 == 0 ? octets[i / 2] & 0xF : octets[i / 2] >> 4;
        if (nibble == 0xF) continue;  // the filler of an odd count
        out.push_back(kDigits[nibble]);
    }
    return out;
}

bool IsInternational(int type) {
    return ((type >> 4) & 7) == 1;
}
bool IsAlphanumeric(int type) {
    return ((type >> 4) & 7) == 5;
}

void AppendUnit(std::string& out, char16_t c) {
    AppendUtf8(out, c);
}

// Two swapped semi-octets as a number; nullopt when a digit is not decimal.
std::optional<int> SwappedBcd(std::uint8_t octet) {
    const int low = octet & 0xF, high = octet >> 4;
    if (low > 9 || high > 9) return std::nullopt;
    return low * 10 + high;
}

std::optional<ZonedDateTime> ReadTimeStamp(std::span<const std::uint8_t> o, std::vector<std::string>& notes,
                                           const char* what) {
    std::array<int, 6> v{};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto d = SwappedBcd(o[i]);
        if (!d) {
            notes.push_back(std::string("the ") + what + " holds a digit that is not decimal: " + BytesToHex(o));
            return std::nullopt;
        }
        v[i] = *d;
    }
    const int zoneTens = o[6] & 0x7, zoneUnits = o[6] >> 4;
    if (zoneUnits > 9) {
        notes.push_back(std::string("the ") + what + " has a zone that is not decimal: " + BytesToHex(o));
        return std::nullopt;
    }
    ZonedDateTime t;
    // Two-digit years: the network began in the nineties.
    t.Local.Year = v[0] >= 90 ? 1900 + v[0] : 2000 + v[0];
    t.Local.Month = v[1];
    t.Local.Day = v[2];
    t.Local.Hour = v[3];
    t.Local.Minute = v[4];
    t.Local.Second = v[5];
    if (t.Local.Month < 1 || t.Local.Month > 12 || t.Local.Day < 1 || t.Local.Day > 31 || t.Local.Hour > 23 ||
        t.Local.Minute > 59 || t.Local.Second > 59) {
        notes.push_back(std::string("the ") + what + " is not a date and time: " + BytesToHex(o));
        return std::nullopt;
    }
    const int quarters = zoneTens * 10 + zoneUnits;
    t.ZoneMinutes = (o[6] & 0x8 ? -quarters : quarters) * 15;
    return t;
}

struct Address {
    std::string Text;
    int Type = kNumberNational;
};

std::optional<Address> ReadAddress(PduReader& in) {
    const auto digits = in.Byte("address length");
    const auto type = in.Byte("address type");
    if (!digits || !type) return std::nullopt;
    const auto octets = in.Take((*digits + 1) / 2, "address");
    if (!octets) return std::nullopt;
    Address a;
    a.Type = *type;
    if (IsAlphanumeric(a.Type)) {
        // The length counts the semi-octets in use; the name is packed 7-bit.
        a.Text = CleanText(DecodeGsm7(UnpackSeptets(*octets, *digits * 4 / 7)));
        // An address is one line wherever it is shown.
        for (char& c : a.Text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    } else {
        if (IsInternational(a.Type)) a.Text = "+";
        a.Text += SemiOctetDigits(*octets, *digits);
    }
    return a;
}

int RelativeValidityMinutes(int vp) {
    if (vp <= 143) return (vp + 1) * 5;
    if (vp <= 167) return 12 * 60 + (vp - 143) * 30;
    if (vp <= 196) return (vp - 166) * 24 * 60;
    return (vp - 192) * 7 * 24 * 60;
}

// The alphabet a DCS names, and whether the text is compressed.
MessageCoding CodingOf(int dcs, bool& compressed) {
    compressed = false;
    const int group = dcs >> 4;
    if (group <= 0x7) {  // general data coding, with or without auto-deletion
        compressed = (dcs & 0x20) != 0;
        switch ((dcs >> 2) & 3) {
            case 1:
                return MessageCoding::Data8;
            case 2:
                return MessageCoding::Ucs2;
            default:
                return MessageCoding::Gsm7;  // 3 is reserved: read as the default alphabet
        }
    }
    if (group == 0xE) return MessageCoding::Ucs2;  // message waiting, store, UCS2
    if (group == 0xF) return dcs & 0x4 ? MessageCoding::Data8 : MessageCoding::Gsm7;
    return MessageCoding::Gsm7;  // message waiting groups and the reserved ones
}

void ReadHeader(std::span<const std::uint8_t> header, DecodedPdu& pdu) {
    std::size_t i = 0;
    while (i < header.size()) {
        const int iei = header[i];
        if (i + 1 >= header.size() || i + 2 + header[i + 1] > header.size()) {
            pdu.Notes.push_back("the user data header ends inside an element");
            return;
        }
        const auto data = header.subspan(i + 2, header[i + 1]);
        i += 2 + data.size();
        if (iei != 0x00 && iei != 0x08) continue;
        const bool wide = iei == 0x08;
        if (data.size() != (wide ? 4u : 3u)) {
            pdu.Notes.push_back("a concatenation element of " + std::to_string(data.size()) + " octets; ignored");
            continue;
        }
        Concatenation c;
        c.SixteenBit = wide;
        c.Reference = wide ? data[0] << 8 | data[1] : data[0];
        c.Total = data[wide ? 2 : 1];
        c.Sequence = data[wide ? 3 : 2];
        if (c.Total == 0 || c.Sequence == 0 || c.Sequence > c.Total) {
            pdu.Notes.push_back("a concatenation element with part " + std::to_string(c.Sequence) + " of " +
                                std::to_string(c.Total) + "; ignored");
            continue;
        }
        pdu.Concat = c;
    }
}

std::string DecodeUcs2Octets(std::span<const std::uint8_t> octets, std::vector<std::string>& notes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2)
        units.push_back(static_cast<char16_t>(octets[i] << 8 | octets[i + 1]));
    bool valid = true;
    std::string text = Utf16ToUtf8(units, &valid);
    if (octets.size() % 2 != 0) {
        notes.push_back("UCS2 user data of an odd number of octets");
        AppendUtf8(text, 0xFFFD);
    }
    if (!valid) notes.push_back("UCS2 user data with a lone surrogate");
    return text;
}

void ReadUserData(PduReader& in, DecodedPdu& pdu, bool hasHeader) {
    const auto udl = in.Byte("user data length");
    if (!udl) return;
    bool compressed = false;
    pdu.Coding = CodingOf(pdu.DataCoding, compressed);
    const bool septets = pdu.Coding == MessageCoding::Gsm7 && !compressed;
    const std::size_t declared = septets ? (*udl * 7 + 7) / 8 : *udl;
    std::span<const std::uint8_t> ud = in.Rest();
    if (ud.size() < declared) {
        pdu.Notes.push_back("the user data length says " + std::to_string(*udl) + (septets ? " septets" : " octets") +
                            " but only " + std::to_string(ud.size()) + " octets follow");
    } else if (ud.size() > declared) {
        pdu.Notes.push_back(std::to_string(ud.size() - declared) + " octets after the user data");
        ud = ud.first(declared);
    }

    std::size_t headerOctets = 0;
    if (hasHeader) {
        if (ud.empty() || 1u + ud[0] > ud.size()) {
            pdu.Notes.push_back("the user data header is longer than the user data");
            return;
        }
        headerOctets = 1 + ud[0];
        pdu.Header.assign(ud.begin() + 1, ud.begin() + static_cast<std::ptrdiff_t>(headerOctets));
        ReadHeader(pdu.Header, pdu);
    }

    if (septets) {
        // The text starts at the first septet boundary after the header.
        const std::size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        const std::size_t wanted = *udl > headerSeptets ? *udl - headerSeptets : 0;
        const std::vector<std::uint8_t> text = UnpackSeptets(ud, wanted, headerSeptets * 7);
        pdu.Text = DecodeGsm7(text);
        return;
    }
    const auto body = ud.subspan(headerOctets);
    if (compressed) {
        pdu.Notes.push_back("compressed text, which this reader does not expand; kept as hex");
        pdu.Text = BytesToHex(body);
    } else if (pdu.Coding == MessageCoding::Ucs2) {
        pdu.Text = DecodeUcs2Octets(body, pdu.Notes);
    } else {
        pdu.Notes.push_back("8-bit data; kept as hex");
        pdu.Text = BytesToHex(body);
    }
}

// Cleans a text for a person's file, keeping the extension table's form feed,
// which is a character of the message.
std::string CleanMessageText(std::string_view text) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t feed = text.find('\f', from);
        out += CleanText(text.substr(from, feed == std::string_view::npos ? feed : feed - from));
        if (feed == std::string_view::npos) return out;
        out.push_back('\f');
        from = feed + 1;
    }
}

}  // namespace

std::string DecodeGsm7(std::span<const std::uint8_t> septets) {
    std::string out;
    for (std::size_t i = 0; i < septets.size(); ++i) {
        const std::uint8_t code = septets[i] & 0x7F;
        if (code != 0x1B) {
            AppendUnit(out, kGsmDefault[code]);
            continue;
        }
        if (i + 1 == septets.size()) {
            out.push_back(' ');
            break;
        }
        const std::uint8_t next = septets[++i] & 0x7F;
        const char32_t extended = GsmExtension(next);
        if (extended)
            AppendUtf8(out, extended);
        else
            AppendUnit(out, next == 0x1B ? u' ' : kGsmDefault[next]);
    }
    return out;
}

std::vector<std::uint8_t> UnpackSeptets(std::span<const std::uint8_t> packed, std::size_t count, std::size_t skipBits) {
    std::vector<std::uint8_t> out;
    out.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t bit = skipBits + n * 7;
        const std::size_t at = bit / 8, shift = bit % 8;
        if (at >= packed.size()) break;
        unsigned value = packed[at] >> shift;
        if (shift > 1) {
            if (at + 1 >= packed.size()) break;
            value |= static_cast<unsigned>(packed[at + 1]) << (8 - shift);
        }
        out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    return out;
}

DecodedPdu DecodePdu(std::string_view hex, std::optional<int> tpduLength) {
    DecodedPdu pdu;
    std::string_view clean = hex;
    std::size_t good = 0;
    while (good < clean.size() && std::isxdigit(static_cast<unsigned char>(clean[good]))) ++good;
    if (good != clean.size()) {
        pdu.Notes.push_back("the PDU holds a character that is not hex at position " + std::to_string(good));
    }
    if (good % 2 != 0) {
        if (good == clean.size()) pdu.Notes.push_back("the PDU hex has an odd number of digits");
        --good;
    }
    const std::vector<std::uint8_t> bytes = HexToBytes(clean.substr(0, good)).value_or(std::vector<std::uint8_t>{});
    PduReader in(bytes, pdu.Notes);

    const auto scLength = in.Byte("service centre length");
    if (!scLength) return pdu;
    if (*scLength > 0) {
        const auto scType = in.Byte("service centre type");
        const auto scDigits = in.Take(*scLength - 1u, "service centre number");
        if (!scType || !scDigits) return pdu;
        if (IsInternational(*scType)) pdu.ServiceCentre = "+";
        pdu.ServiceCentre += SemiOctetDigits(*scDigits, scDigits->size() * 2);
    }
    if (tpduLength && static_cast<std::size_t>(*tpduLength) != in.Left()) {
        pdu.Notes.push_back("the listing gave " + std::to_string(*tpduLength) + " octets but the PDU holds " +
                            std::to_string(in.Left()));
    }

    const auto first = in.Byte("first octet");
    if (!first) return pdu;
    pdu.FirstOctet = *first;
    const int type = *first & 3;
    if (type != 0 && type != 1) {
        pdu.Notes.push_back(type == 2 ? "a status report, not a message; not decoded"
                                      : "a message of the reserved type 3; not decoded");
        return pdu;
    }
    pdu.Direction = type == 0 ? MessageDirection::Received : MessageDirection::Sent;
    if (type == 1) {
        const auto reference = in.Byte("message reference");
        if (!reference) return pdu;
        pdu.MessageReference = *reference;
    }
    const auto address = ReadAddress(in);
    if (!address) return pdu;
    pdu.Address = address->Text;
    pdu.AddressType = address->Type;
    const auto pid = in.Byte("protocol identifier");
    const auto dcs = in.Byte("data coding scheme");
    if (!pid || !dcs) return pdu;
    pdu.ProtocolId = *pid;
    pdu.DataCoding = *dcs;

    if (type == 0) {
        const auto stamp = in.Take(7, "time stamp");
        if (!stamp) return pdu;
        pdu.Time = ReadTimeStamp(*stamp, pdu.Notes, "time stamp");
    } else {
        switch ((*first >> 3) & 3) {
            case 0:
                pdu.Validity = ValidityFormat::None;
                break;
            case 2: {
                pdu.Validity = ValidityFormat::Relative;
                const auto vp = in.Byte("validity period");
                if (!vp) return pdu;
                pdu.ValidityMinutes = RelativeValidityMinutes(*vp);
                break;
            }
            case 1:
                pdu.Validity = ValidityFormat::Enhanced;  // read past, not kept
                if (!in.Take(7, "validity period")) return pdu;
                break;
            case 3: {
                pdu.Validity = ValidityFormat::Absolute;
                const auto vp = in.Take(7, "validity period");
                if (!vp) return pdu;
                pdu.ValidUntil = ReadTimeStamp(*vp, pdu.Notes, "validity period");
                break;
            }
        }
    }
    ReadUserData(in, pdu, (*first & 0x40) != 0);
    const std::string text = CleanMessageText(pdu.Text);
    if (text != pdu.Text) pdu.Notes.push_back("control characters in the text replaced");
    pdu.Text = text;
    return pdu;
}

}  // namespace korvane::phonedata

namespace korvane::phonedata {

Message MessageFromPdu(std::string memory, int index, int stat, std::optional<int> tpduLength,
                       std::string_view pduHex) {
    DecodedPdu pdu = DecodePdu(pduHex, tpduLength);
    Message m;
    m.Memory = std::move(memory);
    m.Index = index;
    if (stat >= 0 && stat <= 3) {
        m.State = static_cast<MessageState>(stat);
    } else {
        m.Notes.push_back("an unknown state " + std::to_string(stat));
    }
    m.Direction = pdu.Direction;
    m.Address = pdu.Address;
    m.AddressType = pdu.AddressType;
    m.ServiceCentre = pdu.ServiceCentre;
    m.Time = pdu.Time;
    m.Coding = pdu.Coding;
    m.ProtocolId = pdu.ProtocolId;
    m.DataCoding = pdu.DataCoding;
    m.Text = std::move(pdu.Text);
    m.RawPdu = CleanText(pduHex);
    if (pdu.Concat) {
        MessageParts parts;
        parts.Reference = pdu.Concat->Reference;
        parts.Total = pdu.Concat->Total;
        parts.Arrived = {pdu.Concat->Sequence};
        parts.Indexes = {index};
        for (int s = 1; s <= parts.Total; ++s)
            if (s != pdu.Concat->Sequence) parts.Missing.push_back(s);
        m.Parts = std::move(parts);
    }
    for (std::string& note : pdu.Notes) m.Notes.push_back(std::move(note));
    return m;
}

}  // namespace korvane::phonedata
