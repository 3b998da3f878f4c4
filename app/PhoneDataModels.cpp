#include "app/PhoneDataModels.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <tuple>

#include "phonedata/codec/MessageExport.h"
#include "phonedata/codec/Recurrence.h"
#include "phonedata/codec/Text.h"

namespace korvane {

namespace {

using phonedata::CalendarEvent;
using phonedata::ContactEntry;
using phonedata::LocalDateTime;
using phonedata::Message;
using phonedata::ZonedDateTime;

// One code point of UTF-8 from `at`; a byte that starts no valid sequence is
// taken as itself, so text that is not UTF-8 still folds to something stable.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead < 0x80 || more == 0) return lead;
    char32_t cp = lead & (0x3F >> more);
    std::size_t p = at;
    for (int i = 0; i < more; ++i, ++p) {
        if (p >= text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return lead;
        cp = (cp << 6) | (static_cast<unsigned char>(text[p]) & 0x3F);
    }
    at = p;
    return cp;
}

bool Even(char32_t cp) {
    return cp % 2 == 0;
}

char32_t Lower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp < 0xC0) return cp;
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
    // Latin Extended-A: upper and lower case alternate, in two phases.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return Even(cp) ? cp + 1 : cp;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return Even(cp) ? cp : cp + 1;
    if (cp == 0x178) return 0xFF;
    // Greek, with its accented capitals and the final sigma.
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 63;
    if (cp == 0x3C2) return 0x3C3;
    // Cyrillic, and its extended letters in pairs.
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF)) return Even(cp) ? cp + 1 : cp;
    return cp;
}

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string ConversationKey(const Message& message) {
    const std::string digits = NumberDigits(message.Address);
    // An alphanumeric sender ("Bank") has no digits to compare by.
    if (digits.empty() || message.AddressType == 0xD0) return "name:" + FoldForSearch(message.Address);
    // The same number written nationally and internationally.
    return digits.size() >= 9 ? digits.substr(digits.size() - 9) : digits;
}

bool Before(const std::optional<ZonedDateTime>& a, const std::optional<ZonedDateTime>& b) {
    if (a && b) return UtcSeconds(*a) < UtcSeconds(*b);
    return a.has_value() && !b.has_value();  // timed before untimed
}

}  // namespace

std::string FoldForSearch(std::string_view utf8) {
    std::string folded;
    folded.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = Lower(NextCodePoint(utf8, at));
        if (cp == 0x451) cp = 0x435;  // ё as е
        phonedata::AppendUtf8(folded, cp);
    }
    return folded;
}

std::string NumberDigits(std::string_view number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

SearchQuery::SearchQuery(std::string_view typed) {
    // Spaces around what was typed are not part of the search.
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    FText = FoldForSearch(typed);
    const bool numberLike = !typed.empty() && std::all_of(typed.begin(), typed.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == ' ' || c == '-' || c == '(' || c == ')' || c == '.';
    });
    if (numberLike) FDigits = NumberDigits(typed);
}

bool SearchQuery::MatchesText(std::string_view utf8) const {
    return FText.empty() || Contains(FoldForSearch(utf8), FText);
}

bool SearchQuery::MatchesNumber(std::string_view number) const {
    if (FText.empty()) return true;
    if (!FDigits.empty() && Contains(NumberDigits(number), FDigits)) return true;
    return Contains(FoldForSearch(number), FText);
}

// ---- Contacts -----------------------------------------------------------------

std::vector<const ContactEntry*> ContactRow::Numbers() const {
    std::vector<const ContactEntry*> numbers;
    for (const auto& entry : Person.Entries)
        if (!phonedata::IsEmailKind(entry.Kind)) numbers.push_back(&entry);
    return numbers;
}

std::vector<const ContactEntry*> ContactRow::Emails() const {
    std::vector<const ContactEntry*> emails;
    for (const auto& entry : Person.Entries)
        if (phonedata::IsEmailKind(entry.Kind)) emails.push_back(&entry);
    return emails;
}

std::vector<ContactRow> ContactRows(const std::vector<ContactEntry>& entries) {
    // The phone's memory first, then the SIM, as the phone lists its book.
    std::vector<ContactEntry> ordered = entries;
    std::stable_sort(ordered.begin(), ordered.end(), [](const ContactEntry& a, const ContactEntry& b) {
        const bool aPhone = a.Memory == "ME", bPhone = b.Memory == "ME";
        if (aPhone != bPhone) return aPhone;
        return std::tie(a.Memory, a.Index) < std::tie(b.Memory, b.Index);
    });
    std::vector<ContactRow> rows;
    for (auto& person : phonedata::GroupContacts(ordered)) rows.push_back({std::move(person)});
    return rows;
}

std::vector<std::size_t> FilterContacts(const std::vector<ContactRow>& rows, const SearchQuery& query) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& person = rows[i].Person;
        bool match = query.MatchesText(person.Name);
        for (const auto& entry : person.Entries) {
            if (match) break;
            match = phonedata::IsEmailKind(entry.Kind) ? query.MatchesText(entry.Number)
                                                       : query.MatchesNumber(entry.Number);
        }
        if (match) shown.push_back(i);
    }
    return shown;
}

// ---- Messages -----------------------------------------------------------------

std::vector<Conversation> Conversations(const std::vector<Message>& messages,
                                        const std::vector<ContactEntry>& phonebook) {
    std::map<std::string, std::size_t> byKey;
    std::vector<Conversation> conversations;
    for (const auto& message : messages) {
        const std::string key = ConversationKey(message);
        auto [it, added] = byKey.try_emplace(key, conversations.size());
        if (added) {
            Conversation conversation;
            if (message.AddressType != 0xD0)
                conversation.ContactName = phonedata::ContactNameFor(message.Address, phonebook).value_or("");
            conversations.push_back(std::move(conversation));
        }
        conversations[it->second].Messages.push_back(message);
    }
    for (auto& conversation : conversations) {
        // Time order; the ones without a time stamp (stored drafts) after, in slot order.
        std::stable_sort(conversation.Messages.begin(), conversation.Messages.end(),
                         [](const Message& a, const Message& b) { return Before(a.Time, b.Time); });
        for (const auto& message : conversation.Messages)
            if (message.Time && (!conversation.Newest || UtcSeconds(*conversation.Newest) < UtcSeconds(*message.Time)))
                conversation.Newest = message.Time;
        const Message& newest = conversation.Messages.back();
        conversation.Address = newest.Address;
        for (auto m = conversation.Messages.rbegin(); m != conversation.Messages.rend(); ++m)
            if (m->Time) {
                conversation.Address = m->Address;
                break;
            }
    }
    std::stable_sort(conversations.begin(), conversations.end(), [](const Conversation& a, const Conversation& b) {
        if (a.Newest && b.Newest) return UtcSeconds(*a.Newest) > UtcSeconds(*b.Newest);
        return a.Newest.has_value() && !b.Newest.has_value();
    });
    return conversations;
}

bool MessageMatches(const Message& message, const SearchQuery& query) {
    return query.MatchesText(message.Text);
}

std::vector<std::size_t> FilterConversations(const std::vector<Conversation>& conversations, const SearchQuery& query) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const auto& c = conversations[i];
        bool match = query.MatchesNumber(c.Address) || (!c.ContactName.empty() && query.MatchesText(c.ContactName));
        for (const auto& message : c.Messages) {
            if (match) break;
            match = MessageMatches(message, query);
        }
        if (match) shown.push_back(i);
    }
    return shown;
}

LocalDateTime CivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalDateTime t = phonedata::CivilFromDays(days);
    t.Hour = static_cast<int>(rest / 3600);
    t.Minute = static_cast<int>(rest / 60 % 60);
    t.Second = static_cast<int>(rest % 60);
    return t;
}

std::int64_t UtcSeconds(const ZonedDateTime& time) {
    return phonedata::SecondsFromCivil(time.Local) - static_cast<std::int64_t>(time.ZoneMinutes) * 60;
}

std::string DateTimeText(const LocalDateTime& t, bool withTime) {
    char text[48];
    if (withTime)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
    return text;
}

std::string PhoneTimeText(const ZonedDateTime& time) {
    const int zone = time.ZoneMinutes < 0 ? -time.ZoneMinutes : time.ZoneMinutes;
    char text[16];
    std::snprintf(text, sizeof text, " %c%02d:%02d", time.ZoneMinutes < 0 ? '-' : '+', zone / 60 % 100, zone % 60);
    return DateTimeText(time.Local).append(text);
}

std::string ComputerTimeText(const ZonedDateTime& time,
                             const std::function<LocalDateTime(std::int64_t utcSeconds)>& localTime) {
    return DateTimeText(localTime(UtcSeconds(time)));
}

LocalDateTime ComputerLocalTime(std::int64_t utcSeconds) {
    const auto seconds = static_cast<std::time_t>(utcSeconds);
    // The GUI thread alone asks, so the library's one buffer is enough.
    const std::tm* tm = std::localtime(&seconds);
    if (!tm) return CivilFromSeconds(utcSeconds);
    return {tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec};
}

LocalDateTime ComputerNow() {
    return ComputerLocalTime(static_cast<std::int64_t>(std::time(nullptr)));
}

// ---- Calendar -----------------------------------------------------------------

std::vector<CalendarRow> CalendarRows(const std::vector<CalendarEvent>& events, const LocalDateTime& now) {
    std::vector<CalendarRow> rows;
    for (const auto& event : events) rows.push_back({event, phonedata::NextOccurrence(event, now)});
    std::stable_sort(rows.begin(), rows.end(), [](const CalendarRow& a, const CalendarRow& b) {
        return std::tie(a.Event.Start, a.Event.Index) < std::tie(b.Event.Start, b.Event.Index);
    });
    return rows;
}

std::vector<std::size_t> FilterCalendar(const std::vector<CalendarRow>& rows, const SearchQuery& query) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (query.MatchesText(rows[i].Event.Title)) shown.push_back(i);
    return shown;
}

}  // namespace korvane
