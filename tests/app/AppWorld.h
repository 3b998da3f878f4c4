#pragma once
// Korvane's main window against an emulated phone: the in-process bus for the
// devices, the real Linux file system and drive letters in a temporary
// working folder, and the shell notifications either as a fake the test
// drives or as the real inotify backend. The app tests, the hostile tests and
// the app benchmark run Korvane in it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeGui.h"
#include "WorkingFolder.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "emulator/EmulatedBus.h"
#include "platform/Platform.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeShellNotifications.h"
#include "platform/linux/InotifyShellNotifications.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SymlinkDosDevices.h"

namespace korvane::testing {

// The world's message windows; OnTurn runs every time the program (or the
// test) lets pending messages run, so a benchmark can see how often that is.
class TurningWindows : public QueuedMessageWindows {
public:
    void ProcessMessages() override {
        if (OnTurn) OnTurn();
        QueuedMessageWindows::ProcessMessages();
    }
    std::function<void()> OnTurn;
};

class AppWorld {
public:
    enum class ShellKind { Fake, Inotify };
    struct Setup {
        ShellKind Shell = ShellKind::Fake;
        // Inotify: how long a file rests after its last close before it is reported.
        std::uint32_t SettleMs = 20;
        // Where the working folder is made, and how its name starts.
        std::string Base = "/tmp";
        std::string Prefix = "korvane-app";
        // The clock of the bus and the program; the world's fake Clock when null.
        IClock* Clock = nullptr;
        // Whether the P2K items' debug texts are kept in P2KDebug.
        bool KeepP2KDebug = true;
    };
    explicit AppWorld(ShellKind shell = ShellKind::Fake);
    explicit AppWorld(const Setup& setup);
    ~AppWorld();

    // Form1, then Form2, as the program starts them.
    void Start();
    // A phone that is plugged in now, in the given mode (no messages run yet).
    emu::EmulatedPhone& Plug(std::unique_ptr<emu::IPhoneStorage> storage, emu::PhoneMode mode = emu::PhoneMode::P2K);
    // Lets every pending window message run.
    void Process() { Windows.ProcessMessages(); }
    // The shell reports one change (fake shell), then messages run.
    void Notify(const std::string& path, std::uint32_t eventBits = 0x2);
    // Real shell: dispatches inotify events until none came for quietMs.
    void PumpShell(int quietMs = 400);

    // Host path under the working folder, and the working folder in the system's form.
    std::string Host(const std::string& relative) const { return Folder.Root() + "/" + relative; }
    std::string Cwd() { return Files.GetCurrentDirectoryA(); }

    // Debug texts of the P2K items, in order.
    std::vector<std::string> P2KDebug;

    const Setup Settings;
    WorkingFolder Folder;
    TurningWindows Windows;
    fake::FakeClock Clock;
    emu::EmulatedBus Bus;
    SymlinkDosDevices Dos;
    PosixFileSystem Files{&Dos};
    std::unique_ptr<FakeShellNotifications> FakeShell;
    std::unique_ptr<InotifyShellNotifications> Inotify;
    std::unique_ptr<Platform> Services;
    FakeApplication App;
    std::unique_ptr<TForm1> Main;
    std::unique_ptr<TForm2> Copy;
};

// A phone whose listing the test lays down: per volume prefix ("/a/"), the
// files in the order the phone reports them, names taken as they are.
class ListedStorage : public emu::IPhoneStorage {
public:
    std::vector<std::string> VolumeNames{"/a", "/b", "/c"};
    std::vector<std::pair<std::string, File>> Listing;  // prefix, file
    std::map<std::string, std::vector<std::uint8_t>> Written;

    void Add(const std::string& name, std::uint32_t size) {
        const std::string prefix = name.substr(0, name.find('/', 1) + 1);
        File f;
        f.Name = name;
        f.Size = size;
        Listing.push_back({prefix, f});
    }
    std::vector<std::string> Volumes() override { return VolumeNames; }
    std::vector<File> Search(const std::string& volumePrefix, const std::string&) override {
        std::vector<File> found;
        for (const auto& [prefix, file] : Listing)
            if (prefix == volumePrefix) found.push_back(file);
        return found;
    }
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override {
        auto it = Written.find(name);
        if (it == Written.end()) return std::nullopt;
        return it->second;
    }
    bool Write(const std::string& name, const std::vector<std::uint8_t>& content) override {
        Written[name] = content;
        return true;
    }
    bool Delete(const std::string& name) override { return Written.erase(name) != 0; }
};

// Reads a host file whole; nothing when it is missing.
std::optional<std::string> ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& content);
bool HostExists(const std::string& path);
// Every path under a host folder, relative to it, sorted; links are not followed.
std::vector<std::string> HostTree(const std::string& folder);

}  // namespace korvane::testing
