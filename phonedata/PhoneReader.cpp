#include "phonedata/PhoneReader.h"

#include <algorithm>
#include <set>

#include "phonedata/ReplyLine.h"
#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

// A range of slots costs more than one slot: the phone sends a line for each.
std::uint32_t RangeTimeoutMs(int slots) {
    return kCommandTimeoutMs + static_cast<std::uint32_t>(slots) * 20;
}
constexpr std::uint32_t kListTimeoutMs = 60000;

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The text of an identity answer: "+CGMR: "R374"" -> R374; a phone that
// leaves the prefix out is read too.
std::string IdentityText(const std::vector<std::string>& lines, std::string_view prefix) {
    if (lines.empty()) return {};
    std::string text = lines.front();
    if (StartsWith(text, prefix) && text.size() > prefix.size() && text[prefix.size()] == ':')
        text = text.substr(prefix.size() + 1);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return CleanText(text);
}

// "MM-DD-YYYY" and "HH:MM" into a local time.
std::optional<LocalDateTime> ParseDateTime(const std::string& date, const std::string& time) {
    auto digits = [](const std::string& text, std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (date.size() != 10 || date[2] != '-' || date[5] != '-' || time.size() != 5 || time[2] != ':')
        return std::nullopt;
    const auto month = digits(date, 0, 2);
    const auto day = digits(date, 3, 2);
    const auto year = digits(date, 6, 4);
    const auto hour = digits(time, 0, 2);
    const auto minute = digits(time, 3, 2);
    if (!month || !day || !year || !hour || !minute) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59) return std::nullopt;
    return LocalDateTime{*year, *month, *day, *hour, *minute, 0};
}

std::string Decoded(const std::string& field, const std::string& what, DataArea area, const std::string& entry,
                    std::vector<std::string>& entryNotes, std::vector<DataNote>& notes) {
    const DecodedText decoded = DecodeUcs2Hex(field);
    if (!decoded.ok()) {
        entryNotes.push_back(what + ": " + decoded.Note);
        notes.push_back(DataNote{area, entry, what + ": " + decoded.Note, field});
    }
    return decoded.Text;
}

}  // namespace

std::optional<PhoneIdentity> PhoneReader::ReadIdentity(std::vector<DataNote>& notes, std::string& why) {
    PhoneIdentity identity;
    struct Query {
        const char* Command;
        const char* Prefix;
        std::string PhoneIdentity::*Field;
    };
    static constexpr Query kQueries[] = {{"AT+CGMI", "+CGMI", &PhoneIdentity::Maker},
                                         {"AT+CGMM", "+CGMM", &PhoneIdentity::Model},
                                         {"AT+CGMR", "+CGMR", &PhoneIdentity::Firmware},
                                         {"AT+CGSN", "+CGSN", &PhoneIdentity::Imei}};
    for (const auto& query : kQueries) {
        const AtReply reply = FAt.Run(query.Command);
        if (reply.Final == AtReply::Result::Gone || reply.Final == AtReply::Result::TimedOut) {
            why = std::string(query.Command) + ": " + reply.Describe();
            return std::nullopt;
        }
        if (!reply.Ok()) {
            notes.push_back(
                DataNote{DataArea::Phone, "", std::string(query.Command) + " refused: " + reply.Describe(), ""});
            continue;
        }
        identity.*query.Field = IdentityText(reply.Lines, query.Prefix);
    }
    // "GSM900","GSM1800",...,"MODEL=V3": the model is the part after MODEL=.
    const auto model = identity.Model.find("MODEL=");
    if (model != std::string::npos) {
        std::string name = identity.Model.substr(model + 6);
        const auto end = name.find('"');
        identity.Model = name.substr(0, end);
    }
    if (StartsWith(identity.Imei, "IMEI")) identity.Imei = identity.Imei.substr(4);
    return identity;
}

std::optional<std::vector<std::string>> PhoneReader::PhonebookMemories(std::string& why) {
    const AtReply reply = FAt.Run("AT+CPBS=?");
    if (!reply.Ok() || reply.Lines.empty()) {
        why = "the phone lists no phonebook memories (AT+CPBS=?: " + reply.Describe() + ")";
        return std::nullopt;
    }
    return ParseQuotedList(reply.Lines.front());
}

bool PhoneReader::Select(const std::string& memory, std::string& why) {
    const AtReply reply = FAt.Run("AT+CPBS=\"" + memory + "\"");
    if (!reply.Ok()) {
        why = "the phone did not select its " + memory + " phonebook (" + reply.Describe() + ")";
        return false;
    }
    return true;
}

std::optional<PhonebookLimits> PhoneReader::Limits(const std::string& memory, bool& extended, std::string& why) {
    if (!Select(memory, why)) return std::nullopt;
    extended = false;
    if (memory == "ME") {
        const AtReply reply = FAt.Run("AT+MPBR=?");
        if (reply.Ok() && !reply.Lines.empty()) {
            const ParsedReply parsed = ParseReplyLine(reply.Lines.front(), "+MPBR", "unn*");
            const auto range = parsed.Value ? ParseRange(parsed.Value->Text(0)) : std::nullopt;
            if (range) {
                extended = true;
                PhonebookLimits limits;
                limits.FirstIndex = static_cast<int>(range->first);
                limits.LastIndex = static_cast<int>(range->second);
                limits.NumberLength = static_cast<int>(parsed.Value->Number(1).value_or(0));
                limits.NameLength = static_cast<int>(parsed.Value->Number(2).value_or(0));
                if (parsed.Value->Size() > 5)
                    if (const auto email = parsed.Value->Number(5)) limits.EmailLength = static_cast<int>(*email);
                return limits;
            }
        }
        if (reply.Final == AtReply::Result::Gone) {
            why = "AT+MPBR=?: " + reply.Describe();
            return std::nullopt;
        }
        // ERROR: no extended book; the standard one serves.
    }
    const AtReply reply = FAt.Run("AT+CPBR=?");
    if (!reply.Ok() || reply.Lines.empty()) {
        why = "the phone gives no size of its " + memory + " phonebook (AT+CPBR=?: " + reply.Describe() + ")";
        return std::nullopt;
    }
    const ParsedReply parsed = ParseReplyLine(reply.Lines.front(), "+CPBR", "unn*");
    const auto range = parsed.Value ? ParseRange(parsed.Value->Text(0)) : std::nullopt;
    if (!range) {
        why = "the phone's " + memory + " phonebook size does not read (" + CleanText(reply.Lines.front()) + ")";
        return std::nullopt;
    }
    PhonebookLimits limits;
    limits.FirstIndex = static_cast<int>(range->first);
    limits.LastIndex = static_cast<int>(range->second);
    limits.NumberLength = static_cast<int>(parsed.Value->Number(1).value_or(0));
    limits.NameLength = static_cast<int>(parsed.Value->Number(2).value_or(0));
    return limits;
}

std::optional<ContactEntry> ParseContactLine(const std::string& line, const std::string& memory, bool extended,
                                             std::vector<DataNote>& notes) {
    const char* prefix = extended ? "+MPBR" : "+CPBR";
    const ParsedReply parsed = ParseReplyLine(line, prefix, "nsns*");
    if (!parsed.Value || !parsed.Value->Number(0)) {
        notes.push_back(DataNote{DataArea::Contacts, memory,
                                 "a phonebook line that does not read (" +
                                     (parsed.Error.empty() ? std::string("no slot number") : parsed.Error) + ")",
                                 line});
        return std::nullopt;
    }
    const ReplyFields& f = *parsed.Value;
    ContactEntry entry;
    entry.Memory = memory;
    entry.Index = static_cast<int>(*f.Number(0));
    entry.RawFields = f.Fields;
    const std::string where = memory + " " + std::to_string(entry.Index);
    entry.Number = CleanText(f.Text(1));
    entry.NumberType = static_cast<int>(f.Number(2).value_or(kNumberNational));
    if (!f.Number(2)) {
        entry.Notes.push_back("no type of number");
        notes.push_back(DataNote{DataArea::Contacts, where, "no type of number", line});
    }
    entry.Name = Decoded(f.Text(3), "name", DataArea::Contacts, where, entry.Notes, notes);
    if (extended) {
        if (f.Size() > 4) {
            if (const auto kind = f.Number(4)) {
                entry.RawKind = static_cast<int>(*kind);
                entry.Kind = ContactKindFromWire(entry.RawKind.value());
            }
        }
        if (f.Size() > 8) entry.Primary = f.Number(8).value_or(0) != 0;
        if (f.Size() > 9)
            if (const auto category = f.Number(9)) entry.Category = static_cast<int>(*category);
    }
    return entry;
}

void PhoneReader::ReadSlots(const std::string& memory, bool extended, const PhonebookLimits& limits,
                            DataRead<ContactEntry>& result) {
    const std::string command = extended ? "AT+MPBR=" : "AT+CPBR=";
    const int total = limits.LastIndex - limits.FirstIndex + 1;
    for (int first = limits.FirstIndex; first <= limits.LastIndex; first += kRangeSlots) {
        const int last = std::min(limits.LastIndex, first + kRangeSlots - 1);
        const AtReply reply =
            FAt.Run(command + std::to_string(first) + "," + std::to_string(last), RangeTimeoutMs(last - first + 1));
        // +CME ERROR 22 (not found) is how some phones say a range holds nothing.
        const bool empty = reply.Final == AtReply::Result::CmeError && reply.Code == 22;
        if (!reply.Ok() && !empty) {
            result.Ok = false;
            result.Error = memory + " phonebook, slots " + std::to_string(first) + "-" + std::to_string(last) + ": " +
                           reply.Describe();
            return;
        }
        for (const auto& line : reply.Lines) {
            auto entry = ParseContactLine(line, memory, extended, result.Notes);
            if (!entry) continue;
            // Kept, but said: the phone gave more than it declared or was asked.
            const std::string where = memory + " " + std::to_string(entry->Index);
            if (entry->Index < first || entry->Index > last)
                result.Notes.push_back(DataNote{DataArea::Contacts, where,
                                                "a slot outside the range " + std::to_string(first) + "-" +
                                                    std::to_string(last) + " that was asked for",
                                                line});
            if (limits.NameLength > 0 && PhoneLength(entry->Name) > static_cast<std::size_t>(limits.NameLength))
                result.Notes.push_back(DataNote{
                    DataArea::Contacts, where,
                    "a name longer than the " + std::to_string(limits.NameLength) + " characters the phone declares",
                    line});
            result.Items.push_back(std::move(*entry));
        }
        if (Progress) Progress("contacts " + memory, last - limits.FirstIndex + 1, total);
    }
}

DataRead<ContactEntry> PhoneReader::ReadMemory(const std::string& memory, bool& extended, PhonebookLimits& limits) {
    DataRead<ContactEntry> result;
    const auto declared = Limits(memory, extended, result.Error);
    if (!declared) return result;
    limits = *declared;
    result.Ok = true;
    ReadSlots(memory, extended, limits, result);
    return result;
}

DataRead<ContactEntry> PhoneReader::ReadContacts() {
    DataRead<ContactEntry> result;
    result.Ok = true;
    const auto memories = PhonebookMemories(result.Error);
    if (!memories) {
        result.Ok = false;
        return result;
    }
    for (const char* memory : {"ME", "SM"}) {
        if (std::find(memories->begin(), memories->end(), memory) == memories->end()) continue;
        bool extended = false;
        std::string why;
        const auto limits = Limits(memory, extended, why);
        if (!limits) {
            // A phone without a SIM has no SIM book: said, not fatal.
            if (std::string(memory) == "SM") {
                result.Notes.push_back(DataNote{DataArea::Contacts, "SM", why, ""});
                continue;
            }
            result.Ok = false;
            result.Error = why;
            return result;
        }
        ReadSlots(memory, extended, *limits, result);
        if (!result.Ok) return result;
    }
    return result;
}

DataRead<ListedMessage> PhoneReader::ListMessages() {
    DataRead<ListedMessage> result;
    const AtReply memories = FAt.Run("AT+CPMS=?");
    if (!memories.Ok() || memories.Lines.empty()) {
        result.Error = "the phone lists no message memories (AT+CPMS=?: " + memories.Describe() + ")";
        return result;
    }
    const std::vector<std::string> names = ParseQuotedList(memories.Lines.front());
    if (const AtReply pdu = FAt.Run("AT+CMGF=0"); !pdu.Ok()) {
        result.Error = "the phone refused PDU mode (AT+CMGF=0: " + pdu.Describe() + ")";
        return result;
    }
    // A combined memory (MT) lists again what its parts hold: a message is
    // kept once, from the first memory that lists it.
    std::set<std::pair<int, std::string>> seen;
    int done = 0;
    for (const auto& memory : names) {
        if (const AtReply select = FAt.Run("AT+CPMS=\"" + memory + "\""); !select.Ok()) {
            result.Notes.push_back(DataNote{DataArea::Messages, memory,
                                            "the phone would not open this folder (" + select.Describe() + ")", ""});
            if (select.Final == AtReply::Result::Gone) {
                result.Error = "AT+CPMS: " + select.Describe();
                return result;
            }
            continue;
        }
        const AtReply list = FAt.Run("AT+CMGL=4", kListTimeoutMs);
        if (!list.Ok()) {
            // An empty folder answers an error on some phones.
            if (list.Final == AtReply::Result::CmsError || list.Final == AtReply::Result::CmeError ||
                list.Final == AtReply::Result::Error) {
                if (list.Code != 321 && list.Code != 516 && list.Code != 22)
                    result.Notes.push_back(DataNote{DataArea::Messages, memory,
                                                    "the phone would not list this folder (" + list.Describe() + ")",
                                                    ""});
                continue;
            }
            result.Error = memory + " messages: " + list.Describe();
            return result;
        }
        for (std::size_t i = 0; i < list.Lines.size(); ++i) {
            const std::string& line = list.Lines[i];
            const ParsedReply header = ParseReplyLine(line, "+CMGL", "nnun");
            if (!header.Value || !header.Value->Number(0) || !header.Value->Number(1) || !header.Value->Number(3)) {
                result.Notes.push_back(
                    DataNote{DataArea::Messages, memory,
                             "a message listing line that does not read (" +
                                 (header.Error.empty() ? std::string("a field missing") : header.Error) + ")",
                             line});
                continue;
            }
            ListedMessage message;
            message.Memory = memory;
            message.Index = static_cast<int>(*header.Value->Number(0));
            message.Stat = static_cast<int>(*header.Value->Number(1));
            message.Alpha = header.Value->Text(2);
            message.Length = static_cast<int>(*header.Value->Number(3));
            if (i + 1 >= list.Lines.size() || StartsWith(list.Lines[i + 1], "+CMGL:")) {
                result.Notes.push_back(DataNote{DataArea::Messages, memory + " " + std::to_string(message.Index),
                                                "a message listed without its PDU", line});
                continue;
            }
            message.Pdu = list.Lines[++i];
            if (!seen.insert({message.Stat, message.Pdu}).second) continue;
            result.Items.push_back(std::move(message));
        }
        ++done;
        if (Progress) Progress("messages " + memory, done, static_cast<int>(names.size()));
    }
    result.Ok = true;
    return result;
}

std::optional<CalendarEvent> ParseEventLine(const std::string& line, std::vector<DataNote>& notes) {
    const ParsedReply parsed = ParseReplyLine(line, "+MDBR", "nsnnssnssn*");
    if (!parsed.Value || !parsed.Value->Number(0)) {
        notes.push_back(DataNote{DataArea::Calendar, "",
                                 "a datebook line that does not read (" +
                                     (parsed.Error.empty() ? std::string("no index") : parsed.Error) + ")",
                                 line});
        return std::nullopt;
    }
    const ReplyFields& f = *parsed.Value;
    CalendarEvent event;
    event.Index = static_cast<int>(*f.Number(0));
    event.RawFields = f.Fields;
    const std::string where = "event " + std::to_string(event.Index);
    event.Title = Decoded(f.Text(1), "title", DataArea::Calendar, where, event.Notes, notes);
    event.Timed = f.Number(2).value_or(1) != 0;
    const auto start = ParseDateTime(f.Text(5), f.Text(4));
    if (!start) {
        notes.push_back(DataNote{DataArea::Calendar, where, "a start date that does not read", line});
        return std::nullopt;
    }
    event.Start = *start;
    event.DurationMinutes = static_cast<int>(std::max<long long>(f.Number(6).value_or(0), 0));
    if (f.Number(3).value_or(0) != 0) {
        event.Alarm = ParseDateTime(f.Text(8), f.Text(7));
        if (!event.Alarm) {
            event.Notes.push_back("an alarm time that does not read; the event is kept without it");
            notes.push_back(DataNote{DataArea::Calendar, where, "an alarm time that does not read", line});
        }
    }
    event.RawRepeat = static_cast<int>(f.Number(9).value_or(0));
    if (event.RawRepeat >= 0 && event.RawRepeat <= 5) {
        event.Repeat = static_cast<RepeatKind>(event.RawRepeat);
    } else {
        event.Repeat = RepeatKind::None;
        event.Notes.push_back("a repeat the phone names " + std::to_string(event.RawRepeat) + ", kept as none");
        notes.push_back(DataNote{DataArea::Calendar, where, "an unknown repeat value, kept as none", line});
    }
    return event;
}

DataRead<CalendarEvent> PhoneReader::ReadCalendar() {
    DataRead<CalendarEvent> result;
    if (const AtReply lock = FAt.Run("AT+MDBL=1"); !lock.Ok()) {
        result.Error = "the phone would not lock its datebook (AT+MDBL=1: " + lock.Describe() + ")";
        // A lock whose answer never came may have been taken all the same.
        if (lock.Final == AtReply::Result::TimedOut || lock.Final == AtReply::Result::Interrupted)
            FAt.Finally("AT+MDBL=0");
        return result;
    }
    // Whatever happens below, the datebook is unlocked: a locked one blocks
    // the phone's own calendar.
    auto unlock = [this, &result] {
        if (const AtReply reply = FAt.Finally("AT+MDBL=0"); !reply.Ok() && result.Error.empty()) {
            result.Ok = false;
            result.Error = "the phone would not unlock its datebook (AT+MDBL=0: " + reply.Describe() + ")";
        }
    };
    const AtReply size = FAt.Run("AT+MDBR=?");
    const ParsedReply parsed =
        size.Ok() && !size.Lines.empty() ? ParseReplyLine(size.Lines.front(), "+MDBR", "nn*") : ParsedReply{};
    if (!parsed.Value || !parsed.Value->Number(0) || !parsed.Value->Number(1)) {
        result.Error = "the phone gives no size of its datebook (AT+MDBR=?: " +
                       (size.Ok() && !size.Lines.empty() ? CleanText(size.Lines.front()) : size.Describe()) + ")";
        unlock();
        return result;
    }
    const int slots = static_cast<int>(std::clamp<long long>(*parsed.Value->Number(0), 0, 100000));
    const int used = static_cast<int>(*parsed.Value->Number(1));
    const long long titleLength = parsed.Value->Number(2).value_or(0);
    int found = 0;
    for (int first = 0; first < slots && found < used; first += kRangeSlots) {
        const int last = std::min(slots - 1, first + kRangeSlots - 1);
        const AtReply reply =
            FAt.Run("AT+MDBR=" + std::to_string(first) + "," + std::to_string(last), RangeTimeoutMs(last - first + 1));
        if (!reply.Ok()) {
            result.Error =
                "datebook, events " + std::to_string(first) + "-" + std::to_string(last) + ": " + reply.Describe();
            unlock();
            return result;
        }
        for (const auto& line : reply.Lines) {
            if (StartsWith(line, "+MDBRE:")) {
                const ParsedReply exception = ParseReplyLine(line, "+MDBRE", "nnn*");
                const long long index = exception.Value ? exception.Value->Number(0).value_or(-1) : -1;
                const long long nth = exception.Value ? exception.Value->Number(1).value_or(-1) : -1;
                auto owner = std::find_if(result.Items.begin(), result.Items.end(),
                                          [index](const CalendarEvent& e) { return e.Index == index; });
                if (nth < 0 || owner == result.Items.end()) {
                    result.Notes.push_back(
                        DataNote{DataArea::Calendar, "", "a skipped occurrence of no event read", line});
                    continue;
                }
                owner->Skipped.push_back(static_cast<int>(nth));
                continue;
            }
            if (auto event = ParseEventLine(line, result.Notes)) {
                // Kept whole, but said: the phone gave more than it declared.
                if (titleLength > 0 && PhoneLength(event->Title) > static_cast<std::size_t>(titleLength))
                    result.Notes.push_back(DataNote{
                        DataArea::Calendar, "event " + std::to_string(event->Index),
                        "a title longer than the " + std::to_string(titleLength) + " characters the datebook declares",
                        line});
                result.Items.push_back(std::move(*event));
                ++found;
            }
        }
        if (Progress) Progress("calendar", std::min(found, used), used);
    }
    result.Ok = true;
    unlock();
    return result;
}

}  // namespace korvane::phonedata
