#include "phonedata/BackupReport.h"

#include <cstdio>

#include "phonedata/codec/Text.h"

namespace korvane::phonedata {

namespace {

// A JSON string. Control characters are escaped as they are (a raw line
// keeps them visible); what is no UTF-8 becomes U+FFFD.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        for (const char c : CleanText(text.substr(start, end - start))) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != 0x7F) continue;
        flush(i);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
        out += escaped;
        start = i + 1;
    }
    flush(text.size());
    return out + "\"";
}

const char* AreaName(DataArea area) {
    switch (area) {
        case DataArea::Phone:
            return "phone";
        case DataArea::Contacts:
            return "contacts";
        case DataArea::Messages:
            return "messages";
        case DataArea::Calendar:
            return "calendar";
    }
    return "phone";
}

}  // namespace

LocalDateTime UtcFromSeconds(std::int64_t seconds) {
    // Days to a civil date (the proleptic Gregorian calendar).
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return LocalDateTime{
        year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

std::string IsoUtc(std::int64_t seconds) {
    const LocalDateTime t = UtcFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return text;
}

std::string BackupJson(const BackupReport& report) {
    std::string json = "{\n";
    json += "  \"phone\": {\"maker\": " + Quoted(report.Maker) + ", \"model\": " + Quoted(report.Model) +
            ", \"imei\": " + Quoted(report.Imei) + ", \"firmware\": " + Quoted(report.Firmware) + "},\n";
    json += "  \"when\": " + Quoted(IsoUtc(report.WhenSeconds)) + ",\n";
    json += "  \"counts\": {";
    bool first = true;
    for (const auto& [part, count] : report.Counts) {
        json += (first ? "" : ", ") + Quoted(part) + ": " + std::to_string(count);
        first = false;
    }
    json += "},\n  \"failed\": [";
    first = true;
    for (const auto& [part, why] : report.Failed) {
        json +=
            std::string(first ? "\n" : ",\n") + "    {\"part\": " + Quoted(part) + ", \"reason\": " + Quoted(why) + "}";
        first = false;
    }
    json += first ? "],\n" : "\n  ],\n";
    json += "  \"notes\": [";
    first = true;
    for (const auto& note : report.Notes) {
        json += std::string(first ? "\n" : ",\n") + "    {\"area\": " + Quoted(AreaName(note.Area)) +
                ", \"entry\": " + Quoted(note.Entry) + ", \"what\": " + Quoted(note.What);
        if (!note.Raw.empty()) json += ", \"raw\": " + Quoted(note.Raw);
        json += "}";
        first = false;
    }
    json += first ? "]\n" : "\n  ]\n";
    return json + "}\n";
}

}  // namespace korvane::phonedata
