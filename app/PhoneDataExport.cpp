#include "app/PhoneDataExport.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "phonedata/codec/ICalendar.h"
#include "phonedata/codec/MessageExport.h"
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
            phonedata::MessageExportOptions options;
            // The export's moment stands for a message the phone did not stamp, in UTC as korvane-p2k gives it.
            options.BackupTime = {CivilFromSeconds(when.UtcSeconds), 0};
            options.Phonebook = data.Entries;
            return format == ExportFormat::MessagesXml ? phonedata::WriteMessagesXml(data.Messages, options)
                                                       : phonedata::WriteMessagesText(data.Messages, options);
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
