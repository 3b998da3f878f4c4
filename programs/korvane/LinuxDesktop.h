#pragma once
// The Linux program on a desktop: a start from the menu (`--desktop`) works
// in the user's data folder, only one Korvane runs per user, and the
// mirror's volumes go into the file managers' side bars.
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopPlaces.h"
#include "platform/linux/DesktopSession.h"

namespace korvane {

// With `--desktop` (desktop true) the working directory becomes
// $XDG_DATA_HOME/korvane, its drives folder made there on the first start.
// Without it the working directory stays as it is. An exit status when the
// program cannot go on (the reason printed).
std::optional<int> EnterStartFolder(bool desktop);

// Once the toolkit runs: the per-user lock, kept while the program runs. A
// second Korvane tells the user in a box (and on stderr) and gets nothing.
std::optional<InstanceLock> TakeOnlyInstance();

// The side bars of the user's file managers, for the program's lifetime.
IDesktopPlaces& UserDesktopPlaces();

}  // namespace korvane
