#pragma once
// The Linux program on a desktop: a start from the menu (`--desktop`) works
// in the user's data folder, only one Korvane runs per user, and the
// mirror's volumes go into the file managers' side bars.
#include <optional>
#include <string>
#include <vector>

#include "app/PhoneWindow.h"
#include "platform/DesktopPlaces.h"
#include "platform/linux/DesktopSession.h"

namespace korvane {

// With `--desktop` (desktop true) the working directory becomes
// $XDG_DATA_HOME/korvane, its drives folder made there on the first start.
// Without it the working directory stays as it is. An exit status when the
// program cannot go on (the reason printed).
std::optional<int> EnterStartFolder(bool desktop);

// Once the toolkit runs: the per-user lock, kept while the program runs. A
// second Korvane asks the running one to open its Phone window and ends
// with exitCode 0; where the running one does not listen, it tells the user
// in a box (and on stderr) and ends with 1.
std::optional<InstanceLock> TakeOnlyInstance(int& exitCode);

// The Phone window's settings, in $XDG_CONFIG_HOME/korvane/settings
// (~/.config/korvane/settings without it), one "key=value" a line.
PhoneWindowSettings LoadPhoneWindowSettings();
void SavePhoneWindowSettings(const PhoneWindowSettings& settings);

// The side bars of the user's file managers, for the program's lifetime.
IDesktopPlaces& UserDesktopPlaces();

}  // namespace korvane
