// Korvane on Windows: plain Win32 windows over the Windows backend (SetupAPI,
// the P2K driver's I/O control, comm calls, DOS device names, shell change
// notifications). `--emulate [DIR]` and `--demo [SCREENSHOT_DIR]` run the
// emulated phone in place of the USB devices (app/EmulatedRun.h), to try the
// program without a phone; --help tells every option.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/EmulatedRun.h"
#include "app/Korvane.h"
#include "app/Language.h"
#include "app/ProgramOptions.h"
#include "app/Texts.h"
#include "platform/Trace.h"
#include "platform/win32/Win32Application.h"
#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Language.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Text.h"
#include "programs/korvane/Win32Desktop.h"

namespace {

using namespace korvane;

// The emulated run on Win32: device changes to the registered windows, the
// demo's pictures as BMP files.
EmulatedRunHooks Win32RunHooks(Win32Application& app, Win32Platform& services) {
    EmulatedRunHooks hooks;
    hooks.BroadcastDeviceChange = [&services](const Guid& interfaceClass, std::uint32_t eventCode) {
        services.Windows().BroadcastDeviceChange(interfaceClass, eventCode);
    };
    hooks.MakePictureFolder = Win32Application::MakePictureFolder;
    hooks.PictureExtension = ".bmp";
    hooks.SavePicture = [&app](DemoRoad::Shot shot, const std::string& folder, const std::string& name) {
        const std::string file = folder + "\\" + name;
        switch (shot) {
            case DemoRoad::Shot::MainWindow:
                return app.SaveMainWindow(file);
            case DemoRoad::Shot::CopyWindow:
                return app.SaveCopyWindow(file);
            case DemoRoad::Shot::Screen:
                return Win32Application::SaveScreen(file);
        }
        return false;
    };
    // The road announces its file by the folder it really went to, the form
    // the mirror's watch reports.
    hooks.AnnounceCreated = [&services](const std::string& ansiPath) {
        Win32Application::AnnounceCreatedFile(AnsiToWide(services.Files().ResolvePath(ansiPath)));
    };
    hooks.Quit = [&app](int exitCode) { app.Quit(exitCode); };
    return hooks;
}

int Run(const Options& options) {
    const bool emulated = options.Run != Mode::Phone;
    Win32Options guiOptions;
    if (emulated) guiOptions.Trace = options.Verbose || options.Run == Mode::Demo ? TraceRunLine : SayRunLine;
    if (options.Run == Mode::Demo) guiOptions.AutoConfirmMs = kAutoConfirmMs;
    Win32Platform services;
    // Every transfer and modem line as it happens, when asked for.
    std::unique_ptr<TraceWriter> trace;
    if (!options.TraceFile.empty()) {
        std::string error;
        TraceWriter::Sink sink = OpenTraceFile(options.TraceFile, error);
        if (!sink) {
            std::cerr << "korvane: " << error << std::endl;
            return 1;
        }
        trace = std::make_unique<TraceWriter>(std::move(sink), services.Clock(), options.TraceData);
        TraceHeader(*trace, std::string("korvane ") + KORVANE_VERSION, options.CommandLine);
    }
    Win32Application app(guiOptions);
    int exitCode = 0;
    const auto onlyInstance = TakeOnlyInstance(app.Dialogs(), exitCode);
    if (!onlyInstance) return exitCode;
    // The Phone window: its settings, and a second start that opens it.
    PhoneWindowHooks phone;
    phone.LoadSettings = LoadPhoneWindowSettings;
    phone.SaveSettings = SavePhoneWindowSettings;
    phone.OfferOpen = [&onlyInstance](std::function<void()> open) { onlyInstance->SetOnOpenAsked(std::move(open)); };
    if (emulated) {
        HostServices host{services.Clock(), services.Windows(), services.DosDevices(), services.Shell(),
                          services.Files()};
        host.Trace = trace.get();
        EmulatedRunHooks hooks = Win32RunHooks(app, services);
        hooks.Phone = phone;
        hooks.OfferPlugControls = [&app](const EmulatedRunHooks::PlugControls& controls) {
            if (ITrayIcon* tray = app.Tray()) {
                tray->AddMenuEntry(Tr(texts::kUnplugEmulated), controls.Unplug);
                tray->AddMenuEntry(Tr(texts::kPlugEmulated), controls.Plug);
            }
        };
        return RunEmulated(app, host, options, hooks);
    }
    const Platform system = services.Context();
    if (!trace) {
        Platform platform = system;
        return RunKorvane(app, platform, {}, phone);
    }
    TracingDeviceIo tracedIo(system.DeviceIo, *trace);
    TracingSerialPort tracedSerial(system.Serial, *trace);
    Platform platform{system.Clock, system.Enumeration, system.Windows, tracedIo,
                      tracedSerial, system.DosDevices,  system.Shell,   system.Files};
    platform.Places = system.Places;
    platform.RecordFolder = system.RecordFolder;
    platform.Served = system.Served;
    platform.WhyPhoneWillNotOpen = system.WhyPhoneWillNotOpen;
    return RunKorvane(app, platform, {}, phone);
}

}  // namespace

int main() {
    std::vector<std::string> args = Utf8Arguments();
    std::string error;
    // The language first: every text from here on is in it.
    if (!SelectLanguage(args, UserUiLanguage(), error)) {
        std::cerr << "korvane: " << error << std::endl;
        return 2;
    }
    auto options = ParseOptions(args, &error);
    // The menu's start folder is a Linux desktop's; here it is no option.
    if (options && options->Desktop) {
        error = "unknown option --desktop";
        options.reset();
    }
    if (!options) {
        std::cerr << "korvane: " << error << "\n" << UsageLine(false) << std::flush;
        return 2;
    }
    UseUtf8Console();
    if (options->Run == Mode::Help) {
        std::cout << UsageText(false) << std::flush;
        return 0;
    }
    if (options->Run == Mode::Version) {
        std::cout << "korvane " << KORVANE_VERSION << std::endl;
        return 0;
    }
    // A phone folder named wrongly would otherwise be a new, empty phone.
    if (options->Run == Mode::Emulate && !options->Folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::path(Utf8ToWide(options->Folder)), ec)) {
            std::cerr << "korvane: no phone folder " << options->Folder
                      << " (make it, with the volumes in a\\, b\\, c\\, or leave it out for a sample phone)"
                      << std::endl;
            return 2;
        }
    }
    return Run(*options);
}
