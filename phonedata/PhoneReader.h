#pragma once
// The phone's own data read over an AT session: identity, phonebook,
// messages and datebook, each in ranges (a command costs tens of
// milliseconds on a real phone, so never a slot per command). Reads only:
// no message is deleted, sent or written. What did not parse is a note with
// the raw line kept, never a dropped entry.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "phonedata/AtSession.h"
#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

// Slots read per phonebook or datebook command.
inline constexpr int kRangeSlots = 250;

struct PhoneIdentity {
    std::string Maker;
    std::string Model;  // "V3", after MODEL= where the phone gives it so
    std::string Firmware;
    std::string Imei;  // without its "IMEI" prefix
};

// One message as the listing gave it, before its PDU is decoded.
struct ListedMessage {
    std::string Memory;
    int Index = 0;
    int Stat = 0;
    std::string Alpha;
    int Length = 0;   // the TPDU octets the phone declared
    std::string Pdu;  // hex, as listed
};

// What a part of the read gave, or why it failed.
template <typename T>
struct DataRead {
    std::vector<T> Items;
    std::vector<DataNote> Notes;
    bool Ok = false;
    std::string Error;  // why it failed, when it did
};

class PhoneReader {
public:
    explicit PhoneReader(AtSession& session) : FAt(session) {}
    AtSession& Session() { return FAt; }

    // Told after each command of a long read: what, done so far, of how many
    // (0: not known).
    std::function<void(const std::string& what, int done, int total)> Progress;

    std::optional<PhoneIdentity> ReadIdentity(std::vector<DataNote>& notes, std::string& why);
    // Every entry of every phonebook memory among ME and SM the phone lists
    // (the phone memory through the extended book where it has one).
    DataRead<ContactEntry> ReadContacts();
    // Every message of every memory AT+CPMS=? lists, in PDU mode, each once.
    DataRead<ListedMessage> ListMessages();
    // Every datebook event; the datebook is locked while it is read and
    // unlocked after, also after a failure.
    DataRead<CalendarEvent> ReadCalendar();

    // Every used slot of one memory, its limits and whether the extended
    // book served it.
    DataRead<ContactEntry> ReadMemory(const std::string& memory, bool& extended, PhonebookLimits& limits);
    // The declared lengths of a memory's book ("ME" through the extended
    // book when the phone has one); nullopt with why when it gives none.
    std::optional<PhonebookLimits> Limits(const std::string& memory, bool& extended, std::string& why);
    // The phonebook memories the phone lists.
    std::optional<std::vector<std::string>> PhonebookMemories(std::string& why);

private:
    bool Select(const std::string& memory, std::string& why);
    void ReadSlots(const std::string& memory, bool extended, const PhonebookLimits& limits,
                   DataRead<ContactEntry>& result);

    AtSession& FAt;
};

// Decodes one +CPBR or +MPBR line into an entry; nullopt (with a note that
// keeps the line) when it does not parse.
std::optional<ContactEntry> ParseContactLine(const std::string& line, const std::string& memory, bool extended,
                                             std::vector<DataNote>& notes);
// Decodes one +MDBR line; nullopt with a note when it does not parse.
std::optional<CalendarEvent> ParseEventLine(const std::string& line, std::vector<DataNote>& notes);

}  // namespace korvane::phonedata
