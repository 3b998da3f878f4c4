#include "programs/korvane/LinuxDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Language.h"
#include "app/Texts.h"
#include "platform/linux/XdgDesktopPlaces.h"
#include "platform/qt/QtWindows.h"
#include "programs/korvane/DesktopSettings.h"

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

}  // namespace

PhoneWindowSettings LoadPhoneWindowSettings() {
    std::ifstream in(SettingsFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePhoneWindowSettings(text.str());
}

void SavePhoneWindowSettings(const PhoneWindowSettings& settings) {
    const std::filesystem::path file = SettingsFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written beside and moved into place: a settings file is whole or the old one.
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << FormatPhoneWindowSettings(settings);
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
