#pragma once
// The Phone window's exports: the same writers as korvane-p2k's, so a file
// saved from the window is byte for byte the command line's of the same data.
#include <optional>
#include <string>

#include "app/PhoneDataModels.h"

namespace korvane {

enum class ExportFormat { VCard, MessagesXml, MessagesText, ICalendar };

// The format a chosen file's name asks for (".vcf", ".xml", ".txt", ".ics",
// in any case); none for another ending.
std::optional<ExportFormat> FormatOfFile(const std::string& path);

// The file's bytes; none where this build has no writer for the format.
std::optional<std::string> ExportBytes(ExportFormat format, const PhoneData& data);

}  // namespace korvane
