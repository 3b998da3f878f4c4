#include "programs/korvane/LinuxDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Language.h"
#include "app/Texts.h"
#include "platform/linux/XdgDesktopPlaces.h"
#include "platform/qt/QtWindows.h"

namespace korvane {

std::optional<int> EnterStartFolder(bool desktop) {
    if (!desktop) return std::nullopt;
    std::string error;
    if (!EnterWorkingFolder(DesktopDataFolder(), error)) {
        std::fprintf(stderr, "korvane: %s\n", error.c_str());
        return 1;
    }
    return std::nullopt;
}

std::optional<InstanceLock> TakeOnlyInstance(int& exitCode) {
    auto lock = InstanceLock::Take();
    if (lock) return lock;
    if (StartRequests::Send("phone")) {
        std::fprintf(stderr, "korvane: Korvane already runs for this user; its Phone window is opened\n");
        exitCode = 0;
        return std::nullopt;
    }
    exitCode = 1;
    // The first one's mirror, drive letters and side-bar places are its own:
    // this one ends before touching any of them.
    std::fprintf(stderr, "korvane: Korvane already runs for this user (%s is held)\n",
                 InstanceLock::DefaultLockFile().c_str());
    qt::QtDialogs({}, -1).ShowMessage(Tr(texts::kAlreadyRunning));
    return std::nullopt;
}

IDesktopPlaces& UserDesktopPlaces() {
    static XdgDesktopPlaces places;
    return places;
}

namespace {

std::string SettingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config && *config == '/' ? config : std::string(home && *home ? home : "/") + "/.config";
    return base + "/korvane/settings";
}

// A value on one line: backslashes and line ends escaped.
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

std::string Unescaped(const std::string& value) {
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

PhoneWindowSettings LoadPhoneWindowSettings() {
    PhoneWindowSettings settings;
    std::ifstream in(SettingsFile());
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = Unescaped(line.substr(equals + 1));
        if (key == "phone-window-geometry")
            settings.Geometry = value;
        else if (key == "backup-folder")
            settings.BackupFolder = value;
        else if (key == "export-folder")
            settings.ExportFolder = value;
    }
    return settings;
}

void SavePhoneWindowSettings(const PhoneWindowSettings& settings) {
    const std::filesystem::path file = SettingsFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written beside and moved into place: a settings file is whole or the old one.
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "phone-window-geometry=" << Escaped(settings.Geometry) << "\n"
            << "backup-folder=" << Escaped(settings.BackupFolder) << "\n"
            << "export-folder=" << Escaped(settings.ExportFolder) << "\n";
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, ec);
            std::fprintf(stderr, "korvane: the settings could not be written to %s\n", file.c_str());
            return;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace korvane
