#pragma once
// What the Phone window shows of the phone's own data, as plain rows: the
// people of the phonebook as the phone shows them, the messages as
// conversations with one number each, and the datebook in date order with
// the next time each event comes. Portable: the window draws these rows and
// decides nothing itself.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane {

// Everything one reading of the phone gave.
struct PhoneData {
    // Who the phone said it is; empty where it did not.
    std::string Maker, Model, Firmware, Imei;
    std::vector<phonedata::ContactEntry> Entries;
    std::vector<phonedata::Message> Messages;
    std::vector<phonedata::CalendarEvent> Events;
    std::vector<phonedata::DataNote> Notes;
    // The parts that could not be read ("contacts", "messages", "calendar"), with why.
    std::map<std::string, std::string> Failed;
};

// ---- Search -------------------------------------------------------------------

// Text folded for a search that ignores case in every script the phones
// write (Latin, Greek, Cyrillic and their accented letters), with Ё read as
// Е, as a Russian user types it.
std::string FoldForSearch(std::string_view utf8);
// The digits of a number, without '+', spaces, dashes or brackets.
std::string NumberDigits(std::string_view number);

// A search as the user typed it: empty matches everything. A query of
// digits (with the signs a number is written with) also matches numbers by
// any part of their digits.
class SearchQuery {
public:
    explicit SearchQuery(std::string_view typed = {});
    bool Empty() const { return FText.empty(); }
    bool MatchesText(std::string_view utf8) const;
    bool MatchesNumber(std::string_view number) const;

private:
    std::string FText;
    std::string FDigits;  // empty when the query is not a number
};

// ---- Contacts -----------------------------------------------------------------

// One person as the phone shows them.
struct ContactRow {
    phonedata::Contact Person;
    // The slots that hold a number, and those that hold an e-mail address, in slot order.
    std::vector<const phonedata::ContactEntry*> Numbers() const;
    std::vector<const phonedata::ContactEntry*> Emails() const;
};

// The people of the read entries, in the order the phone lists them
// (phone memory first, then the SIM, each in slot order).
std::vector<ContactRow> ContactRows(const std::vector<phonedata::ContactEntry>& entries);
// The rows whose name, number (by any part) or e-mail matches.
std::vector<std::size_t> FilterContacts(const std::vector<ContactRow>& rows, const SearchQuery& query);

// ---- Messages -----------------------------------------------------------------

// The messages exchanged with one number (or one sender name), in time order.
struct Conversation {
    std::string Address;      // as the phone gave it (the newest message's)
    std::string ContactName;  // from the phonebook; empty when no entry has the number
    std::vector<phonedata::Message> Messages;
    std::optional<phonedata::ZonedDateTime> Newest;  // the latest time stamp; none when no message has one
};

// Conversations newest first; the ones without any time stamp (only unsent
// drafts) last, in slot order. Numbers are compared as the message export
// finds their names: by their digits, or by the last nine where both have
// that many, so "+7 912 …", "+7912…" and "8912…" are one conversation; an
// alphanumeric sender is one conversation by its name.
std::vector<Conversation> Conversations(const std::vector<phonedata::Message>& messages,
                                        const std::vector<phonedata::ContactEntry>& phonebook);
// The conversations of which a message text, the number or the contact's name matches.
std::vector<std::size_t> FilterConversations(const std::vector<Conversation>& conversations, const SearchQuery& query);
// Whether one message of a conversation matches (its text).
bool MessageMatches(const phonedata::Message& message, const SearchQuery& query);

// The date and time of seconds since 1970-01-01 (no zone applied).
phonedata::LocalDateTime CivilFromSeconds(std::int64_t seconds);
// Seconds since 1970-01-01 UTC of a time stamp.
std::int64_t UtcSeconds(const phonedata::ZonedDateTime& time);
// "2026-12-20 14:03 +03:00": the time as the phone's zone gave it.
std::string PhoneTimeText(const phonedata::ZonedDateTime& time);
// The same moment on the computer's clock ("2026-12-20 12:03"); localTime
// turns UTC seconds into the computer's local date and time.
std::string ComputerTimeText(const phonedata::ZonedDateTime& time,
                             const std::function<phonedata::LocalDateTime(std::int64_t utcSeconds)>& localTime);
// The computer's own local time, through the standard library.
phonedata::LocalDateTime ComputerLocalTime(std::int64_t utcSeconds);
phonedata::LocalDateTime ComputerNow();

// ---- Calendar -----------------------------------------------------------------

struct CalendarRow {
    phonedata::CalendarEvent Event;
    // The next time it comes, as the iCalendar export's repeat states it.
    std::optional<phonedata::LocalDateTime> Next;
};

// The events in date order (by start; same start: by index), each with its next occurrence.
std::vector<CalendarRow> CalendarRows(const std::vector<phonedata::CalendarEvent>& events,
                                      const phonedata::LocalDateTime& now);
std::vector<std::size_t> FilterCalendar(const std::vector<CalendarRow>& rows, const SearchQuery& query);

// "2026-12-20 14:03", or "2026-12-20" for a date alone.
std::string DateTimeText(const phonedata::LocalDateTime& time, bool withTime = true);

}  // namespace korvane
