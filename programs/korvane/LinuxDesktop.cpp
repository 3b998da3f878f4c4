#include "programs/korvane/LinuxDesktop.h"

#include <cstdio>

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

std::optional<InstanceLock> TakeOnlyInstance() {
    auto lock = InstanceLock::Take();
    if (lock) return lock;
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

}  // namespace korvane
