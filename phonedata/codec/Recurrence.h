#pragma once
// The datebook's repeats on the calendar: which days an event falls on. The
// rules are those the event's RRULE states, so what a desktop calendar shows
// from the export and what this program shows agree:
// - monthly on the date: a month without that day (the 31st, the 30th in
//   February) has no occurrence;
// - yearly: a start on 29 February occurs in leap years only;
// - monthly on the weekday: the nth weekday as the start date is (1st to
//   4th); a start in the fifth week means the month's last such weekday.
#include <optional>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 0 Monday .. 6 Sunday.
int Weekday(int year, int month, int day);
// Days since 1970-01-01 (negative before), and back.
long long DaysFromCivil(int year, int month, int day);
LocalDateTime CivilFromDays(long long days);
// Seconds since 1970-01-01 of a wall-clock time read as UTC.
long long SecondsFromCivil(const LocalDateTime& t);

// The weekday rule of a monthly-on-the-weekday event: which week (1 .. 4, or
// -1 for the last) and which weekday (0 Monday .. 6 Sunday) of the month.
struct NthWeekday {
    int Week = 1;
    int Day = 0;
};
NthWeekday NthWeekdayOf(const LocalDateTime& start);

// The start of the nth occurrence (0 the first, the start itself), skipped
// ones counted; nullopt when there is none (no repeat and n > 0).
std::optional<LocalDateTime> OccurrenceStart(const CalendarEvent& event, int n);

// The start of the first occurrence that is not skipped and starts at or
// after `from`; an all-day event's occurrence counts on its whole day. None
// when the event does not repeat and is over, or nothing falls before the
// year 10000.
std::optional<LocalDateTime> NextOccurrence(const CalendarEvent& event, const LocalDateTime& from);

}  // namespace korvane::phonedata
