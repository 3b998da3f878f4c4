#pragma once
// Short-message PDUs as the modem lists them in PDU mode: the service-centre
// part, then an SMS-DELIVER (received) or SMS-SUBMIT (sent or to send) TPDU.
// The decoder never fails: a field that is missing, too short or out of range
// is said in a note and the rest is read as far as it goes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

// The GSM 7-bit default alphabet with its extension table (after 0x1B):
// septets, one a byte, to UTF-8. A code the extension table does not hold
// reads as the default table's character, as receivers show it; a 0x1B at
// the end reads as a space.
std::string DecodeGsm7(std::span<const std::uint8_t> septets);
// Unpacks `count` septets from packed user data, starting `skipBits` bits in
// (the fill bits after a user data header). Fewer come back when the data
// ends first.
std::vector<std::uint8_t> UnpackSeptets(std::span<const std::uint8_t> packed, std::size_t count,
                                        std::size_t skipBits = 0);

// A concatenation header: this PDU is one part of a long message.
struct Concatenation {
    int Reference = 0;
    int Total = 0;
    int Sequence = 0;
    bool SixteenBit = false;  // IEI 0x08 rather than 0x00
    bool operator==(const Concatenation&) const = default;
};

// TP-VPF of an SMS-SUBMIT.
enum class ValidityFormat { None, Relative, Enhanced, Absolute };

struct DecodedPdu {
    std::string ServiceCentre;  // with '+' when international; empty for none
    int FirstOctet = 0;
    MessageDirection Direction = MessageDirection::Received;  // DELIVER received, SUBMIT sent
    int MessageReference = 0;                                 // SUBMIT only
    std::string Address;                                      // originator or destination
    int AddressType = kNumberNational;
    int ProtocolId = 0;
    int DataCoding = 0;
    MessageCoding Coding = MessageCoding::Gsm7;
    std::optional<ZonedDateTime> Time;  // DELIVER's service-centre time stamp
    ValidityFormat Validity = ValidityFormat::None;
    std::optional<int> ValidityMinutes;       // relative validity period
    std::optional<ZonedDateTime> ValidUntil;  // absolute validity period
    std::vector<std::uint8_t> Header;         // the user data header without its length octet
    std::optional<Concatenation> Concat;
    std::string Text;                // 8-bit data and compressed text as upper-case hex
    std::vector<std::string> Notes;  // what was odd; empty for a clean PDU
};

// Decodes a PDU from its hex. `tpduLength`, the length the listing gave,
// counts the octets after the service-centre part; a mismatch is noted.
DecodedPdu DecodePdu(std::string_view hex, std::optional<int> tpduLength = std::nullopt);

// A message record from one listing entry: its folder, slot, stat value, the
// length the listing gave and the PDU hex. A part of a long message comes
// back with Parts holding that one part; JoinMessages puts them together.
Message MessageFromPdu(std::string memory, int index, int stat, std::optional<int> tpduLength, std::string_view pduHex);

// Joins the parts of long messages: parts with the same direction, address,
// reference and total are one message, ordered by sequence, its text the
// parts' texts in order with a marked gap where a part is missing (and a
// note saying which). A part whose sequence an earlier group already holds
// begins another message (references repeat). Messages without parts pass
// through; the result keeps the order of each message's first part.
std::vector<Message> JoinMessages(std::vector<Message> messages);

// The mark a joined text carries in place of a part that is missing.
std::string MissingPartMark(int sequence, int total);

}  // namespace korvane::phonedata
