#pragma once
// The phone's own data as plain records: phonebook slots and the people they
// make, messages, datebook events, and the notes that say what was odd about
// any of them. Every text is UTF-8. What the phone sent and could not be read
// is kept raw beside the note that says so, so an export and a backup report
// can show it; nothing read is ever dropped without a note.
//
// Raw fields hold what the phone sent, byte for byte: they may carry control
// characters and must be escaped before they reach a terminal.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::phonedata {

// A wall-clock date and time on the phone. The phone keeps local times only;
// a zone, where one is known, travels beside it.
struct LocalDateTime {
    int Year = 2000;
    int Month = 1;   // 1 .. 12
    int Day = 1;     // 1 .. 31
    int Hour = 0;    // 0 .. 23
    int Minute = 0;  // 0 .. 59
    int Second = 0;  // 0 .. 59
    auto operator<=>(const LocalDateTime&) const = default;
};

// A local time with the offset from UTC the sender stated (a message's
// service-centre time stamp).
struct ZonedDateTime {
    LocalDateTime Local;
    int ZoneMinutes = 0;  // east of UTC positive, in steps of 15
    bool operator==(const ZonedDateTime&) const = default;
};

// Which part of the phone's data a note is about.
enum class DataArea { Phone, Contacts, Messages, Calendar };

// Something odd in what the phone sent: a field that did not decode, a line
// that did not parse, a value cut to fit, a part that never arrived.
struct DataNote {
    DataArea Area = DataArea::Phone;
    std::string Entry;  // which entry, in words ("ME 12", "IM 3", "event 4"); empty: the area as a whole
    std::string What;   // what was odd, one sentence for a person
    std::string Raw;    // the line or field as received, kept whole; empty when nothing raw applies
    bool operator==(const DataNote&) const = default;
};

// ---- Phonebook --------------------------------------------------------------

// Type of number, as the phonebook commands give it.
inline constexpr int kNumberNational = 129;
inline constexpr int kNumberInternational = 145;  // the number carries a leading '+'
inline constexpr int kNumberOther = 128;

// The kind of a slot in the phone's extended book (its value on the wire in
// brackets). A slot from the standard book, or a value the phone gave that is
// not one of these, is General with the value kept in RawKind.
enum class ContactKind {
    Work,          // 0
    Home,          // 1
    Main,          // 2
    Mobile,        // 3
    Fax,           // 4
    Pager,         // 5
    Email,         // 6: Number holds the address
    MailingList,   // 7: Number holds slot indexes, space-separated
    SecondMobile,  // 8
    SecondEmail,   // 9: Number holds the address
    General,       // 10, 11, anything else, or no kind at all
};

// The kind for a wire value, and back (General maps back to 10).
ContactKind ContactKindFromWire(int value);
int ContactKindToWire(ContactKind kind);
// True for the kinds whose Number is an e-mail address.
bool IsEmailKind(ContactKind kind);

// One phonebook slot: one number or address under one name.
struct ContactEntry {
    std::string Memory = "ME";  // "ME" the phone, "SM" the SIM
    int Index = 0;              // the slot; also its speed-dial number
    std::string Number;         // digits (with '+' for 145), an address, or a mailing list's indexes
    int NumberType = kNumberNational;
    std::string Name;
    ContactKind Kind = ContactKind::General;
    std::optional<int> RawKind;  // the kind value as sent; none from the standard book
    bool Primary = false;        // the contact's main number
    std::optional<int> Category;
    std::optional<std::string> CategoryName;  // when the phone's category list is known
    // Every field of the phone's line as received, in order, for the report
    // and for writing the entry back with the fields this program does not
    // know unchanged. Empty for an entry that did not come from the phone.
    std::vector<std::string> RawFields;
    std::vector<std::string> Notes;  // anything odd about this slot
    bool operator==(const ContactEntry&) const = default;
};

// One person as the phone shows them: the slots of one memory under the same
// name. A slot without a name is a person of its own.
struct Contact {
    std::string Name;
    std::string Memory = "ME";
    std::vector<ContactEntry> Entries;  // in slot order
    std::optional<int> Category;        // the first slot's that has one
    std::optional<std::string> CategoryName;
    bool operator==(const Contact&) const = default;
};

// Groups slots into people, in the order each person's first slot appears.
// Names compare exactly: slots whose names differ in case or spacing stay
// apart, as nothing says the phone joins them.
std::vector<Contact> GroupContacts(const std::vector<ContactEntry>& entries);

// The lengths the phone declares for its book (from the "=?" query of the
// book's read command); a field is cut to these, counted in the phone's
// characters (UTF-16 code units).
struct PhonebookLimits {
    int FirstIndex = 1;
    int LastIndex = 0;
    int NumberLength = 0;
    int NameLength = 0;
    std::optional<int> EmailLength;  // extended book only
    bool operator==(const PhonebookLimits&) const = default;
};

// ---- Messages ---------------------------------------------------------------

// The stat value of the message listing.
enum class MessageState {
    ReceivedUnread,  // 0
    ReceivedRead,    // 1
    StoredUnsent,    // 2
    StoredSent,      // 3
};

// Received: an SMS-DELIVER. Sent: an SMS-SUBMIT (sent or not, see State).
enum class MessageDirection { Received, Sent };

// The alphabet of the user data.
enum class MessageCoding { Gsm7, Data8, Ucs2 };

// What a long message was joined from.
struct MessageParts {
    int Reference = 0;         // the concatenation reference (8 or 16 bit)
    int Total = 0;             // the parts the sender said there are
    std::vector<int> Arrived;  // sequence numbers present, ascending
    std::vector<int> Missing;  // sequence numbers in 1 .. Total not present, ascending
    std::vector<int> Indexes;  // the slot of each arrived part, in the order of Arrived
    bool operator==(const MessageParts&) const = default;
};

struct Message {
    std::string Memory;  // the folder it was read from ("IM", "OM", "ME", ...)
    int Index = 0;       // its slot; a joined message: the slot of its first arrived part
    MessageState State = MessageState::ReceivedRead;
    MessageDirection Direction = MessageDirection::Received;
    std::string Address;                // the sender or recipient: digits (with '+') or an alphanumeric name
    int AddressType = kNumberNational;  // type of address octet (0x91 = 145, 0xD0 = alphanumeric, ...)
    std::string ServiceCentre;          // empty when the PDU names none
    std::optional<ZonedDateTime> Time;  // the service-centre time stamp; a stored SMS-SUBMIT has none
    MessageCoding Coding = MessageCoding::Gsm7;
    int ProtocolId = 0;
    int DataCoding = 0;                 // the DCS octet as sent
    std::string Text;                   // the decoded text; 8-bit data as upper-case hex
    std::optional<MessageParts> Parts;  // set for a message that carried a concatenation header
    std::string RawPdu;                 // the PDU hex as listed (a joined message: its first part's)
    std::vector<std::string> Notes;     // anything odd (a part missing, a length that lied, ...)
    bool operator==(const Message&) const = default;
};

// ---- Datebook ---------------------------------------------------------------

// The datebook's repeat values; every repeat runs forever with interval 1.
enum class RepeatKind {
    None,              // 0
    Daily,             // 1
    Weekly,            // 2
    MonthlyOnDate,     // 3
    MonthlyOnWeekday,  // 4: the nth weekday of the month, as the start date is
    Yearly,            // 5
};

struct CalendarEvent {
    int Index = 0;  // from 0, as the datebook counts
    std::string Title;
    bool Timed = true;    // false: an all-day event, Start's time means nothing
    LocalDateTime Start;  // seconds always 0
    int DurationMinutes = 0;
    std::optional<LocalDateTime> Alarm;  // none when the alarm flag is 0
    RepeatKind Repeat = RepeatKind::None;
    int RawRepeat = 0;  // the repeat value as sent (an unknown value is None with a note)
    // Occurrences the phone skips, as the exception lines number them; the
    // first occurrence (the start itself) is 0.
    std::vector<int> Skipped;
    std::vector<std::string> RawFields;  // the event line's fields as received
    std::vector<std::string> Notes;      // anything odd about this event
    bool operator==(const CalendarEvent&) const = default;
};

// ---- Notes for the report ----------------------------------------------------

// Every note the records carry, one DataNote each, naming the entry ("ME 12",
// "IM 3", "event 4") and keeping its raw form (the slot's or the event's
// fields joined by commas, the message's PDU).
std::vector<DataNote> NotesOf(const std::vector<ContactEntry>& entries);
std::vector<DataNote> NotesOf(const std::vector<Message>& messages);
std::vector<DataNote> NotesOf(const std::vector<CalendarEvent>& events);

}  // namespace korvane::phonedata
