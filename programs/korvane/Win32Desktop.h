#pragma once
// The Windows program on a desktop: the Phone window's settings, and one
// Korvane per working folder.
#include <memory>

#include "app/PhoneWindow.h"
#include "platform/Gui.h"
#include "platform/win32/Win32OnlyInstance.h"

namespace korvane {

// The Phone window's settings, in %APPDATA%\Korvane\settings, one
// "key=value" a line.
PhoneWindowSettings LoadPhoneWindowSettings();
void SavePhoneWindowSettings(const PhoneWindowSettings& settings);

// The working folder's lock, kept while the program runs. A second start in
// the same folder asks the running one to open its Phone window and ends
// with exitCode 0; where the running one does not listen, it tells the user
// in a box (and on stderr) and ends with 1.
std::unique_ptr<Win32OnlyInstance> TakeOnlyInstance(IDialogs& dialogs, int& exitCode);

}  // namespace korvane
