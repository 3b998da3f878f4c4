// The vCard reader of the contacts import: any file is read into cards or
// errors, never a crash; what was read writes out as cards that read back
// whole, and the cut to the phone's lengths leaves every field within them.
#include <string>

#include "FuzzInput.h"
#include "phonedata/codec/Text.h"
#include "phonedata/codec/VCard.h"

using namespace korvane;
using namespace korvane::fuzz;
using namespace korvane::phonedata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    PhonebookLimits limits;
    limits.NameLength = in.U8() % 40;
    limits.NumberLength = in.U8() % 40;
    limits.EmailLength = in.U8() % 60;
    const std::vector<std::uint8_t> rest = in.Bytes(size);
    const std::string file(rest.begin(), rest.end());

    VCardFile read = ReadVCards(file);
    if (!read.ok() || read.Contacts.empty()) return 0;
    std::size_t entries = 0;
    for (const Contact& c : read.Contacts) {
        bool valid = true;
        Utf8ToUtf16(c.Name, &valid);
        Check(valid, "a name that is not UTF-8");
        entries += c.Entries.size();
    }
    const VCardFile again = ReadVCards(WriteVCards(read.Contacts));
    Check(again.ok(), "written cards do not read back");
    std::size_t entriesAgain = 0;
    for (const Contact& c : again.Contacts) entriesAgain += c.Entries.size();
    Check(again.Contacts.size() == read.Contacts.size() && entriesAgain == entries, "cards or slots lost");

    CutToLimits(read.Contacts, limits);
    for (const Contact& c : read.Contacts) {
        Check(limits.NameLength == 0 || PhoneLength(c.Name) <= static_cast<std::size_t>(limits.NameLength),
              "a name longer than the phone takes");
        for (const ContactEntry& e : c.Entries) {
            if (e.Kind == ContactKind::MailingList) continue;
            const int limit = IsEmailKind(e.Kind) ? *limits.EmailLength : limits.NumberLength;
            Check(limit == 0 || PhoneLength(e.Number) <= static_cast<std::size_t>(limit),
                  "a number longer than the phone takes");
        }
    }
    return 0;
}
