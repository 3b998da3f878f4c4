// The data file: words and key=value fields, one record a line, checked as
// the phone would hold them (slots inside the book, names within its lengths,
// texts a PDU can carry).
#include "emulator/PhoneData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "emulator/SmsPdu.h"

namespace korvane::emu {

namespace {

#include "emulator/DefaultPhoneData.inc"

struct Field {
    std::string Key;  // empty for a bare word
    std::string Value;
    bool Quoted = false;
};

// Thrown inside a line; the caller adds the file name and line number.
struct LineError {
    std::string What;
};

[[noreturn]] void Fail(const std::string& what) {
    throw LineError{what};
}

std::vector<Field> SplitLine(const std::string& line) {
    std::vector<Field> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Field field;
        std::string word;
        bool inValue = false;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            const char c = line[i];
            if (c == '=' && !inValue) {
                field.Key = word;
                word.clear();
                inValue = true;
                ++i;
                continue;
            }
            if (c == '"') {
                if (!word.empty()) Fail("a quote inside a word");
                field.Quoted = true;
                ++i;
                for (;;) {
                    if (i >= line.size()) Fail("a quoted value without its closing quote");
                    char q = line[i++];
                    if (q == '"') break;
                    if (q == '\\') {
                        if (i >= line.size()) Fail("a backslash at the end of the line");
                        q = line[i++];
                        if (q == 'n')
                            q = '\n';
                        else if (q != '"' && q != '\\')
                            Fail(std::string("an unknown escape \\") + q);
                    }
                    word += q;
                }
                if (i < line.size() && line[i] != ' ' && line[i] != '\t') Fail("text right after a closing quote");
                break;
            }
            word += c;
            ++i;
        }
        if (inValue && field.Key.empty()) Fail("a value without a name");
        field.Value = word;
        fields.push_back(field);
    }
    return fields;
}

// The fields of one record: positional words first, then named fields and flags.
class Record {
public:
    explicit Record(const std::vector<Field>& fields) : FFields(fields.begin(), fields.end()) {}

    const std::string& Word(std::size_t i, const char* what) {
        std::size_t n = 0;
        for (auto& f : FFields) {
            if (!f.Key.empty() || f.Quoted) continue;
            if (n++ == i) {
                f.Used = true;
                return f.Value;
            }
        }
        Fail(std::string("no ") + what);
    }
    std::optional<std::string> Named(const std::string& key) {
        std::optional<std::string> value;
        for (auto& f : FFields) {
            if (f.Key != key) continue;
            if (value) Fail(key + " is given twice");
            f.Used = true;
            value = f.Value;
        }
        return value;
    }
    std::vector<std::string> All(const std::string& key) {
        std::vector<std::string> values;
        for (auto& f : FFields)
            if (f.Key == key) f.Used = true, values.push_back(f.Value);
        return values;
    }
    std::string Required(const std::string& key) {
        auto value = Named(key);
        if (!value) Fail("no " + key + "=");
        return *value;
    }
    bool Flag(const std::string& word) {
        for (auto& f : FFields)
            if (f.Key.empty() && !f.Quoted && f.Value == word) return f.Used = true;
        return false;
    }
    // Every field must have been taken: a misspelt one is an error, not ignored.
    void CheckAllUsed() const {
        for (const auto& f : FFields)
            if (!f.Used) Fail("unknown field " + (f.Key.empty() ? f.Value : f.Key + "="));
    }

private:
    struct UsedField : Field {
        UsedField(const Field& f) : Field(f) {}  // NOLINT: a record takes plain fields
        bool Used = false;
    };
    std::vector<UsedField> FFields;
};

int Number(const std::string& text, const std::string& what, int low, int high) {
    if (text.empty() || text.size() > 9) Fail(what + " is not a number: " + text);
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') Fail(what + " is not a number: " + text);
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        Fail(what + " " + text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Digits at fixed places: "2006-02-25".
Date ParseDate(const std::string& text, const std::string& what) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') Fail(what + " is not YYYY-MM-DD: " + text);
    Date d;
    d.Year = Number(text.substr(0, 4), what, 1980, 2099);
    d.Month = Number(text.substr(5, 2), what, 1, 12);
    d.Day = Number(text.substr(8, 2), what, 1, DaysInMonth(d.Year, d.Month));
    return d;
}

// "2006-02-25 10:30"
std::pair<Date, std::pair<int, int>> ParseDateTime(const std::string& text, const std::string& what) {
    if (text.size() != 16 || text[10] != ' ' || text[13] != ':') Fail(what + " is not \"YYYY-MM-DD hh:mm\": " + text);
    const Date d = ParseDate(text.substr(0, 10), what);
    return {d, {Number(text.substr(11, 2), what, 0, 23), Number(text.substr(14, 2), what, 0, 59)}};
}

// "2006-02-25 10:30:00 +03:00"
LocalTime ParseTimeStamp(const std::string& text) {
    if (text.size() != 26 || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != ' ' ||
        (text[20] != '+' && text[20] != '-') || text[23] != ':')
        Fail("time is not \"YYYY-MM-DD hh:mm:ss +hh:mm\": " + text);
    LocalTime t;
    const Date d = ParseDate(text.substr(0, 10), "time");
    t.Year = d.Year, t.Month = d.Month, t.Day = d.Day;
    t.Hour = Number(text.substr(11, 2), "time", 0, 23);
    t.Minute = Number(text.substr(14, 2), "time", 0, 59);
    t.Second = Number(text.substr(17, 2), "time", 0, 59);
    const int hours = Number(text.substr(21, 2), "time zone", 0, 19);
    const int minutes = Number(text.substr(24, 2), "time zone", 0, 59);
    if (minutes % 15 != 0) Fail("the time zone is not in quarter hours: " + text);
    t.ZoneQuarters = (hours * 60 + minutes) / 15 * (text[20] == '-' ? -1 : 1);
    if (t.ZoneQuarters > 79 || t.ZoneQuarters < -79) Fail("the time zone is out of range: " + text);
    return t;
}

std::size_t CharacterCount(const std::string& utf8, const std::string& what) {
    std::vector<char32_t> codes;
    if (!DecodeUtf8(utf8, codes)) Fail(what + " is not UTF-8");
    std::size_t units = 0;
    for (const char32_t c : codes) {
        if (c < 0x20) Fail(what + " holds a control character");
        units += c < 0x10000 ? 1 : 2;
    }
    return units;
}

EntryKind ParseKind(const std::string& text) {
    static const std::pair<const char*, EntryKind> kKinds[] = {
        {"work", EntryKind::Work},     {"home", EntryKind::Home},        {"main", EntryKind::Main},
        {"mobile", EntryKind::Mobile}, {"fax", EntryKind::Fax},          {"pager", EntryKind::Pager},
        {"email", EntryKind::Email},   {"list", EntryKind::MailingList}, {"mobile2", EntryKind::Mobile2},
        {"email2", EntryKind::Email2},
    };
    for (const auto& [name, kind] : kKinds)
        if (text == name) return kind;
    Fail("unknown kind " + text);
}

bool IsAddressKind(EntryKind kind) {
    return kind == EntryKind::Email || kind == EntryKind::Email2;
}

void CheckDialString(const std::string& number) {
    if (number.empty()) Fail("an empty number");
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        const bool ok = (c >= '0' && c <= '9') || c == '*' || c == '#' || c == 'p' || c == 'w' || (c == '+' && i == 0);
        if (!ok) Fail("the number " + number + " holds a character a phone cannot dial");
    }
}

std::vector<std::uint8_t> ParseHex(const std::string& hex, const std::string& what) {
    if (hex.size() % 2) Fail(what + " is hex, two digits an octet");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) Fail(what + " is not hex: " + hex);
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    }
    return bytes;
}

class Parser {
public:
    explicit Parser(std::string fileName) : FFileName(std::move(fileName)) {}

    PhoneData Parse(const std::string& text) {
        // A byte order mark, as some editors write at the start of a UTF-8 file.
        std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            FLine = ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            try {
                ParseLine(line);
            } catch (const LineError& e) {
                throw PhoneDataError(FFileName + ":" + std::to_string(number) + ": " + e.What);
            } catch (const PduError& e) {
                throw PhoneDataError(FFileName + ":" + std::to_string(number) + ": " + e.what());
            }
        }
        CheckLists();
        return std::move(FData);
    }

private:
    void ParseLine(const std::string& line) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') return;
        Record record(SplitLine(line));
        const std::string& what = record.Word(0, "record");
        if (what == "phone")
            Phone(record);
        else if (what == "book")
            Book(record);
        else if (what == "contact")
            Contact(record);
        else if (what == "memory")
            Memory(record);
        else if (what == "message")
            MessageLine(record);
        else if (what == "datebook")
            DatebookLine(record);
        else if (what == "event")
            Event(record);
        else
            Fail("unknown record " + what);
        record.CheckAllUsed();
    }

    void Phone(Record& r) {
        auto& id = FData.Identity;
        if (auto v = r.Named("imei")) {
            if (v->size() != 15) Fail("an IMEI has 15 digits");
            Number(v->substr(0, 8), "imei", 0, 99999999);
            Number(v->substr(8), "imei", 0, 9999999);
            id.Imei = *v;
        }
        if (auto v = r.Named("battery")) id.BatteryPercent = Number(*v, "battery", 0, 100);
        if (auto v = r.Named("charging")) id.Charging = Number(*v, "charging", 0, 1) == 1;
        if (auto v = r.Named("write-delay"))
            FData.Faults.WriteDelayMs = static_cast<std::uint32_t>(Number(*v, "write-delay", 0, 60000));
        if (auto v = r.Named("stall-at")) FData.Faults.StallAt = Number(*v, "stall-at", 1, 999999);
        if (auto v = r.Named("signal")) {
            id.SignalRssi = Number(*v, "signal", 0, 99);
            if (id.SignalRssi > 31 && id.SignalRssi != 99) Fail("signal is 0..31, or 99 for unknown");
        }
    }

    Phonebook& BookNamed(const std::string& name) {
        if (name == "ME") return FData.PhoneMemory;
        if (name == "SM") return FData.Sim;
        Fail("no phonebook " + name + " (ME or SM)");
    }

    void Book(Record& r) {
        Phonebook& book = BookNamed(r.Word(1, "phonebook"));
        if (!book.Slots.empty()) Fail("a book's sizes come before its contacts");
        if (auto v = r.Named("size")) book.Size = Number(*v, "size", 1, 9999);
        if (auto v = r.Named("number")) book.NumberLength = Number(*v, "number length", 1, 80);
        if (auto v = r.Named("name")) book.NameLength = Number(*v, "name length", 1, 80);
        if (auto v = r.Named("email")) book.EmailLength = Number(*v, "e-mail length", 1, 128);
        if (auto v = r.Named("extended")) {
            book.Extended = Number(*v, "extended", 0, 1) == 1;
            if (book.Extended && &book == &FData.Sim) Fail("the SIM has no extended book");
        }
    }

    void Contact(Record& r) {
        const std::string& memory = r.Word(1, "phonebook");
        Phonebook& book = BookNamed(memory);
        const int slot = Number(r.Word(2, "slot"), "slot", 1, book.Size);
        if (book.Slots.count(slot)) Fail("slot " + std::to_string(slot) + " of " + memory + " is taken");
        PhonebookEntry entry;
        entry.Name = r.Required("name");
        if (CharacterCount(entry.Name, "the name") > static_cast<std::size_t>(book.NameLength))
            Fail("the name is longer than " + std::to_string(book.NameLength) + " characters");
        entry.Number = r.Required("number");
        if (auto v = r.Named("kind")) entry.Kind = ParseKind(*v);
        if (memory == "SM" && (IsAddressKind(entry.Kind) || entry.Kind == EntryKind::MailingList))
            Fail("the SIM holds numbers only");
        if (!book.Extended && entry.Kind != EntryKind::Main)
            Fail("a book without the extended book holds numbers of no kind");
        entry.Primary = r.Flag("primary");
        if (auto v = r.Named("category")) entry.Category = Number(*v, "category", 0, 255);
        if (IsAddressKind(entry.Kind)) {
            if (entry.Number.find('@') == std::string::npos) Fail("an e-mail address without @");
            if (entry.Number.size() > static_cast<std::size_t>(book.EmailLength))
                Fail("the address is longer than " + std::to_string(book.EmailLength) + " characters");
            CharacterCount(entry.Number, "the address");
            entry.Type = 128;
        } else if (entry.Kind == EntryKind::MailingList) {
            std::istringstream members(entry.Number);
            std::string member;
            int count = 0;
            while (members >> member) ++count, Number(member, "a list member", 1, book.Size);
            if (count == 0) Fail("a mailing list without members");
            if (entry.Number.size() > static_cast<std::size_t>(book.NumberLength))
                Fail("the list is longer than " + std::to_string(book.NumberLength) + " characters");
            entry.Type = 128;
            FLists.emplace_back(slot, FLine);
        } else {
            CheckDialString(entry.Number);
            if (entry.Number.size() > static_cast<std::size_t>(book.NumberLength))
                Fail("the number is longer than " + std::to_string(book.NumberLength) + " digits");
            entry.Type = entry.Number[0] == '+' ? 145 : 129;
        }
        if (auto v = r.Named("type")) entry.Type = Number(*v, "type", 128, 255);
        if (auto v = r.Named("rawname")) entry.RawNameField = *v;
        book.Slots[slot] = entry;
    }

    // A mailing list names slots of phone memory that hold numbers.
    void CheckLists() {
        for (const auto& [slot, line] : FLists) {
            std::istringstream members(FData.PhoneMemory.Slots[slot].Number);
            int member = 0;
            while (members >> member) {
                const auto it = FData.PhoneMemory.Slots.find(member);
                if (it == FData.PhoneMemory.Slots.end() || it->second.Kind == EntryKind::MailingList)
                    throw PhoneDataError(FFileName + ":" + std::to_string(line) + ": the mailing list names slot " +
                                         std::to_string(member) + ", which holds no number or address");
            }
        }
    }

    void Memory(Record& r) {
        const std::string& name = r.Word(1, "memory");
        if (name.size() != 2 || name[0] < 'A' || name[0] > 'Z' || name[1] < 'A' || name[1] > 'Z')
            Fail("a memory is named by two capital letters");
        if (FData.FindMemory(name)) Fail("memory " + name + " is given twice");
        MessageMemory memory;
        memory.Size = Number(r.Required("size"), "size", 1, 999);
        FData.Messages.emplace_back(name, memory);
    }

    void MessageLine(Record& r) {
        const std::string& name = r.Word(1, "memory");
        MessageMemory* memory = FData.FindMemory(name);
        if (!memory) Fail("memory " + name + " is not declared (a memory line comes first)");
        const int slot = Number(r.Word(2, "slot"), "slot", 1, memory->Size);
        SmsMessage m;
        const std::string& stat = r.Word(3, "state (unread, read, unsent, sent)");
        if (stat == "unread")
            m.Stat = MessageStat::ReceivedUnread;
        else if (stat == "read")
            m.Stat = MessageStat::ReceivedRead;
        else if (stat == "unsent")
            m.Stat = MessageStat::StoredUnsent;
        else if (stat == "sent")
            m.Stat = MessageStat::StoredSent;
        else
            Fail("unknown state " + stat);
        // A faulty phone: the length its list gives, a PDU as it is.
        std::optional<int> length;
        if (auto v = r.Named("length")) length = Number(*v, "length", 0, 255);
        if (auto raw = r.Named("pdu")) {
            if (memory->Slots.count(slot)) Fail("slot " + std::to_string(slot) + " of " + name + " is taken");
            StoredMessage stored{m.Stat, ParseHex(*raw, "pdu"), 0};
            if (stored.Pdu.empty()) Fail("an empty pdu");
            stored.TpduLength = length
                                    ? static_cast<std::size_t>(*length)
                                    : stored.Pdu.size() - std::min<std::size_t>(stored.Pdu.size(), 1 + stored.Pdu[0]);
            memory->Slots[slot] = stored;
            FData.Sources.push_back(SourceMessage{name, slot, 1, m, {}, true});
            return;
        }
        const bool received = m.Stat == MessageStat::ReceivedUnread || m.Stat == MessageStat::ReceivedRead;
        m.Address = r.Required(received ? "from" : "to");
        if (auto v = r.Named("centre")) m.ServiceCentre = *v;
        if (received) m.Time = ParseTimeStamp(r.Required("time"));
        if (!received) {
            if (auto v = r.Named("validity")) m.Validity = Number(*v, "validity", 0, 255);
            if (auto v = r.Named("mr")) m.MessageReference = Number(*v, "mr", 0, 255);
        }
        const std::string coding = r.Named("coding").value_or("7bit");
        if (coding == "7bit")
            m.Coding = MessageCoding::Gsm7;
        else if (coding == "ucs2")
            m.Coding = MessageCoding::Ucs2;
        else if (coding == "8bit")
            m.Coding = MessageCoding::Data8;
        else
            Fail("unknown coding " + coding + " (7bit, 8bit, ucs2)");
        if (m.Coding == MessageCoding::Data8) {
            m.Data = ParseHex(r.Required("data"), "data");
        } else {
            m.Text = r.Required("text");
        }
        if (auto v = r.Named("concat")) {
            m.ConcatBits = Number(*v, "concat", 8, 16);
            if (m.ConcatBits != 8 && m.ConcatBits != 16) Fail("concat is 8 or 16 (the reference's bits)");
            m.Reference = Number(r.Required("ref"), "ref", 0, m.ConcatBits == 8 ? 255 : 65535);
        }
        const auto parts = EncodeMessage(m);
        // A part the phone lost: the others stay in their slots.
        std::vector<int> missing;
        for (const auto& v : r.All("drop")) {
            if (!m.ConcatBits) Fail("only a long message loses a part");
            missing.push_back(Number(v, "drop", 1, static_cast<int>(parts.size())));
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const int at = slot + static_cast<int>(i);
            if (std::find(missing.begin(), missing.end(), static_cast<int>(i) + 1) != missing.end()) continue;
            if (at > memory->Size) Fail("the parts run past the end of " + name);
            if (memory->Slots.count(at))
                Fail("slot " + std::to_string(at) + " of " + name + " is taken" +
                     (i ? " (the message has " + std::to_string(parts.size()) + " parts, one a slot)" : ""));
            memory->Slots[at] =
                StoredMessage{m.Stat, parts[i].Pdu, length ? static_cast<std::size_t>(*length) : parts[i].TpduLength};
        }
        FData.Sources.push_back(SourceMessage{name, slot, static_cast<int>(parts.size()), m, missing, false});
    }

    void DatebookLine(Record& r) {
        auto& book = FData.Calendar;
        if (!book.Events.empty()) Fail("the datebook's sizes come before its events");
        if (auto v = r.Named("size")) book.Size = Number(*v, "size", 1, 9999);
        if (auto v = r.Named("title")) book.TitleLength = Number(*v, "title length", 1, 255);
        if (auto v = r.Named("exceptions")) book.ExceptionsPerEvent = Number(*v, "exceptions", 0, 99);
    }

    void Event(Record& r) {
        auto& book = FData.Calendar;
        const int index = Number(r.Word(1, "index"), "index", 0, book.Size - 1);
        if (book.Events.count(index)) Fail("event " + std::to_string(index) + " is given twice");
        DatebookEvent e;
        e.Title = r.Required("title");
        if (CharacterCount(e.Title, "the title") > static_cast<std::size_t>(book.TitleLength))
            Fail("the title is longer than " + std::to_string(book.TitleLength) + " characters");
        const auto start = r.Named("start");
        const auto date = r.Named("date");
        if (start.has_value() == date.has_value()) Fail("an event has start= (timed) or date= (all day)");
        if (start) {
            const auto [d, hm] = ParseDateTime(*start, "start");
            e.StartDate = d, e.StartHour = hm.first, e.StartMinute = hm.second;
        } else {
            e.Timed = false;
            e.StartDate = ParseDate(*date, "date");
        }
        if (auto v = r.Named("duration")) e.DurationMinutes = Number(*v, "duration", 0, 99999);
        if (auto v = r.Named("alarm")) {
            const auto [d, hm] = ParseDateTime(*v, "alarm");
            e.AlarmDate = d, e.AlarmHour = hm.first, e.AlarmMinute = hm.second;
        }
        if (auto v = r.Named("repeat")) {
            static const std::pair<const char*, Repeat> kRepeats[] = {
                {"none", Repeat::None},
                {"daily", Repeat::Daily},
                {"weekly", Repeat::Weekly},
                {"monthly", Repeat::MonthlyByDate},
                {"monthly-weekday", Repeat::MonthlyByWeekday},
                {"yearly", Repeat::Yearly},
            };
            bool found = false;
            for (const auto& [name, repeat] : kRepeats)
                if (*v == name) e.Repeats = repeat, found = true;
            if (!found) Fail("unknown repeat " + *v);
        }
        // Days that a month or a year does not always have would make the
        // phone's count of occurrences a guess.
        if ((e.Repeats == Repeat::MonthlyByDate || e.Repeats == Repeat::MonthlyByWeekday) && e.StartDate.Day > 28)
            Fail("a monthly event starts on day 1..28");
        if (e.Repeats == Repeat::Yearly && e.StartDate.Month == 2 && e.StartDate.Day == 29)
            Fail("a yearly event does not start on 29 February");
        for (const auto& skip : r.All("skip")) {
            if (e.Repeats == Repeat::None) Fail("only a repeating event skips an occurrence");
            const Date day = ParseDate(skip, "skip");
            int nth = 0;
            for (;; ++nth) {
                const Date at = *Occurrence(e, nth);
                if (std::tie(at.Year, at.Month, at.Day) == std::tie(day.Year, day.Month, day.Day)) break;
                if (std::tie(at.Year, at.Month, at.Day) > std::tie(day.Year, day.Month, day.Day))
                    Fail("the event does not fall on " + skip);
            }
            if (std::find(e.Skipped.begin(), e.Skipped.end(), nth) != e.Skipped.end()) Fail(skip + " is skipped twice");
            e.Skipped.push_back(nth);
        }
        if (e.Skipped.size() > static_cast<std::size_t>(book.ExceptionsPerEvent))
            Fail("more skipped days than the datebook holds for one event");
        book.Events[index] = e;
    }

    std::string FFileName;
    PhoneData FData;
    std::vector<std::pair<int, int>> FLists;  // mailing lists: slot and line
    int FLine = 0;
};

// Days since 1970-01-01 of a civil date, and back.
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date CivilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d};
}

}  // namespace

std::optional<int> Phonebook::FirstFree() const {
    for (int slot = 1; slot <= Size; ++slot)
        if (!Slots.count(slot)) return slot;
    return std::nullopt;
}

MessageMemory* PhoneData::FindMemory(const std::string& name) {
    for (auto& [n, memory] : Messages)
        if (n == name) return &memory;
    return nullptr;
}

std::optional<Date> Occurrence(const DatebookEvent& event, int nth) {
    const Date s = event.StartDate;
    const long start = DaysFromCivil(s.Year, s.Month, s.Day);
    switch (event.Repeats) {
        case Repeat::None:
            if (nth != 0) return std::nullopt;
            return s;
        case Repeat::Daily:
            return CivilFromDays(start + nth);
        case Repeat::Weekly:
            return CivilFromDays(start + 7L * nth);
        case Repeat::MonthlyByDate: {
            const int months = s.Month - 1 + nth;
            return Date{s.Year + months / 12, months % 12 + 1, s.Day};
        }
        case Repeat::MonthlyByWeekday: {
            const int months = s.Month - 1 + nth;
            const int year = s.Year + months / 12, month = months % 12 + 1;
            const long weekday = (start + 4) % 7;  // 1970-01-01 was a Thursday
            const int week = (s.Day - 1) / 7;
            const long first = DaysFromCivil(year, month, 1);
            const long firstWeekday = (first + 4) % 7;
            return CivilFromDays(first + (weekday - firstWeekday + 7) % 7 + 7L * week);
        }
        case Repeat::Yearly:
            return Date{s.Year + nth, s.Month, s.Day};
    }
    return std::nullopt;
}

PhoneData ParsePhoneData(const std::string& text, const std::string& fileName) {
    return Parser(fileName).Parse(text);
}

PhoneData LoadPhoneDataFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in) throw PhoneDataError(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw PhoneDataError(path + ": cannot be read");
    return ParsePhoneData(text.str(), path);
}

PhoneData LoadPhoneDataFromFolder(const std::string& folder) {
    const std::string path = folder + "/" + kPhoneDataFileName;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), error))
        return DefaultPhoneData();
    return LoadPhoneDataFile(path);
}

const std::string& DefaultPhoneDataText() {
    static const std::string text(kDefaultPhoneData);
    return text;
}

PhoneData DefaultPhoneData() {
    // Parsed once: every emulated phone starts with a copy.
    static const PhoneData data = ParsePhoneData(DefaultPhoneDataText(), kPhoneDataFileName);
    return data;
}

}  // namespace korvane::emu
