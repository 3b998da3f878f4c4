#pragma once
// Text as the phone's modem carries it: UTF-16 code units written as
// upper-case hex, four digits a unit ("Иван" is 041804320430043D), and the
// UTF-8 every record holds. Decoding never fails: what cannot be read is
// replaced, kept whole beside the text, and said in a note.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::phonedata {

// UTF-8 to UTF-16 units; an ill-formed sequence becomes U+FFFD and, when
// `valid` is given, clears it.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* valid = nullptr);
// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD and clears `valid`.
std::string Utf16ToUtf8(std::u16string_view utf16, bool* valid = nullptr);
// One code point as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// The text's length in the phone's characters (UTF-16 code units).
std::size_t PhoneLength(std::string_view utf8);
// The longest start of the text that fits `units` phone characters, never
// splitting a surrogate pair.
std::string CutToPhoneLength(std::string_view utf8, std::size_t units);

// Well-formed UTF-8 with every control character (C0, DEL, C1) but tab, line
// feed and carriage return replaced by U+FFFD: safe to write into a file a
// person reads. Ill-formed sequences become U+FFFD too.
std::string CleanText(std::string_view text);

// Text as the modem's UCS2 hex: upper-case, four digits a UTF-16 unit, a
// pair of units for a character beyond U+FFFF.
std::string EncodeUcs2Hex(std::string_view utf8);

struct DecodedText {
    std::string Text;  // UTF-8; U+FFFD where the field could not be read
    std::string Note;  // empty when the field decoded cleanly; else what was odd (the raw field is the caller's)
    bool ok() const { return Note.empty(); }
};

// Reads a UCS2 hex field. Odd input is read as far as it can be and said:
// digits that do not make a whole unit, characters that are not hex (a name
// the phone sent unquoted and unencoded is kept as it is, cleaned), a lone
// surrogate, and the phones' quirk of an 8-bit hex answer ending in 00 while
// UCS2 is selected (read as 8-bit).
DecodedText DecodeUcs2Hex(std::string_view hex);

// Hex digits of bytes, upper-case, and back (nullopt on an odd length or a
// character that is not a hex digit).
std::string BytesToHex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view hex);

}  // namespace korvane::phonedata
