// umockdev-phone: runs one command on a fake USB bus that carries the
// emulated phone, so a program built on the real Linux backend (libusb,
// libudev, termios) can be tried and tested without hardware.
//
//   umockdev-phone [--mode p2k|modem|none] [--storage DIR] [--sample]
//                  [--phone-data FILE] [--switch-delay MS]
//                  [--unplug-after N] [--refuse-write N]
//                  [--stall-after N] [--hang-at N] [--hang-times K]
//                  [--timeout S] [--control FIFO]
//                  [--command-interface N] [--p2k05] [--volumes /a,/b,/c,/e]
//                  [--refuse-delete PATH] -- COMMAND [ARGS...]
//
// --stall-after N: the phone never answers its Nth command.
// --hang-at N: from its Nth command on the phone answers nothing, as phones
// of the family now and then do on the bus, until the host resets the
// device; after a reset it counts anew and hangs again at the Nth, K times
// in all (--hang-times, 1 unless given).
// --command-interface N: the phone's test-command interface has number N
// (8 unless given), as on some phones of the family.
// --p2k05: the phone is a 3G model that frames its commands for bulk pipes
// on its command interface (product 0x6401, its modem 0x6402).
// --volumes LIST: the volumes the phone lists (/a,/b,/c unless given), such
// as a 3G model's /a,/b,/c,/e or a single /a.
// --refuse-delete PATH: the phone refuses to delete the file PATH (UTF-8),
// answering the delete with result 0x70 (generic failure); the file stays.
//
// --phone-data FILE: the phonebook, messages and datebook the modem answers
// about (the format of emulator/phone-data.txt); unless given, DIR's
// phone-data.txt when there is one, else the built-in data.
//
// The phone's files live in DIR (subfolders a, b, c; uploads land there), a
// folder that must exist unless --sample fills it, or in memory. The exit
// status is the command's. There is no time limit unless --timeout gives
// one: a command still running then is told so, asked to end with SIGTERM
// (so korvane-mount unmounts and korvane tears its mirror down), killed
// 10 s later if it still runs, and the status is 124. The bus goes with the
// command: a command that sends itself to the background (korvane-mount
// without -f) loses the phone as its foreground part ends.
//
// With --control, lines written to the FIFO change the phone while the
// command runs: "unplug", "plug" (back in P2K mode), "unplug-after N"
// (the phone leaves the bus right after its Nth command from now), "stall N"
// (the phone never answers its Nth command from now) and "hang N" (the phone
// hangs at its Nth command from now, until a reset).
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "PhoneTestbed.h"
#include "platform/Cp1251.h"

using korvane::emu::EmulatedPhone;
using korvane::emu::PhoneMode;

namespace {

struct Options {
    PhoneMode Mode = PhoneMode::P2K;
    std::string Storage;
    std::string PhoneData;
    bool Sample = false;
    unsigned SwitchDelayMs = 300;
    int UnplugAfter = 0;
    int RefuseWrite = 0;
    int StallAfter = 0;
    int HangAt = 0;
    int HangTimes = 1;
    unsigned TimeoutSeconds = 0;  // no limit
    std::string Control;
    korvane::emu::PhoneVariant Variant;
    std::vector<std::string> Volumes = {"/a", "/b", "/c"};
    std::string RefuseDelete;
    std::vector<char*> Command;
};

constexpr const char* kUsage =
    "usage: umockdev-phone [--mode p2k|modem|none] [--storage DIR] [--sample]\n"
    "                      [--phone-data FILE] [--switch-delay MS]\n"
    "                      [--unplug-after N] [--refuse-write N]\n"
    "                      [--stall-after N] [--hang-at N] [--hang-times K]\n"
    "                      [--timeout S (default: none)] [--control FIFO] [--command-interface N]\n"
    "                      [--p2k05] [--volumes LIST] [--refuse-delete PATH] -- COMMAND [ARGS...]\n"
    "       umockdev-phone --help | --version\n";

int Usage(const char* why) {
    std::fprintf(stderr, "umockdev-phone: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// --help and --version, before anything else: a newcomer asks them first.
std::optional<int> HelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Runs COMMAND on a fake USB bus that carries the emulated phone (files in DIR's a/, b/, c/, or in\n"
                "memory; --sample adds a few folders and files). Its modem holds the contacts, messages and\n"
                "calendar of --phone-data FILE, else of DIR/phone-data.txt, else its own. Lines written to the\n"
                "--control FIFO change the phone while the command runs: unplug, plug (back in P2K mode),\n"
                "unplug-after N, stall N, hang N.\n"
                "--timeout S: after S seconds COMMAND is asked to end (SIGTERM), and killed 10 s later if it still\n"
                "runs; without it there is no limit. The phone leaves the bus when COMMAND ends, so run\n"
                "korvane-mount with -f here.\n"
                "\n"
                "  --mode p2k|modem|none  how the phone comes onto the bus (default p2k; none: not plugged in)\n"
                "  --storage DIR          the phone's files are DIR's a/, b/, c/ (DIR must exist unless --sample)\n"
                "  --sample               a few folders and files on the phone (into DIR when given)\n"
                "  --phone-data FILE      the contacts, messages and calendar (emulator/phone-data.txt)\n"
                "  --switch-delay MS      how long a mode switch takes the phone (default 300)\n"
                "  --unplug-after N       the phone leaves the bus right after its Nth P2K command\n"
                "  --refuse-write N       the phone refuses its Nth file write\n"
                "  --stall-after N        the phone never answers its Nth P2K command\n"
                "  --hang-at N            from its Nth P2K command the phone answers nothing until reset\n"
                "  --hang-times K         ... and hangs again at the Nth after a reset, K times in all (default 1)\n"
                "  --refuse-delete PATH   the phone refuses to delete the file PATH\n"
                "  --command-interface N  the P2K command interface's number (default 8)\n"
                "  --p2k05                a P2K05 phone (commands and replies on bulk pipes)\n"
                "  --volumes LIST         the phone's volumes, e.g. /a,/c (default /a,/b,/c)\n"
                "  --control FIFO         read unplug, plug and the faults above from FIFO while COMMAND runs\n"
                "  --timeout S            a time limit for COMMAND (default none)\n"
                "Commands are counted from 1 since the phone entered P2K mode.\n",
                stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("umockdev-phone %s\n", KORVANE_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    int i = 1;
    auto value = [&](const char* name) -> const char* {
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) options.Command.push_back(argv[i]);
            break;
        }
        if (arg == "--mode") {
            const char* v = value("--mode");
            if (!v) return false;
            const std::string mode = v;
            if (mode == "p2k")
                options.Mode = PhoneMode::P2K;
            else if (mode == "modem")
                options.Mode = PhoneMode::Modem;
            else if (mode == "none")
                options.Mode = PhoneMode::Unplugged;
            else
                return error = "unknown mode " + mode, false;
        } else if (arg == "--storage") {
            const char* v = value("--storage");
            if (!v) return false;
            options.Storage = v;
        } else if (arg == "--phone-data") {
            const char* v = value("--phone-data");
            if (!v) return false;
            options.PhoneData = v;
        } else if (arg == "--sample") {
            options.Sample = true;
        } else if (arg == "--switch-delay") {
            const char* v = value("--switch-delay");
            if (!v) return false;
            options.SwitchDelayMs = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        } else if (arg == "--timeout") {
            const char* v = value("--timeout");
            if (!v) return false;
            options.TimeoutSeconds = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        } else if (arg == "--control") {
            const char* v = value("--control");
            if (!v) return false;
            options.Control = v;
        } else if (arg == "--unplug-after") {
            const char* v = value("--unplug-after");
            if (!v) return false;
            options.UnplugAfter = std::atoi(v);
        } else if (arg == "--refuse-write") {
            const char* v = value("--refuse-write");
            if (!v) return false;
            options.RefuseWrite = std::atoi(v);
        } else if (arg == "--stall-after") {
            const char* v = value("--stall-after");
            if (!v) return false;
            options.StallAfter = std::atoi(v);
        } else if (arg == "--hang-at") {
            const char* v = value("--hang-at");
            if (!v) return false;
            options.HangAt = std::atoi(v);
        } else if (arg == "--hang-times") {
            const char* v = value("--hang-times");
            if (!v) return false;
            options.HangTimes = std::atoi(v);
        } else if (arg == "--command-interface") {
            const char* v = value("--command-interface");
            if (!v) return false;
            const long number = std::strtol(v, nullptr, 10);
            if (number < 0 || number > 255) return error = "no interface number " + std::string(v), false;
            options.Variant.InterfaceNumber = static_cast<std::uint8_t>(number);
        } else if (arg == "--p2k05") {
            options.Variant.P2K05 = true;
        } else if (arg == "--volumes") {
            const char* v = value("--volumes");
            if (!v) return false;
            options.Volumes.clear();
            std::string list = v;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t end = std::min(list.find(',', at), list.size());
                const std::string volume = list.substr(at, end - at);
                if (volume.size() != 2 || volume[0] != '/') return error = "no volume " + volume, false;
                options.Volumes.push_back(volume);
                at = end + 1;
            }
        } else if (arg == "--refuse-delete") {
            const char* v = value("--refuse-delete");
            if (!v) return false;
            options.RefuseDelete = v;
        } else {
            return error = "unknown option " + arg, false;
        }
    }
    if (options.Command.empty()) return error = "no command given", false;
    options.Command.push_back(nullptr);
    return true;
}

struct Run {
    korvane::umock::PhoneOnTestbed* Bed = nullptr;
    EmulatedPhone* Phone = nullptr;
    GMainLoop* Loop = nullptr;
    gint64 LastTick = 0;
    GPid Child = 0;
    int ExitStatus = 1;
    bool TimedOut = false;
    unsigned TimeoutSeconds = 0;
    const char* Name = "";
    std::string ControlLine;
    int ModemFd = -1;  // the pty end watched, and its watch
    guint ModemWatch = 0;
};

// Bytes from the host on the modem's tty are answered at once, not at the
// next tick: a client that sends a command a slot pays no tick per slot.
gboolean ModemReadable(gint, GIOCondition condition, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) {
        run->ModemWatch = 0;
        run->ModemFd = -1;
        return G_SOURCE_REMOVE;
    }
    run->Bed->PumpModem();
    if (run->Bed->ModeChangePending()) run->Bed->Sync();
    return G_SOURCE_CONTINUE;
}

// Follows the modem's pty as the phone comes and goes.
void WatchModem(Run& run) {
    const int fd = run.Bed->ModemFd();
    if (fd == run.ModemFd) return;
    if (run.ModemWatch) g_source_remove(run.ModemWatch);
    run.ModemWatch = fd >= 0 ? g_unix_fd_add(fd, G_IO_IN, &ModemReadable, &run) : 0;
    run.ModemFd = fd;
}

constexpr unsigned kKillGraceSeconds = 10;

gboolean KillAfterGrace(gpointer data) {
    auto* run = static_cast<Run*>(data);
    std::fprintf(stderr, "umockdev-phone: %s did not end within %u s of SIGTERM and is killed\n", run->Name,
                 kKillGraceSeconds);
    kill(run->Child, SIGKILL);
    return G_SOURCE_REMOVE;
}

// A command that hangs must not outlive the limit it was given; it is asked
// to end first, so what it set up (a mount, a mirror) goes with it.
gboolean TimeUp(gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->TimedOut = true;
    std::fprintf(stderr, "umockdev-phone: the time limit of %u s (--timeout) is up; %s is asked to end\n",
                 run->TimeoutSeconds, run->Name);
    kill(run->Child, SIGTERM);
    g_timeout_add_seconds(kKillGraceSeconds, &KillAfterGrace, run);
    return G_SOURCE_REMOVE;
}

// Lets the phone's clock run and keeps the bus in step with it: the modem's
// tty is read, a pending mode switch completes, the device re-enumerates.
gboolean Tick(gpointer data) {
    auto* run = static_cast<Run*>(data);
    const gint64 now = g_get_monotonic_time();
    run->Bed->PumpModem();
    run->Phone->Advance(static_cast<std::uint32_t>((now - run->LastTick) / 1000));
    run->LastTick = now;
    if (run->Bed->ModeChangePending()) run->Bed->Sync();
    WatchModem(*run);
    return G_SOURCE_CONTINUE;
}

// One line from the control FIFO: changes the phone, then the bus follows.
void ControlCommand(Run& run, const std::string& line) {
    if (line == "unplug") {
        run.Phone->Unplug();
    } else if (line == "plug") {
        // A phone plugged in again starts counting its commands anew: an
        // unplug or a stall planned before must not strike again.
        run.Phone->Faults().UnplugAfterCommand.reset();
        run.Phone->Faults().StallCommandNumber.reset();
        run.Phone->Faults().HangAtCommand.reset();
        run.Phone->Plug(PhoneMode::P2K);
    } else if (line.rfind("unplug-after ", 0) == 0) {
        run.Phone->Faults().UnplugAfterCommand = run.Phone->CommandsReceived() + std::atoi(line.c_str() + 13);
    } else if (line.rfind("stall ", 0) == 0) {
        run.Phone->Faults().StallCommandNumber = run.Phone->CommandsReceived() + std::atoi(line.c_str() + 6);
    } else if (line.rfind("hang ", 0) == 0) {
        run.Phone->Faults().HangAtCommand = run.Phone->CommandsReceived() + std::atoi(line.c_str() + 5);
        run.Phone->Faults().HangTimes = 1;
    } else if (!line.empty()) {
        std::fprintf(stderr, "umockdev-phone: unknown control line: %s\n", line.c_str());
    }
    run.Bed->Sync();
}

gboolean ControlReadable(gint fd, GIOCondition, gpointer data) {
    auto* run = static_cast<Run*>(data);
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
            ControlCommand(*run, run->ControlLine);
            run->ControlLine.clear();
        } else {
            run->ControlLine += buffer[i];
        }
    }
    return G_SOURCE_CONTINUE;
}

void ChildExited(GPid, gint status, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (run->TimedOut)
        run->ExitStatus = 124;
    else if (WIFEXITED(status))
        run->ExitStatus = WEXITSTATUS(status);
    else
        run->ExitStatus = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    g_main_loop_quit(run->Loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = HelpOrVersion(argc, argv)) return *done;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) return Usage(error.c_str());
    korvane::umock::EnsureUmockdevPreload(argc, argv);

    // A folder named wrongly would otherwise be a new, empty phone.
    if (!options.Storage.empty() && !options.Sample && !g_file_test(options.Storage.c_str(), G_FILE_TEST_IS_DIR)) {
        std::fprintf(stderr, "umockdev-phone: no phone folder %s (make it, or add --sample for a sample phone)\n",
                     options.Storage.c_str());
        return 2;
    }
    std::unique_ptr<korvane::emu::IPhoneStorage> storage;
    if (!options.Storage.empty())
        storage = korvane::emu::MakeFolderStorage(options.Storage, options.Volumes);
    else
        storage = korvane::emu::MakeMemoryStorage(options.Volumes);
    if (options.Sample) korvane::emu::FillSampleStorage(*storage);

    std::string dataFile = options.PhoneData;
    if (dataFile.empty() && !options.Storage.empty()) {
        const std::string inFolder = options.Storage + "/" + korvane::emu::kPhoneDataFileName;
        if (access(inFolder.c_str(), F_OK) == 0) dataFile = inFolder;
    }
    korvane::emu::PhoneData data;
    try {
        data = dataFile.empty() ? korvane::emu::DefaultPhoneData() : korvane::emu::LoadPhoneDataFile(dataFile);
    } catch (const korvane::emu::PhoneDataError& e) {
        std::fprintf(stderr, "umockdev-phone: %s\n", e.what());
        return 2;
    }

    EmulatedPhone phone(std::move(storage), options.Mode);
    phone.SetPhoneData(std::move(data));
    phone.SetVariant(options.Variant);
    phone.SetSwitchDelayMs(options.SwitchDelayMs);
    if (options.UnplugAfter > 0) phone.Faults().UnplugAfterCommand = options.UnplugAfter;
    if (options.RefuseWrite > 0) phone.Faults().RefuseWriteNumber = options.RefuseWrite;
    if (options.StallAfter > 0) phone.Faults().StallCommandNumber = options.StallAfter;
    if (!options.RefuseDelete.empty()) phone.Faults().RefuseDeleteOf = korvane::Utf8ToCp1251(options.RefuseDelete);
    if (options.HangAt > 0) {
        phone.Faults().HangAtCommand = options.HangAt;
        phone.Faults().HangTimes = options.HangTimes;
    }

    korvane::umock::Testbed testbed;
    korvane::umock::PhoneOnTestbed bed(testbed, phone);

    Run run;
    run.Bed = &bed;
    run.Phone = &phone;
    run.Loop = g_main_loop_new(nullptr, FALSE);
    run.LastTick = g_get_monotonic_time();
    // An unplug in the middle of a transfer is noticed on umockdev's worker
    // thread; the bus itself changes on this one.
    bed.OnPhoneChanged = [] { g_main_context_wakeup(nullptr); };

    GPid child = 0;
    GError* spawnError = nullptr;
    if (!g_spawn_async(
            nullptr, options.Command.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN),
            nullptr, nullptr, &child, &spawnError)) {
        std::fprintf(stderr, "umockdev-phone: cannot run %s: %s\n", options.Command[0],
                     spawnError ? spawnError->message : "unknown error");
        g_clear_error(&spawnError);
        g_main_loop_unref(run.Loop);
        return 127;
    }
    run.Child = child;
    run.TimeoutSeconds = options.TimeoutSeconds;
    run.Name = options.Command[0];
    g_child_watch_add(child, &ChildExited, &run);
    if (options.TimeoutSeconds > 0) g_timeout_add_seconds(options.TimeoutSeconds, &TimeUp, &run);
    g_timeout_add(20, &Tick, &run);
    // Opened for writing too, so the FIFO never reports an end between writers.
    const int controlFd = options.Control.empty() ? -1 : open(options.Control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (!options.Control.empty() && controlFd < 0)
        std::fprintf(stderr, "umockdev-phone: cannot open %s\n", options.Control.c_str());
    if (controlFd >= 0) g_unix_fd_add(controlFd, G_IO_IN, &ControlReadable, &run);
    g_main_loop_run(run.Loop);
    g_spawn_close_pid(child);
    if (controlFd >= 0) close(controlFd);
    g_main_loop_unref(run.Loop);
    bed.OnPhoneChanged = nullptr;
    return run.ExitStatus;
}
