#include "phonedata/codec/ICalendar.h"

#include <cstdio>
#include <cstdlib>

#include "phonedata/codec/ContentLines.h"
#include "phonedata/codec/Recurrence.h"

namespace korvane::phonedata {

namespace {

constexpr const char* kWeekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

std::string Date(const LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.Year % 10000, t.Month % 100, t.Day % 100);
    return text;
}

std::string DateTime(const LocalDateTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "T%02d%02d%02d", t.Hour % 100, t.Minute % 100, t.Second % 100);
    return Date(t) + text;
}

// Minutes from a to b, wall clock against wall clock.
long long MinutesBetween(const LocalDateTime& a, const LocalDateTime& b) {
    return (SecondsFromCivil(b) - SecondsFromCivil(a)) / 60;
}

void WriteEvent(std::string& out, const CalendarEvent& e, const ICalendarOptions& options) {
    out += FoldLine("BEGIN:VEVENT");
    out += FoldLine("UID:" + std::to_string(e.Index) + "-" + (e.Timed ? DateTime(e.Start) : Date(e.Start)) + "@" +
                    EscapeText(options.UidDomain));
    out += FoldLine("DTSTAMP:" + DateTime(options.StampUtc) + "Z");
    if (e.Timed) {
        out += FoldLine("DTSTART:" + DateTime(e.Start));
        out += FoldLine("DURATION:" + IcsDuration(e.DurationMinutes));
    } else {
        // A date's duration is whole days; the phone's minutes mean little here.
        const int days = e.DurationMinutes > 1440 ? (e.DurationMinutes + 1439) / 1440 : 1;
        out += FoldLine("DTSTART;VALUE=DATE:" + Date(e.Start));
        out += FoldLine("DURATION:P" + std::to_string(days) + "D");
    }
    out += FoldLine("SUMMARY:" + EscapeText(e.Title));
    if (const std::string rule = RepeatRule(e); !rule.empty()) {
        out += FoldLine("RRULE:" + rule);
        std::string dates;
        for (int n : e.Skipped) {
            const std::optional<LocalDateTime> at = OccurrenceStart(e, n);
            if (!at) continue;
            if (!dates.empty()) dates += ',';
            dates += e.Timed ? DateTime(*at) : Date(*at);
        }
        if (!dates.empty()) out += FoldLine((e.Timed ? "EXDATE:" : "EXDATE;VALUE=DATE:") + dates);
    }
    if (e.Alarm) {
        LocalDateTime start = e.Start;
        if (!e.Timed) start.Hour = start.Minute = start.Second = 0;
        out += FoldLine("BEGIN:VALARM");
        out += FoldLine("ACTION:DISPLAY");
        out += FoldLine("DESCRIPTION:" + EscapeText(e.Title));
        out += FoldLine("TRIGGER:" + IcsDuration(static_cast<int>(MinutesBetween(start, *e.Alarm))));
        out += FoldLine("END:VALARM");
    }
    out += FoldLine("END:VEVENT");
}

}  // namespace

std::string IcsDuration(int minutes) {
    std::string out = minutes < 0 ? "-PT" : "PT";
    const int m = std::abs(minutes);
    if (m >= 60) out += std::to_string(m / 60) + "H";
    if (m % 60 != 0 || m == 0) out += std::to_string(m % 60) + "M";
    return out;
}

std::string RepeatRule(const CalendarEvent& e) {
    switch (e.Repeat) {
        case RepeatKind::None:
            return "";
        case RepeatKind::Daily:
            return "FREQ=DAILY";
        case RepeatKind::Weekly:
            return "FREQ=WEEKLY";
        case RepeatKind::MonthlyOnDate:
            return "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(e.Start.Day);
        case RepeatKind::MonthlyOnWeekday: {
            const NthWeekday rule = NthWeekdayOf(e.Start);
            return "FREQ=MONTHLY;BYDAY=" + std::to_string(rule.Week) + kWeekdays[rule.Day];
        }
        case RepeatKind::Yearly:
            return "FREQ=YEARLY";
    }
    return "";
}

std::string WriteICalendar(const std::vector<CalendarEvent>& events, const ICalendarOptions& options) {
    std::string out;
    out += FoldLine("BEGIN:VCALENDAR");
    out += FoldLine("VERSION:2.0");
    out += FoldLine("PRODID:-//Korvane//Korvane//EN");
    for (const CalendarEvent& e : events) WriteEvent(out, e, options);
    out += FoldLine("END:VCALENDAR");
    return out;
}

}  // namespace korvane::phonedata
