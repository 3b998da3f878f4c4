#include "phonedata/codec/Recurrence.h"

#include <algorithm>

namespace korvane::phonedata {

namespace {

constexpr int kLastYear = 9999;

bool Skipped(const CalendarEvent& event, long long n) {
    return std::find(event.Skipped.begin(), event.Skipped.end(), n) != event.Skipped.end();
}

LocalDateTime WithDate(const LocalDateTime& time, int year, int month, int day) {
    LocalDateTime t = time;
    t.Year = year;
    t.Month = month;
    t.Day = day;
    return t;
}

// The day of the month the weekday rule picks, or 0 when the month has none.
int NthWeekdayDay(int year, int month, const NthWeekday& rule) {
    if (rule.Week > 0) {
        const int first = 1 + (rule.Day - Weekday(year, month, 1) + 7) % 7;
        const int day = first + 7 * (rule.Week - 1);
        return day <= DaysInMonth(year, month) ? day : 0;
    }
    const int last = DaysInMonth(year, month);
    return last - (Weekday(year, month, last) - rule.Day + 7) % 7;
}

// The candidate of the kth month (or year) after the start; nullopt when that
// month holds no occurrence.
std::optional<LocalDateTime> Candidate(const CalendarEvent& event, long long k) {
    const LocalDateTime& s = event.Start;
    if (event.Repeat == RepeatKind::Yearly) {
        const long long year = s.Year + k;
        if (year > kLastYear) return std::nullopt;
        if (s.Day > DaysInMonth(static_cast<int>(year), s.Month)) return std::nullopt;
        return WithDate(s, static_cast<int>(year), s.Month, s.Day);
    }
    const long long months = s.Month - 1 + k;
    const int year = static_cast<int>(s.Year + months / 12), month = static_cast<int>(months % 12 + 1);
    if (event.Repeat == RepeatKind::MonthlyOnDate) {
        if (s.Day > DaysInMonth(year, month)) return std::nullopt;
        return WithDate(s, year, month, s.Day);
    }
    const int day = NthWeekdayDay(year, month, NthWeekdayOf(s));
    if (day == 0) return std::nullopt;
    return WithDate(s, year, month, day);
}

long long Steps(const CalendarEvent& event) {
    const long long years = kLastYear - event.Start.Year + 1;
    return event.Repeat == RepeatKind::Yearly ? years : years * 12;
}

bool AtOrAfter(const CalendarEvent& event, const LocalDateTime& t, const LocalDateTime& from) {
    if (event.Timed) return t >= from;
    return DaysFromCivil(t.Year, t.Month, t.Day) >= DaysFromCivil(from.Year, from.Month, from.Day);
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

long long DaysFromCivil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    const long long y = year - (month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDateTime CivilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    LocalDateTime t;
    t.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.Year = static_cast<int>(yoe + era * 400 + (t.Month <= 2 ? 1 : 0));
    return t;
}

long long SecondsFromCivil(const LocalDateTime& t) {
    return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

int Weekday(int year, int month, int day) {
    // 1970-01-01 was a Thursday.
    const long long days = DaysFromCivil(year, month, day);
    return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

NthWeekday NthWeekdayOf(const LocalDateTime& start) {
    const int week = (start.Day - 1) / 7 + 1;
    return {week == 5 ? -1 : week, Weekday(start.Year, start.Month, start.Day)};
}

std::optional<LocalDateTime> OccurrenceStart(const CalendarEvent& event, int n) {
    if (n < 0) return std::nullopt;
    const LocalDateTime& s = event.Start;
    switch (event.Repeat) {
        case RepeatKind::None:
            return n == 0 ? std::optional(s) : std::nullopt;
        case RepeatKind::Daily:
        case RepeatKind::Weekly: {
            const long long step = event.Repeat == RepeatKind::Daily ? 1 : 7;
            LocalDateTime t = CivilFromDays(DaysFromCivil(s.Year, s.Month, s.Day) + step * n);
            if (t.Year > kLastYear) return std::nullopt;
            return WithDate(s, t.Year, t.Month, t.Day);
        }
        default:
            break;
    }
    int seen = 0;
    for (long long k = 0, steps = Steps(event); k < steps; ++k) {
        const std::optional<LocalDateTime> t = Candidate(event, k);
        if (t && seen++ == n) return t;
    }
    return std::nullopt;
}

std::optional<LocalDateTime> NextOccurrence(const CalendarEvent& event, const LocalDateTime& from) {
    const LocalDateTime& s = event.Start;
    switch (event.Repeat) {
        case RepeatKind::None:
            return AtOrAfter(event, s, from) && !Skipped(event, 0) ? std::optional(s) : std::nullopt;
        case RepeatKind::Daily:
        case RepeatKind::Weekly: {
            const long long step = event.Repeat == RepeatKind::Daily ? 1 : 7;
            const long long startDay = DaysFromCivil(s.Year, s.Month, s.Day);
            long long n = std::max(0LL, (DaysFromCivil(from.Year, from.Month, from.Day) - startDay) / step - 1);
            for (;; ++n) {
                const LocalDateTime t = CivilFromDays(startDay + step * n);
                if (t.Year > kLastYear) return std::nullopt;
                const LocalDateTime at = WithDate(s, t.Year, t.Month, t.Day);
                if (AtOrAfter(event, at, from) && !Skipped(event, n)) return at;
            }
        }
        default:
            break;
    }
    long long n = 0;
    for (long long k = 0, steps = Steps(event); k < steps; ++k) {
        const std::optional<LocalDateTime> t = Candidate(event, k);
        if (!t) continue;
        if (AtOrAfter(event, *t, from) && !Skipped(event, n)) return t;
        ++n;
    }
    return std::nullopt;
}

}  // namespace korvane::phonedata
