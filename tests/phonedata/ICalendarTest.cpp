#include <gtest/gtest.h>

#include "phonedata/codec/ICalendar.h"

namespace korvane::phonedata {
namespace {

CalendarEvent Event(int index, std::string title, bool timed, LocalDateTime start, int minutes, RepeatKind repeat) {
    CalendarEvent e;
    e.Index = index;
    e.Title = std::move(title);
    e.Timed = timed;
    e.Start = start;
    e.DurationMinutes = minutes;
    e.Repeat = repeat;
    e.RawRepeat = static_cast<int>(repeat);
    return e;
}

TEST(WriteICalendar, TimedAllDayAlarmsRepeatsAndSkippedOccurrences) {
    CalendarEvent meeting =
        Event(0, "Meeting; room 5, floor 2", true, {2006, 2, 25, 10, 0, 0}, 30, RepeatKind::MonthlyOnWeekday);
    meeting.Alarm = LocalDateTime{2006, 2, 25, 9, 30, 0};
    meeting.Skipped = {1};
    CalendarEvent birthday = Event(1, "День рождения", false, {2006, 6, 1, 0, 0, 0}, 0, RepeatKind::Yearly);
    birthday.Alarm = LocalDateTime{2006, 5, 31, 20, 0, 0};
    const CalendarEvent once = Event(2, "x", true, {2006, 7, 1, 8, 5, 0}, 90, RepeatKind::None);

    EXPECT_EQ(WriteICalendar({meeting, birthday, once}, {"imei-351234567890123.korvane", {2027, 1, 4, 11, 25, 0}}),
              "BEGIN:VCALENDAR\r\n"
              "VERSION:2.0\r\n"
              "PRODID:-//Korvane//Korvane//EN\r\n"
              "BEGIN:VEVENT\r\n"
              "UID:0-20060225T100000@imei-351234567890123.korvane\r\n"
              "DTSTAMP:20270104T112500Z\r\n"
              "DTSTART:20060225T100000\r\n"
              "DURATION:PT30M\r\n"
              "SUMMARY:Meeting\\; room 5\\, floor 2\r\n"
              "RRULE:FREQ=MONTHLY;BYDAY=4SA\r\n"
              "EXDATE:20060325T100000\r\n"
              "BEGIN:VALARM\r\n"
              "ACTION:DISPLAY\r\n"
              "DESCRIPTION:Meeting\\; room 5\\, floor 2\r\n"
              "TRIGGER:-PT30M\r\n"
              "END:VALARM\r\n"
              "END:VEVENT\r\n"
              "BEGIN:VEVENT\r\n"
              "UID:1-20060601@imei-351234567890123.korvane\r\n"
              "DTSTAMP:20270104T112500Z\r\n"
              "DTSTART;VALUE=DATE:20060601\r\n"
              "DURATION:P1D\r\n"
              "SUMMARY:День рождения\r\n"
              "RRULE:FREQ=YEARLY\r\n"
              "BEGIN:VALARM\r\n"
              "ACTION:DISPLAY\r\n"
              "DESCRIPTION:День рождения\r\n"
              "TRIGGER:-PT4H\r\n"
              "END:VALARM\r\n"
              "END:VEVENT\r\n"
              "BEGIN:VEVENT\r\n"
              "UID:2-20060701T080500@imei-351234567890123.korvane\r\n"
              "DTSTAMP:20270104T112500Z\r\n"
              "DTSTART:20060701T080500\r\n"
              "DURATION:PT1H30M\r\n"
              "SUMMARY:x\r\n"
              "END:VEVENT\r\n"
              "END:VCALENDAR\r\n");
}

TEST(RepeatRule, EachRepeatKind) {
    const struct {
        RepeatKind Repeat;
        LocalDateTime Start;
        std::string Rule;
    } cases[] = {
        {RepeatKind::None, {2027, 1, 4}, ""},
        {RepeatKind::Daily, {2027, 1, 4}, "FREQ=DAILY"},
        {RepeatKind::Weekly, {2027, 1, 4}, "FREQ=WEEKLY"},
        {RepeatKind::MonthlyOnDate, {2027, 1, 31}, "FREQ=MONTHLY;BYMONTHDAY=31"},
        {RepeatKind::MonthlyOnWeekday, {2027, 1, 4}, "FREQ=MONTHLY;BYDAY=1MO"},
        {RepeatKind::MonthlyOnWeekday, {2027, 1, 28}, "FREQ=MONTHLY;BYDAY=4TH"},
        {RepeatKind::MonthlyOnWeekday, {2027, 1, 29}, "FREQ=MONTHLY;BYDAY=-1FR"},
        {RepeatKind::Yearly, {2024, 2, 29}, "FREQ=YEARLY"},
    };
    for (const auto& c : cases) {
        CalendarEvent e;
        e.Repeat = c.Repeat;
        e.Start = c.Start;
        EXPECT_EQ(RepeatRule(e), c.Rule);
    }
    EXPECT_EQ(IcsDuration(0), "PT0M");
    EXPECT_EQ(IcsDuration(60), "PT1H");
    EXPECT_EQ(IcsDuration(-1500), "-PT25H");
    EXPECT_EQ(IcsDuration(15), "PT15M");
}

}  // namespace
}  // namespace korvane::phonedata
