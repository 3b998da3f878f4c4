#pragma once
// The Phone window's exports: the same writers as korvane-p2k's, so a file
// saved from the window is byte for byte the command line's of the same data.
#include <cstdint>
#include <optional>
#include <string>

#include "app/PhoneDataModels.h"

namespace korvane {

enum class ExportFormat { VCard, MessagesXml, MessagesText, ICalendar };

// The format a chosen file's name asks for (".vcf", ".xml", ".txt", ".ics",
// in any case); none for another ending.
std::optional<ExportFormat> FormatOfFile(const std::string& path);

// When an export is made: stamped into the calendar and given to the
// messages the phone did not stamp.
struct ExportTime {
    std::int64_t UtcSeconds = 0;
};
ExportTime ExportTimeNow();

// The file's bytes. Contacts: the people of data.Entries; messages:
// data.Messages, named from data.Entries; calendar: data.Events.
std::string ExportBytes(ExportFormat format, const PhoneData& data, const ExportTime& when);

}  // namespace korvane
