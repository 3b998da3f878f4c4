#include "app/PhoneDataExport.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "phonedata/MessageFiles.h"
#include "phonedata/codec/ICalendar.h"
#include "phonedata/codec/Recurrence.h"
#include "phonedata/codec/VCard.h"

namespace korvane {

std::optional<ExportFormat> FormatOfFile(const std::string& path) {
    const auto dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    std::string ending = path.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == "vcf") return ExportFormat::VCard;
    if (ending == "xml") return ExportFormat::MessagesXml;
    if (ending == "txt") return ExportFormat::MessagesText;
    if (ending == "ics") return ExportFormat::ICalendar;
    return std::nullopt;
}

ExportTime ExportTimeNow() {
    return {static_cast<std::int64_t>(std::time(nullptr))};
}

std::string ExportBytes(ExportFormat format, const PhoneData& data, const ExportTime& when) {
    switch (format) {
        case ExportFormat::VCard:
            return phonedata::WriteVCards(phonedata::GroupContacts(data.Entries));
        case ExportFormat::MessagesXml:
        case ExportFormat::MessagesText: {
            phonedata::MessageFiles files = phonedata::WriteMessageFiles(data.Messages, data.Entries, when.UtcSeconds);
            return format == ExportFormat::MessagesXml ? std::move(files.Xml) : std::move(files.Text);
        }
        case ExportFormat::ICalendar: {
            phonedata::ICalendarOptions options;
            options.StampUtc = CivilFromSeconds(when.UtcSeconds);
            return phonedata::WriteICalendar(data.Events, options);
        }
    }
    return {};
}

}  // namespace korvane
