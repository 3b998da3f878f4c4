/*
 * Sets up the app under test and feeds it events. The constructor wires one Platform from the
 * emulated bus, the message windows, the drive letters and one of two shell backends. Start then
 * builds both windows on it, so Notify, which posts to the main window's notifier, needs Start
 * first. Events wait as window messages and take effect in Process. The free functions look at the
 * host's disk directly, past the program's own file layer.
 */
#include "AppWorld.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/EventSources.h"

namespace fs = std::filesystem;

namespace korvane::testing {

AppWorld::AppWorld(ShellKind shell) : AppWorld(Setup{.Shell = shell}) {}

// Bus is given the addresses of Windows and Clock, which the class declares before it, so both are
// alive at this point.
AppWorld::AppWorld(const Setup& setup)
    : Settings(setup),
      Folder(setup.Base, setup.Prefix),
      Bus(&Windows, setup.Clock ? setup.Clock : &Clock),
      Dos(Folder.Root() + "/dos") {
    IClock& clock = setup.Clock ? *setup.Clock : Clock;
    IShellNotifications* notifications = nullptr;
    if (setup.Shell == ShellKind::Fake) {
        FakeShell = std::make_unique<FakeShellNotifications>();
        notifications = FakeShell.get();
    } else {
        Inotify = std::make_unique<InotifyShellNotifications>(Windows, &Dos, setup.SettleMs);
        notifications = Inotify.get();
    }
    Services = std::make_unique<Platform>(Platform{clock, Bus, Windows, Bus, Bus, Dos, *notifications, Files});
}

AppWorld::~AppWorld() {
    // Undoes Start in reverse while App and Services, which the windows were built on, still
    // exist.
    Copy.reset();
    Main.reset();
}

void AppWorld::Start() {
    Main = std::make_unique<TForm1>(App, *Services);
    Copy = std::make_unique<TForm2>(App);
    if (Settings.KeepP2KDebug)
        Main->MotoP2KMode1->ApplyDebugHook(
            [this](TMotoP2KModemItem&, const std::string& text, TDebugType, bool) { P2KDebug.push_back(text); });
    // As the program does once both windows exist.
    Main->StartUp();
}

emu::EmulatedPhone& AppWorld::Plug(std::unique_ptr<emu::IPhoneStorage> storage, emu::PhoneMode mode) {
    emu::EmulatedPhone& phone = Bus.AddPhone(std::move(storage), emu::PhoneMode::Unplugged);
    phone.Plug(mode);
    return phone;
}

void AppWorld::Notify(const std::string& path, std::uint32_t eventBits) {
    Message m = FakeShell->NotifyMessage(kWmShellNotify, eventBits, FakeShell->MakePidl(path));
    Windows.PostMessageA(Main->ShellNotify1->WindowHandleOf(), std::move(m));
    Process();
}

void AppWorld::PumpShell(int quietMs) {
    const EventSource sources[] = {Inotify->Source()};
    while (PollEventSources(sources, quietMs) > 0) Process();
    // Runs what was posted without an inotify event, and gives one turn even when none came.
    Process();
}

std::optional<std::string> ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // An empty file sets failbit on s here, yet str() still gives an empty string, so empty and
    // missing stay apart.
    s << in.rdbuf();
    return s.str();
}

void WriteHostFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool HostExists(const std::string& path) {
    std::error_code ec;
    // The link itself is looked at, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> HostTree(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.push_back(fs::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace korvane::testing
