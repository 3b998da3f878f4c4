// The message PDU decoder and the joining of long messages: the input is read
// as PDU hex as listed (any junk), and as the bytes of a PDU, so the fuzzer
// reaches deep into the TPDU without having to find hex first. Whatever comes
// in, the text that comes out is clean UTF-8 and every part is accounted for.
#include <string>

#include "FuzzInput.h"
#include "phonedata/codec/Pdu.h"
#include "phonedata/codec/Text.h"

using namespace korvane;
using namespace korvane::fuzz;
using namespace korvane::phonedata;

namespace {

void CheckClean(const std::string& text, const char* what) {
    bool valid = true;
    Utf8ToUtf16(text, &valid);
    Check(valid, what);
    for (unsigned char c : text) Check(c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f', what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string asBytes = BytesToHex(std::span(data, size));
    std::vector<Message> messages;
    for (const std::string* hex : {&input, &asBytes}) {
        const DecodedPdu pdu = DecodePdu(*hex, size > 0 ? std::optional<int>(data[0]) : std::nullopt);
        CheckClean(pdu.Text, "the text is not clean UTF-8");
        CheckClean(pdu.Address, "the address is not clean UTF-8");
        if (pdu.Concat) {
            Check(pdu.Concat->Sequence >= 1 && pdu.Concat->Sequence <= pdu.Concat->Total, "a part out of its range");
        }
        messages.push_back(
            MessageFromPdu("IM", static_cast<int>(messages.size()), size > 1 ? data[1] % 5 : 0, std::nullopt, *hex));
        CheckClean(messages.back().RawPdu, "the raw PDU is kept unclean");
    }
    // Twice each: the same parts again make a second message, never a lost one.
    messages.push_back(messages[0]);
    messages.push_back(messages[1]);
    std::size_t parts = 0;
    for (const Message& m : messages) parts += m.Parts ? m.Parts->Arrived.size() : 1;
    std::size_t joined = 0;
    for (const Message& m : JoinMessages(messages)) {
        joined += m.Parts ? m.Parts->Arrived.size() : 1;
        if (m.Parts) {
            Check(m.Parts->Arrived.size() + m.Parts->Missing.size() == static_cast<std::size_t>(m.Parts->Total),
                  "parts neither arrived nor missing");
            Check(m.Parts->Missing.empty() || (!m.Notes.empty() && m.Notes[0].find("missing") != std::string::npos),
                  "a missing part not said");
        }
    }
    Check(joined == parts, "a part lost or doubled in the joining");
    return 0;
}
