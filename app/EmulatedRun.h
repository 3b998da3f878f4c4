#pragma once
// The run with the emulated phone, the same on every platform: `--emulate
// [DIR]` puts one phone on an in-process bus in place of the USB devices and
// plugs it in as a USB modem a moment after start; `--demo [SCREENSHOT_DIR]`
// lets that phone go the whole road unattended (DemoRoad). Every balloon and
// box is printed, one line each; with --verbose, and always on the demo road,
// the components' debug events too and the texts exactly as shown.
#include <cstdint>
#include <functional>
#include <string>

#include "app/DemoRoad.h"
#include "app/Korvane.h"
#include "app/ProgramOptions.h"
#include "emulator/EmulatedPhone.h"
#include "platform/Gui.h"
#include "platform/Platform.h"
#include "platform/Trace.h"
#include "platform/Types.h"

namespace korvane {

// The host's services an emulated run keeps; enumeration, device I/O and the
// serial port are the emulated bus.
struct HostServices {
    IClock& Clock;
    IMessageWindows& Windows;
    IDosDevices& DosDevices;
    IShellNotifications& Shell;
    IFileSystem& Files;
    // The file managers' side bars, as in the run on the USB bus (--emulate
    // only; the demo leaves the user's side bars alone). None: not shown.
    IDesktopPlaces* Places = nullptr;
    // The phone's files served beside the mirror, as in the run on the USB
    // bus (--emulate only). None: not served.
    IServedFiles* Served = nullptr;
    // Where the emulated bus's transfers and modem lines are traced (--trace). None: not traced.
    ITrace* Trace = nullptr;
};

// What the run needs of the platform beyond the seam.
struct EmulatedRunHooks {
    // Hands a device change of the emulated bus to the program's windows.
    std::function<void(const Guid& interfaceClass, std::uint32_t eventCode)> BroadcastDeviceChange;

    // --emulate only: offers the user (a tray menu, signals) the unplug of
    // the phone and its plug-in again as a modem; empty: not offered.
    struct PlugControls {
        std::function<void()> Unplug;
        std::function<void()> Plug;
    };
    std::function<void(const PlugControls&)> OfferPlugControls;

    // --demo only.
    // Makes the pictures' folder (and its parents) and gives its full name, UTF-8.
    std::function<std::string(const std::string& utf8Folder)> MakePictureFolder;
    // Saves Form1, Form2 or the whole screen to fileName inside that folder.
    std::function<bool(DemoRoad::Shot, const std::string& utf8Folder, const std::string& fileName)> SavePicture;
    // How the pictures' file names end: the format SavePicture writes.
    std::string PictureExtension = ".png";
    // See DemoRoad::Hooks::AnnounceCreated; empty where writing a file is seen by itself.
    std::function<void(const std::string& ansiPath)> AnnounceCreated;
    // Ends the message loop with the exit code.
    std::function<void(int exitCode)> Quit;

    // The Phone window's settings and its opening by a second start.
    PhoneWindowHooks Phone;
    // Given the emulated phone before it is first plugged in (a benchmark's data).
    std::function<void(emu::EmulatedPhone&)> OnPhone;
};

// One line of the run's log on standard output (UTF-8).
void PrintRunLine(const std::string& utf8);
// A balloon or box as one line of the log: the application's trace in emulated
// runs, exactly as shown (TraceRunLine) or as a user reads it (SayRunLine).
void TraceRunLine(const std::string& utf8);
void SayRunLine(const std::string& utf8);

// Runs Korvane (RunKorvane) over the host's services and an emulated bus with
// one phone until Form1 is closed or the demo road ends; options.Run is
// Mode::Emulate or Mode::Demo.
int RunEmulated(IApplication& app, const HostServices& host, const Options& options, const EmulatedRunHooks& hooks);

}  // namespace korvane
