#include "programs/korvane/DesktopSettings.h"

namespace korvane {

namespace {

std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

std::string FormatPhoneWindowSettings(const PhoneWindowSettings& settings) {
    return "phone-window-geometry=" + Escaped(settings.Geometry) + "\n" +
           "backup-folder=" + Escaped(settings.BackupFolder) + "\n" +
           "export-folder=" + Escaped(settings.ExportFolder) + "\n";
}

PhoneWindowSettings ParsePhoneWindowSettings(std::string_view text) {
    PhoneWindowSettings settings;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        std::string value = Unescaped(line.substr(equals + 1));
        if (key == "phone-window-geometry")
            settings.Geometry = std::move(value);
        else if (key == "backup-folder")
            settings.BackupFolder = std::move(value);
        else if (key == "export-folder")
            settings.ExportFolder = std::move(value);
    }
    return settings;
}

}  // namespace korvane
