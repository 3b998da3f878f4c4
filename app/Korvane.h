#pragma once
// The program's entry: Form1 with its components, then Form2 hidden, then the
// message loop until Form1 is closed or the program is asked to quit, then the
// teardown of an unplug where a mirror stands.
#include <functional>

#include "app/PhoneWindow.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/Gui.h"
#include "platform/Platform.h"

namespace korvane {

// The Phone window beside the two windows, where the platform has one.
struct PhoneWindowHooks {
    // The settings it remembers; empty: none kept.
    std::function<PhoneWindowSettings()> LoadSettings = {};
    std::function<void(const PhoneWindowSettings&)> SaveSettings = {};
    // Handed the way to open the window once it exists (a second start of the program opens it).
    std::function<void(std::function<void()> open)> OfferOpen = {};
    // Handed the window's logic once it exists, and null before it goes (tests and the demo).
    std::function<void(PhoneWindow*)> OnWindow = {};
};

// onStarted runs once both windows exist, before the loop (the emulated
// phone and the unattended demo hook in there).
int RunKorvane(IApplication& app, Platform& platform, const std::function<void(TForm1&, TForm2&)>& onStarted = {},
               const PhoneWindowHooks& phone = {});

}  // namespace korvane
