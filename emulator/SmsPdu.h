#pragma once
// The emulated phone's own message encoder (TS 23.040, TS 23.038): a message
// of its data file becomes the PDUs a phone keeps, one for each part of a
// long message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/PhoneData.h"

namespace korvane::emu {

// A text or field the encoder cannot put into a PDU (a character outside the
// 7-bit alphabet, a text too long for one message, a bad address).
class PduError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EncodedPart {
    std::vector<std::uint8_t> Pdu;  // SMSC part and TPDU
    std::size_t TpduLength = 0;
};

// The parts of a message, in order; one for a message without concatenation.
std::vector<EncodedPart> EncodeMessage(const SmsMessage& message);

// UTF-8 to Unicode code points; false for malformed UTF-8.
bool DecodeUtf8(const std::string& utf8, std::vector<char32_t>& out);
std::string EncodeUtf8(const std::vector<char32_t>& codes);

// The GSM 7-bit default alphabet: the septets of a character (two for one of
// the extension table after 0x1B), or none for a character outside it.
std::optional<std::vector<std::uint8_t>> GsmSeptets(char32_t c);

}  // namespace korvane::emu
