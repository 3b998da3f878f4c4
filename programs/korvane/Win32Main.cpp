// Korvane on Windows: plain Win32 windows over the Windows backend (SetupAPI,
// the P2K driver's I/O control, comm calls, DOS device names, shell change
// notifications). `--emulate [DIR]` puts an emulated phone on an in-process
// bus instead of the USB devices, to try the program without a phone;
// `--demo [SCREENSHOT_DIR]` runs that phone's whole road unattended. Without
// options the program takes no command line.
#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DemoRoad.h"
#include "app/Korvane.h"
#include "app/ProgramOptions.h"
#include "emulator/EmulatedBus.h"
#include "platform/Cp1251.h"
#include "platform/win32/Win32Application.h"
#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Text.h"

namespace {

using namespace korvane;

constexpr std::uint32_t kBusTickMs = 50;

void PrintLine(const std::string& utf8) {
    std::cout << utf8 << std::endl;
}

void TraceLine(const std::string& utf8) {
    PrintLine(OneLogLine(utf8));
}

// A 24-bit bottom-up BMP of the bitmap; false when it cannot be written.
bool SaveBitmap(HDC dc, HBITMAP bitmap, int width, int height, const std::wstring& file) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * 3 + 3) / 4) * 4;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::uint32_t>(height));
    if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                    DIB_RGB_COLORS) == 0)
        return false;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(file.c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// A window as it draws itself (PrintWindow, so overlapping windows do not
// show), or the whole screen when window is 0.
bool SaveWindow(HWND window, const std::wstring& file) {
    if (window != nullptr && !::IsWindowVisible(window)) return false;
    RECT rect{};
    if (window != nullptr) {
        if (!::GetWindowRect(window, &rect)) return false;
    } else {
        rect = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    bool drawn = window != nullptr ? ::PrintWindow(window, memory, 0) != FALSE
                                   : ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
    ::SelectObject(memory, old);
    if (drawn) drawn = SaveBitmap(memory, bitmap, width, height, file);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return drawn;
}

// The unattended road: boxes confirm themselves, every step is printed and
// Form1, Form2 and the screen are saved as BMP pictures into shotsUtf8.
std::unique_ptr<DemoRoad> StartDemo(Win32Application& app, Win32Platform& services, TForm1& form1, TForm2& form2,
                                    emu::EmulatedPhone& phone, const std::string& shotsUtf8) {
    std::wstring shots = Utf8ToWide(shotsUtf8);
    wchar_t full[MAX_PATH] = {};
    if (::GetFullPathNameW(shots.c_str(), MAX_PATH, full, nullptr) != 0) shots = full;
    // Takes absolute paths only; an existing folder is fine.
    ::SHCreateDirectoryExW(nullptr, shots.c_str(), nullptr);
    PrintLine("demo: screenshots go to " + WideToUtf8(shots));
    DemoRoad::Hooks hooks;
    hooks.Print = PrintLine;
    hooks.PictureExtension = ".bmp";
    hooks.Screenshot = [&app, shots](DemoRoad::Shot shot, const std::string& name) {
        const std::wstring file = shots + L"\\" + Utf8ToWide(name);
        switch (shot) {
            case DemoRoad::Shot::MainWindow:
                return SaveWindow(reinterpret_cast<HWND>(app.MainWindowHandle()), file);
            case DemoRoad::Shot::CopyWindow:
                return SaveWindow(reinterpret_cast<HWND>(app.CopyWindowHandle()), file);
            case DemoRoad::Shot::Screen:
                return SaveWindow(nullptr, file);
        }
        return false;
    };
    // Writing a file raises no shell notification of its own: Explorer and
    // the programs that copy files announce them. The road announces its file
    // by the folder it really went to, the form the mirror's watch reports.
    hooks.AnnounceCreated = [&services](const std::string& ansiPath) {
        const std::wstring real = AnsiToWide(services.Files().ResolvePath(ansiPath));
        ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, real.c_str(), nullptr);
    };
    hooks.Finish = [](int exitCode) { ::PostQuitMessage(exitCode); };
    auto road = std::make_unique<DemoRoad>(app, form1, form2, phone, std::move(hooks));
    road->Start();
    return road;
}

int Run(const Options& options) {
    const bool emulated = options.Run != Mode::Phone;
    const bool demo = options.Run == Mode::Demo;
    Win32Options guiOptions;
    if (emulated) guiOptions.Trace = TraceLine;
    if (demo) guiOptions.AutoConfirmMs = kAutoConfirmMs;
    Win32Platform services;
    Win32Application app(guiOptions);
    std::unique_ptr<emu::EmulatedBus> bus;
    emu::EmulatedPhone* phone = nullptr;
    if (emulated) {
        bus = std::make_unique<emu::EmulatedBus>(nullptr, &services.Clock());
        bus->SetBroadcaster([&services](const Guid& interfaceClass, std::uint32_t eventCode) {
            services.Windows().BroadcastDeviceChange(interfaceClass, eventCode);
        });
        std::unique_ptr<emu::IPhoneStorage> storage = options.Run == Mode::Emulate && !options.Folder.empty()
                                                          ? emu::MakeFolderStorage(options.Folder)
                                                          : emu::MakeSampleStorage();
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
    std::unique_ptr<DemoRoad> road;
    const int code = RunKorvane(app, platform, [&](TForm1& form1, TForm2& form2) {
        if (!emulated) return;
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
        if (demo) {
            road = StartDemo(app, services, form1, form2, *phone, options.Folder);
            return;
        }
        plug = app.CreateTimer();
        plug->SetInterval(kPlugDelayMs);
        plug->SetOnTimer([&plug, phone] {
            plug->SetEnabled(false);
            phone->Plug(emu::PhoneMode::Modem);
        });
        PrintLine("emulate: the phone is plugged in as a USB modem in a moment");
    });
    road.reset();
    return code;
}

}  // namespace

int main() {
    const auto options = ParseOptions(Utf8Arguments());
    if (!options) {
        std::cerr << "usage: korvane [--emulate [PHONE_DIR] | --demo [SCREENSHOT_DIR]]" << std::endl;
        return 2;
    }
    UseUtf8Console();
    return Run(*options);
}
