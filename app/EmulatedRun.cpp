#include "app/EmulatedRun.h"

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "app/Korvane.h"
#include "emulator/EmulatedBus.h"
#include "platform/Cp1251.h"

namespace korvane {

namespace {
// The phone's switch delay runs on the clock; the bus hands it on this often.
constexpr std::uint32_t kBusTickMs = 50;

std::unique_ptr<ITimer> StartTimer(IApplication& app, std::uint32_t milliseconds, std::function<void()> onTimer) {
    auto timer = app.CreateTimer();
    timer->SetInterval(milliseconds);
    timer->SetOnTimer(std::move(onTimer));
    timer->SetEnabled(true);
    return timer;
}
}  // namespace

void PrintRunLine(const std::string& utf8) {
    std::cout << utf8 << std::endl;
}

void TraceRunLine(const std::string& utf8) {
    PrintRunLine(OneLogLine(utf8));
}

void SayRunLine(const std::string& utf8) {
    PrintRunLine(ReadableLine(utf8));
}

int RunEmulated(IApplication& app, const HostServices& host, const Options& options, const EmulatedRunHooks& hooks) {
    const bool demo = options.Run == Mode::Demo;
    emu::EmulatedBus bus(nullptr, &host.Clock);
    bus.SetBroadcaster(hooks.BroadcastDeviceChange);
    std::unique_ptr<emu::IPhoneStorage> storage = options.Run == Mode::Emulate && !options.Folder.empty()
                                                      ? emu::MakeFolderStorage(options.Folder)
                                                      : emu::MakeSampleStorage();
    // The phone's own data behind its modem: the folder's phone-data.txt, or
    // the built-in data; a data file that does not parse ends the run.
    emu::PhoneData data;
    try {
        data = options.Run == Mode::Emulate && !options.Folder.empty() ? emu::LoadPhoneDataFromFolder(options.Folder)
                                                                       : emu::DefaultPhoneData();
    } catch (const emu::PhoneDataError& e) {
        std::cerr << "korvane: " << e.what() << std::endl;
        return 2;
    }
    emu::EmulatedPhone& phone = bus.AddPhone(std::move(storage), emu::PhoneMode::Unplugged);
    phone.SetPhoneData(std::move(data));
    phone.SetSwitchDelayMs(kSwitchDelayMs);
    if (hooks.OnPhone) hooks.OnPhone(phone);
    std::optional<TracingDeviceIo> tracedIo;
    std::optional<TracingSerialPort> tracedSerial;
    IDeviceIo& io = host.Trace ? static_cast<IDeviceIo&>(tracedIo.emplace(bus, *host.Trace)) : bus;
    ISerialPort& serial = host.Trace ? static_cast<ISerialPort&>(tracedSerial.emplace(bus, *host.Trace)) : bus;
    Platform platform{host.Clock, bus, host.Windows, io, serial, host.DosDevices, host.Shell, host.Files};
    if (!demo) {
        platform.Places = host.Places;
        platform.Served = host.Served;
    }

    std::unique_ptr<ITimer> busTick;
    std::unique_ptr<ITimer> plug;
    std::unique_ptr<DemoRoad> road;
    const auto onStarted = [&](TForm1& form1, TForm2& form2) {
        // The demo's road is for watching: the components' debug events are
        // printed there, and on the emulated road when asked for.
        if (demo || options.Verbose) {
            form1.MotoP2KMode1->ApplyDebugHook([](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool) {
                PrintRunLine(std::string("debug: P2K: ") + Cp1251ToHostName(text) + " (" + DebugKind(type) + ")");
            });
            form1.MotoATMode1->ApplyDebugHook([](TMotoATModemItem&, const std::string& text, TDebugType type, bool) {
                PrintRunLine(std::string("debug: AT: ") + Cp1251ToUtf8(text) + " (" + DebugKind(type) + ")");
            });
        }
        // Let the switch delay pass even while nothing polls the bus.
        busTick = StartTimer(app, kBusTickMs, [&bus] { bus.Tick(); });
        if (!demo) {
            plug = StartTimer(app, kPlugDelayMs, [&plug, &phone] {
                plug->SetEnabled(false);
                phone.Plug(emu::PhoneMode::Modem);
            });
            PrintRunLine("emulate: the phone is plugged in as a USB modem in a moment");
            if (hooks.OfferPlugControls) {
                EmulatedRunHooks::PlugControls controls;
                controls.Unplug = [&plug, &phone] {
                    plug->SetEnabled(false);
                    if (phone.Mode() == emu::PhoneMode::Unplugged) return;
                    PrintRunLine("emulate: the phone is unplugged");
                    phone.Unplug();
                };
                controls.Plug = [&plug, &phone] {
                    plug->SetEnabled(false);
                    if (phone.Mode() != emu::PhoneMode::Unplugged) return;
                    PrintRunLine("emulate: the phone is plugged in as a USB modem");
                    phone.Plug(emu::PhoneMode::Modem);
                };
                hooks.OfferPlugControls(controls);
            }
            return;
        }
        // The unattended road: boxes confirm themselves (the application's
        // options), every step is printed and Form1, Form2 and the screen are
        // saved as pictures.
        const std::string shots = hooks.MakePictureFolder(options.Folder);
        PrintRunLine("demo: screenshots go to " + shots);
        DemoRoad::Hooks roadHooks;
        roadHooks.Print = PrintRunLine;
        roadHooks.Screenshot = [&hooks, shots](DemoRoad::Shot shot, const std::string& name) {
            return hooks.SavePicture(shot, shots, name);
        };
        roadHooks.PictureExtension = hooks.PictureExtension;
        roadHooks.AnnounceCreated = hooks.AnnounceCreated;
        roadHooks.Finish = hooks.Quit;
        road = std::make_unique<DemoRoad>(app, form1, form2, phone, std::move(roadHooks));
        road->Start();
    };
    const int code = RunKorvane(app, platform, onStarted, hooks.Phone);
    road.reset();
    plug.reset();
    busTick.reset();
    return code;
}

}  // namespace korvane
