// Korvane on Windows: plain Win32 windows over the Windows backend (SetupAPI,
// the P2K driver's I/O control, comm calls, DOS device names, shell change
// notifications). `--emulate [DIR]` puts an emulated phone on an in-process
// bus instead of the USB devices, to try the program without a phone. Without
// options the program takes no command line.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Korvane.h"
#include "emulator/EmulatedBus.h"
#include "korvane/platform/Cp1251.h"
#include "platform/win32/Win32Application.h"
#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Platform.h"

namespace {

using namespace korvane;

struct Options {
    bool Emulate = false;
    std::string PhoneFolder;  // the emulated phone's files; empty: a sample tree in memory
};

constexpr std::uint32_t kPlugDelayMs = 1500;
constexpr std::uint32_t kSwitchDelayMs = 800;
constexpr std::uint32_t kBusTickMs = 50;

std::optional<Options> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    if (args.empty()) return options;
    if (args[0] != "--emulate" || args.size() > 2) return std::nullopt;
    options.Emulate = true;
    if (args.size() == 2) options.PhoneFolder = args[1];
    return options;
}

void PrintLine(const std::string& utf8) {
    std::cout << utf8 << std::endl;
}

// A balloon or box on one line of the log: its line breaks are shown, not made.
void TraceLine(const std::string& utf8) {
    std::string line;
    for (char c : utf8) line += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    PrintLine(line);
}

const char* DebugKind(TDebugType type) {
    return type == dtInfo ? "info" : "error";
}

int Run(const Options& options) {
    Win32Options guiOptions;
    if (options.Emulate) guiOptions.Trace = TraceLine;
    Win32Platform services;
    Win32Application app(guiOptions);
    std::unique_ptr<emu::EmulatedBus> bus;
    emu::EmulatedPhone* phone = nullptr;
    if (options.Emulate) {
        bus = std::make_unique<emu::EmulatedBus>(nullptr, &services.Clock());
        bus->SetBroadcaster([&services](const Guid& interfaceClass, std::uint32_t eventCode) {
            services.Windows().BroadcastDeviceChange(interfaceClass, eventCode);
        });
        std::unique_ptr<emu::IPhoneStorage> storage =
            options.PhoneFolder.empty() ? emu::MakeSampleStorage() : emu::MakeFolderStorage(options.PhoneFolder);
        phone = &bus->AddPhone(std::move(storage), emu::PhoneMode::Unplugged);
        phone->SetSwitchDelayMs(kSwitchDelayMs);
    }
    // The devices: the USB bus through the drivers, or the emulated phone's bus.
    IDeviceEnumeration& enumeration = bus ? static_cast<IDeviceEnumeration&>(*bus) : services.Enumeration();
    IDeviceIo& deviceIo = bus ? static_cast<IDeviceIo&>(*bus) : services.DeviceIo();
    ISerialPort& serial = bus ? static_cast<ISerialPort&>(*bus) : services.Serial();
    Platform platform{services.Clock(), enumeration,           services.Windows(), deviceIo,
                      serial,           services.DosDevices(), services.Shell(),   services.Files()};

    std::unique_ptr<ITimer> busTick;
    std::unique_ptr<ITimer> plug;
    return RunKorvane(app, platform, [&](TForm1& form1, TForm2&) {
        if (!options.Emulate) return;
        // The emulated road is for watching: the components' debug events are printed.
        form1.MotoP2KMode1->ApplyDebugHook([](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool) {
            PrintLine(std::string("debug: P2K: ") + Cp1251ToUtf8(text) + " (" + DebugKind(type) + ")");
        });
        form1.MotoATMode1->ApplyDebugHook([](TMotoATModemItem&, const std::string& text, TDebugType type, bool) {
            PrintLine(std::string("debug: AT: ") + Cp1251ToUtf8(text) + " (" + DebugKind(type) + ")");
        });
        // The phone's switch delay runs on the clock; let it pass even while nothing polls the bus.
        busTick = app.CreateTimer();
        busTick->SetInterval(kBusTickMs);
        busTick->SetOnTimer([&bus] { bus->Tick(); });
        plug = app.CreateTimer();
        plug->SetInterval(kPlugDelayMs);
        plug->SetOnTimer([&plug, phone] {
            plug->SetEnabled(false);
            phone->Plug(emu::PhoneMode::Modem);
        });
        PrintLine("emulate: the phone is plugged in as a USB modem in a moment");
    });
}

}  // namespace

int main() {
    const auto options = ParseOptions(Utf8Arguments());
    if (!options) {
        std::cerr << "usage: korvane [--emulate [PHONE_DIR]]" << std::endl;
        return 2;
    }
    UseUtf8Console();
    return Run(*options);
}
