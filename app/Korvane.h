#pragma once
// The program's entry: Form1 with its components, then Form2 hidden, then the
// message loop until Form1 is closed or the program is asked to quit, then the
// teardown of an unplug where a mirror stands.
#include <functional>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/Gui.h"
#include "platform/Platform.h"

namespace korvane {

// onStarted runs once both windows exist, before the loop (the emulated
// phone and the unattended demo hook in there).
int RunKorvane(IApplication& app, Platform& platform, const std::function<void(TForm1&, TForm2&)>& onStarted = {});

}  // namespace korvane
