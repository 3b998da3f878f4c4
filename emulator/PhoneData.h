#pragma once
// The emulated phone's own data behind its modem: the phonebooks of the phone
// memory and the SIM, the messages of its folders and the datebook. It is read
// from a small UTF-8 text file in the phone's folder (phone-data.txt), one
// record a line:
//
//   phone imei=351234567890123 battery=80 charging=0 signal=20
//   contact ME 1 name="Иван Петров" kind=mobile number="+79161234567" primary
//   message IM 1 read from="+79161234567" time="2006-02-25 10:30:00 +03:00" text="..."
//   event 0 title="..." start="2006-02-25 10:00" duration=30 alarm="2006-02-25 09:30" repeat=weekly
//
// Words are separated by blanks; a value in double quotes may hold blanks,
// `\"` and `\\`; `#` starts a comment line. The file's own text (phone-data.txt
// beside this header) says what each field means. A file that does not hold
// to it is refused with its name and the line.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::emu {

inline constexpr const char* kPhoneDataFileName = "phone-data.txt";

// Entry kinds of the extended phonebook, as +MPBR numbers them.
enum class EntryKind : int {
    Work = 0,
    Home = 1,
    Main = 2,
    Mobile = 3,
    Fax = 4,
    Pager = 5,
    Email = 6,
    MailingList = 7,
    Mobile2 = 8,
    Email2 = 9,
};

struct PhonebookEntry {
    std::string Number;  // digits (with + * # p w), an e-mail address, or slot indexes for a mailing list
    int Type = 129;      // type of address: 129 national, 145 international, 128 other
    std::string Name;    // UTF-8
    EntryKind Kind = EntryKind::Main;
    bool Primary = false;
    int Category = 0;
    // A faulty phone: the name field exactly as the phone sends it (quotes
    // and all) in place of the name in the character set.
    std::optional<std::string> RawNameField;
};

// One memory of the phonebook: slots from 1 to Size and the lengths it declares.
struct Phonebook {
    int Size = 0;
    int NumberLength = 0;
    int NameLength = 0;
    int EmailLength = 0;   // the extended book only
    bool Extended = true;  // the phone memory has the extended book (+MPBR, +MPBW); the SIM never
    std::map<int, PhonebookEntry> Slots;
    // The first slot without an entry, or none when the book is full.
    std::optional<int> FirstFree() const;
};

enum class MessageStat : int { ReceivedUnread = 0, ReceivedRead = 1, StoredUnsent = 2, StoredSent = 3 };
enum class MessageCoding { Gsm7, Data8, Ucs2 };

struct LocalTime {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    int ZoneQuarters = 0;  // the time zone in quarter hours east of UTC
};

// One message as its user sees it; a long one is split into parts when the
// phone is made (ConcatBits 8 or 16: the header kind, with its reference).
struct SmsMessage {
    MessageStat Stat = MessageStat::ReceivedRead;
    std::string Address;  // originator (received) or destination (stored); digits with an optional +, or a name
    std::string ServiceCentre;
    std::optional<LocalTime> Time;  // received messages only
    std::optional<int> Validity;    // relative validity period octet of a stored message
    MessageCoding Coding = MessageCoding::Gsm7;
    std::string Text;                // UTF-8 (7-bit, UCS2)
    std::vector<std::uint8_t> Data;  // 8-bit data
    int ConcatBits = 0;              // 0: a single message
    int Reference = 0;
    int MessageReference = 0;  // TP-MR of a stored message
};

// One stored message of a memory: a PDU and its state.
struct StoredMessage {
    MessageStat Stat = MessageStat::ReceivedRead;
    std::vector<std::uint8_t> Pdu;  // with the SMSC part
    std::size_t TpduLength = 0;     // octets after the SMSC part
};

struct MessageMemory {
    int Size = 0;
    std::map<int, StoredMessage> Slots;
};

enum class Repeat : int { None = 0, Daily = 1, Weekly = 2, MonthlyByDate = 3, MonthlyByWeekday = 4, Yearly = 5 };

struct Date {
    int Year = 2000, Month = 1, Day = 1;
};

struct DatebookEvent {
    std::string Title;  // UTF-8
    bool Timed = true;
    Date StartDate;
    int StartHour = 0, StartMinute = 0;
    int DurationMinutes = 0;
    std::optional<Date> AlarmDate;
    int AlarmHour = 0, AlarmMinute = 0;
    Repeat Repeats = Repeat::None;
    std::vector<int> Skipped;  // occurrences skipped, counted from 0 (the start itself)
};

struct Datebook {
    int Size = 500;
    int TitleLength = 64;
    int ExceptionsPerEvent = 8;
    std::map<int, DatebookEvent> Events;  // indexes from 0
};

struct PhoneIdentity {
    std::string Imei = "351234567890123";
    int BatteryPercent = 80;
    bool Charging = false;
    int SignalRssi = 20;  // 0..31, 99 unknown
};

// A message of the data file as it was written there, with the slots its
// parts took: what a client must read back from the PDUs.
struct SourceMessage {
    std::string Memory;
    int FirstSlot = 0;
    int Parts = 1;
    SmsMessage Message;
    std::vector<int> MissingParts;  // parts (from 1) the phone does not hold
    bool Raw = false;               // given as a PDU (pdu=), Message holds its state alone
};

// Ways a real modem tries a client's patience.
struct ModemFaults {
    // A phonebook write (+CPBW, +MPBW) is answered this long after it came,
    // and nothing the modem sends after it comes sooner.
    std::uint32_t WriteDelayMs = 0;
    // The Nth command line (from 1, since the data was set) is never answered.
    std::optional<int> StallAt;
};

struct PhoneData {
    PhoneIdentity Identity;
    ModemFaults Faults;
    Phonebook PhoneMemory{500, 32, 24, 48, true, {}};
    Phonebook Sim{250, 40, 18, 0, false, {}};
    // Message memories by name, in the order the phone lists them.
    std::vector<std::pair<std::string, MessageMemory>> Messages;
    std::vector<SourceMessage> Sources;
    Datebook Calendar;

    MessageMemory* FindMemory(const std::string& name);
};

// A data file that does not hold to the format: "FILE:LINE: what is wrong".
class PhoneDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the data from the text; `fileName` names it in errors.
PhoneData ParsePhoneData(const std::string& text, const std::string& fileName);
// Reads the file (a UTF-8 path); throws PhoneDataError for one that cannot
// be read or parsed.
PhoneData LoadPhoneDataFile(const std::string& path);
// The data of the phone whose folder this is: its phone-data.txt, or the
// default data when it has none.
PhoneData LoadPhoneDataFromFolder(const std::string& folder);
// The data the emulated phone holds when its folder has no data file, and its text.
const std::string& DefaultPhoneDataText();
PhoneData DefaultPhoneData();

// The day of the nth occurrence (from 0) of a repeating event, or none for
// an event that does not repeat past its start.
std::optional<Date> Occurrence(const DatebookEvent& event, int nth);

}  // namespace korvane::emu
