#pragma once
// The datebook as iCalendar: one VEVENT an event, its times floating local
// times as the phone keeps them, all-day events as dates, the alarm as a
// VALARM relative to the start (so it repeats with the event), the repeat as
// an RRULE that runs forever, skipped occurrences as EXDATE.
#include <string>
#include <vector>

#include "phonedata/codec/Records.h"

namespace korvane::phonedata {

struct ICalendarOptions {
    // The right-hand side of every UID: names the phone, so events of two
    // phones never share one (e.g. "imei-351234567890123.korvane").
    std::string UidDomain = "korvane";
    LocalDateTime StampUtc;  // DTSTAMP: when the export was made, in UTC
};

std::string WriteICalendar(const std::vector<CalendarEvent>& events, const ICalendarOptions& options);

// The parts of the writer, for the window and the tests.
std::string RepeatRule(const CalendarEvent& event);  // "FREQ=...", empty for no repeat
std::string IcsDuration(int minutes);                // "PT30M", "PT1H30M", "-PT15M"

}  // namespace korvane::phonedata
