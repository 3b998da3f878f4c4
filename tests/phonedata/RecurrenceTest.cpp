#include <gtest/gtest.h>

#include "phonedata/codec/Recurrence.h"

namespace korvane::phonedata {
namespace {

LocalDateTime At(int y, int mo, int d, int h = 0, int mi = 0) {
    return {y, mo, d, h, mi, 0};
}

CalendarEvent Event(RepeatKind repeat, LocalDateTime start, bool timed = true, std::vector<int> skipped = {}) {
    CalendarEvent e;
    e.Repeat = repeat;
    e.Start = start;
    e.Timed = timed;
    e.Skipped = std::move(skipped);
    return e;
}

TEST(NextOccurrence, Table) {
    const struct {
        const char* Name;
        CalendarEvent Event;
        LocalDateTime From;
        std::optional<LocalDateTime> Next;
    } cases[] = {
        {"monthly on the 31st passes over short months", Event(RepeatKind::MonthlyOnDate, At(2027, 1, 31, 9)),
         At(2027, 2, 1), At(2027, 3, 31, 9)},
        {"an occurrence at the very moment counts", Event(RepeatKind::MonthlyOnDate, At(2027, 1, 31, 9)),
         At(2027, 3, 31, 9), At(2027, 3, 31, 9)},
        {"a minute later it is the next one", Event(RepeatKind::MonthlyOnDate, At(2027, 1, 31, 9)),
         At(2027, 3, 31, 9, 1), At(2027, 5, 31, 9)},
        {"yearly on a leap day waits for a leap year", Event(RepeatKind::Yearly, At(2024, 2, 29, 8)), At(2024, 3, 1),
         At(2028, 2, 29, 8)},
        {"the second Tuesday", Event(RepeatKind::MonthlyOnWeekday, At(2027, 1, 12, 18)), At(2027, 1, 13),
         At(2027, 2, 9, 18)},
        {"a start in the fifth week means the last such weekday",
         Event(RepeatKind::MonthlyOnWeekday, At(2027, 1, 29, 18)), At(2027, 2, 1), At(2027, 2, 26, 18)},
        {"a skipped occurrence is passed over", Event(RepeatKind::Daily, At(2027, 1, 1, 10), true, {1}),
         At(2027, 1, 1, 11), At(2027, 1, 3, 10)},
        {"weekly from decades later", Event(RepeatKind::Weekly, At(2000, 1, 3, 7, 30)), At(2027, 1, 4),
         At(2027, 1, 4, 7, 30)},
        {"before the start: the start", Event(RepeatKind::Weekly, At(2027, 6, 1, 7)), At(2027, 1, 1),
         At(2027, 6, 1, 7)},
        {"a single event still to come", Event(RepeatKind::None, At(2027, 6, 1, 7)), At(2027, 1, 1), At(2027, 6, 1, 7)},
        {"a single event that is over", Event(RepeatKind::None, At(2026, 6, 1, 7)), At(2027, 1, 1), std::nullopt},
        {"an all-day event counts on its whole day", Event(RepeatKind::Daily, At(2027, 1, 1), false),
         At(2027, 1, 4, 15), At(2027, 1, 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(NextOccurrence(c.Event, c.From), c.Next) << c.Name;
}

TEST(OccurrenceStart, CountsOnlyDaysThatHaveAnOccurrence) {
    const CalendarEvent monthly = Event(RepeatKind::MonthlyOnDate, At(2027, 1, 31, 9));
    EXPECT_EQ(OccurrenceStart(monthly, 0), At(2027, 1, 31, 9));
    EXPECT_EQ(OccurrenceStart(monthly, 1), At(2027, 3, 31, 9));
    EXPECT_EQ(OccurrenceStart(monthly, 2), At(2027, 5, 31, 9));
    EXPECT_EQ(OccurrenceStart(Event(RepeatKind::Weekly, At(2027, 12, 28)), 1), At(2028, 1, 4));
    EXPECT_FALSE(OccurrenceStart(Event(RepeatKind::None, At(2027, 1, 1)), 1));
}

TEST(Calendar, WeekdaysAndDays) {
    EXPECT_EQ(Weekday(1970, 1, 1), 3);  // a Thursday
    EXPECT_EQ(Weekday(2027, 1, 4), 0);
    EXPECT_EQ(Weekday(2000, 2, 29), 1);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(CivilFromDays(DaysFromCivil(1969, 12, 31)), At(1969, 12, 31));
    EXPECT_EQ(DaysFromCivil(2027, 1, 4), 20822);
}

}  // namespace
}  // namespace korvane::phonedata
