#include "app/PhoneDataExport.h"

#include <algorithm>
#include <cctype>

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

std::optional<std::string> ExportBytes(ExportFormat /*format*/, const PhoneData& /*data*/) {
    return std::nullopt;
}

}  // namespace korvane
