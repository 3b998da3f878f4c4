#include "AppWorld.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/linux/EventSources.h"

namespace fs = std::filesystem;

namespace korvane::testing {

WorkingFolder::WorkingFolder() {
    char pattern[] = "/tmp/korvane-app-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    FRoot = pattern;
    fs::create_directory(FRoot + "/drives");
    FPrevious = fs::current_path().string();
    fs::current_path(FRoot);
}

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    fs::current_path(FPrevious, ec);
    // Folders a test made read-only must be writable again to go.
    for (auto it = fs::recursive_directory_iterator(FRoot, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(FRoot, ec);
}

AppWorld::AppWorld(ShellKind shell) : Dos(Folder.Root() + "/dos") {
    IShellNotifications* notifications = nullptr;
    if (shell == ShellKind::Fake) {
        FakeShell = std::make_unique<FakeShellNotifications>();
        notifications = FakeShell.get();
    } else {
        Inotify = std::make_unique<InotifyShellNotifications>(Windows, &Dos, 20);
        notifications = Inotify.get();
    }
    Services = std::make_unique<Platform>(Platform{Clock, Bus, Windows, Bus, Bus, Dos, *notifications, Files});
}

AppWorld::~AppWorld() {
    Copy.reset();
    Main.reset();
}

void AppWorld::Start() {
    Main = std::make_unique<TForm1>(App, *Services);
    Copy = std::make_unique<TForm2>(App);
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
    Process();
}

std::optional<std::string> ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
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
