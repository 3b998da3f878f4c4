// korvane-mount: the phone's volumes as a folder, through FUSE. A thin
// binding of libfuse3's operations to the portable PhoneFileSystem, over the
// Linux backend (udev enumeration and monitor, libusb device I/O).
//
//   korvane-mount [-f] [-v] [MOUNTPOINT]
//
// A phone attached as a USB modem is switched to P2K mode first.
//
// One thread serves the mount: the phone holds one open file and takes one
// command at a time, so requests are answered in turn. The loop watches the
// udev monitor beside the FUSE device, so an unplug and a replug are heard
// while the mount is idle.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/ModeSwitch.h"
#include "files/PhoneSession.h"
#include "files/UploadRecord.h"
#include "mount/PhoneFileSystem.h"
#include "mount/ServedAttributes.h"
#include "mount/linux/FuseServedFiles.h"
#include "mount/linux/MountPoint.h"
#include "mount/linux/PhoneMount.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/Trace.h"
#include "platform/linux/BusGeneration.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/LibusbDeviceIo.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PhoneDoctor.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/TermiosSerialPort.h"
#include "platform/linux/UdevEnumeration.h"
#include "platform/linux/UdevMonitor.h"

namespace {

using namespace korvane;
using namespace korvane::mount;

constexpr const char* kProgram = "korvane-mount";

struct Options {
    bool Foreground = false;
    bool Verbose = false;
    bool Help = false;
    bool Version = false;
    std::string MountPoint;
    // --trace FILE: every USB transfer and modem line, as it happens; file
    // contents only with --trace-data.
    std::string TraceFile;
    bool TraceData = false;
    std::string CommandLine;  // the arguments, for the trace's header
};

void Usage(std::ostream& out) {
    out << "usage: korvane-mount [-f] [-v] [--trace FILE [--trace-data]] [MOUNTPOINT]\n"
           "Mounts the P2K phone's volumes (a, b, c) as a folder; unmount with fusermount3 -u MOUNTPOINT.\n"
           "  -f             stay in the foreground\n"
           "  -v, --verbose  tell every phone operation on standard error\n"
           "  --trace FILE   write every USB transfer and modem line to FILE as it happens (docs/TRACE.md);\n"
           "                 file contents appear as their length and a hash unless --trace-data is given\n"
           "  -h, --help     print this help\n"
           "  --version      print the version\n"
           "Without -f it goes to the background once the phone is mounted, and says where. Under\n"
           "umockdev-phone give -f: the emulated phone leaves the bus when the command it ran ends.\n"
           "A phone attached as a USB modem is switched to P2K mode first.\n"
           "MOUNTPOINT defaults to $XDG_RUNTIME_DIR/korvane/phone, without XDG_RUNTIME_DIR to\n"
           "/tmp/korvane-UID/korvane/phone; it must be an empty folder.\n"
           "A file that cannot be copied to the phone is kept in\n"
           "$XDG_DATA_HOME/korvane/не-скопировано (XDG_DATA_HOME defaults to ~/.local/share).\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        options.CommandLine += (i > 1 ? " " : "") + arg;
        if (arg == "-f") {
            options.Foreground = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.Verbose = true;
        } else if (arg == "--trace" || arg.rfind("--trace=", 0) == 0) {
            options.TraceFile = arg == "--trace" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(8);
            if (options.TraceFile.empty()) {
                error = "--trace needs a file";
                return false;
            }
            options.CommandLine += arg == "--trace" ? " " + options.TraceFile : "";
        } else if (arg == "--trace-data") {
            options.TraceData = true;
        } else if (arg == "-h" || arg == "--help") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (options.MountPoint.empty()) {
            options.MountPoint = arg;
        } else {
            error = "more than one mount point given";
            return false;
        }
    }
    if (options.TraceData && options.TraceFile.empty()) {
        error = "--trace-data goes with --trace FILE";
        return false;
    }
    return true;
}

// The parent of a mount running in the background waits for the child to
// say how the start went, so the exit status tells it.
void Report(int pipeFd, unsigned char status) {
    if (pipeFd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(pipeFd, &status, 1);
    ::close(pipeFd);
}

// The mount point: the one given, or the default one made for the user.
// False, with the problem said, when it cannot be used.
bool PrepareMountPoint(std::string& mountPoint) {
    std::string error;
    if (mountPoint.empty()) {
        const OwnFolder folder = DefaultMountPoint(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
        mountPoint = folder.Path();
        if (!MakeOwnFolder(folder, ::getuid(), error)) {
            std::cerr << kProgram << ": cannot make the mount point " << mountPoint << ": " << error << "\n";
            return false;
        }
    }
    if (!CheckMountPoint(mountPoint, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        return false;
    }
    return true;
}

// Where Korvane already serves the phone (its served root names the phone's
// model), or nothing.
std::optional<std::string> ServedElsewhere() {
    const std::string place = FuseServedFiles::DefaultPlace();
    char value[256];
    if (::getxattr(place.c_str(), kModelAttribute, value, sizeof value) < 0) return std::nullopt;
    return place;
}

// A phone that came up as a USB modem is switched to P2K mode first, as the
// program does, and the user is told. False, with the problem said, when the
// switch failed; true when it worked or no modem is there.
bool SwitchModemFirst(TMotoP2KMode& component, UdevEnumeration& enumeration, QueuedMessageWindows& windows,
                      LinuxClock& clock, UdevMonitor& monitor, ITrace* trace) {
    if (component.DeviceList().First()) return true;
    TermiosSerialPort port;
    std::optional<TracingSerialPort> traced;
    ISerialPort& serial = trace ? static_cast<ISerialPort&>(traced.emplace(port, *trace)) : port;
    TMotoATMode modems(enumeration, windows, serial);
    if (!modems.DeviceList().First()) return true;
    const std::string modemPath = Cp1251ToTerminal(modems.DeviceList().First()->FDevice.DevicePath);
    std::cerr << kProgram << ": the phone is attached as a USB modem (" << modemPath << "); switching it to P2K mode\n";
    auto wait = [&](std::uint32_t ms) {
        if (monitor.Valid()) {
            const EventSource source = monitor.Source();
            PollEventSources({&source, 1}, static_cast<int>(ms));
        } else if (ms > 0) {
            clock.Sleep(ms);
        }
        windows.ProcessMessages();
    };
    using Outcome = files::SwitchResult::Outcome;
    const files::SwitchResult result = files::SwitchModemToP2K(component, modems, clock, wait);
    switch (result.Result) {
        case Outcome::Switched:
            std::cerr << kProgram << ": the phone is in P2K mode (" << Cp1251ToTerminal(result.DevicePath) << ")\n";
            return true;
        case Outcome::AlreadyP2K:
        case Outcome::NoModem:
            return true;
        case Outcome::OpenFailed:
            std::cerr << kProgram << ": cannot open the phone's modem at " << modemPath << ": " << port.LastErrorText()
                      << "\n";
            break;
        case Outcome::NotSent:
            std::cerr << kProgram << ": the modem at " << modemPath
                      << " did not take the switch to P2K mode; unplug the phone, plug it in again and retry\n";
            break;
        case Outcome::TimedOut:
            std::cerr << kProgram << ": the phone did not come back in P2K mode within " << files::kSwitchWaitMs / 1000
                      << " seconds; unplug it, plug it in again and retry\n";
            break;
    }
    return false;
}

void SayNotSent(const std::string& phonePath, const KeptFile& kept) {
    std::cerr << kProgram << ": " << Cp1251ToTerminal(phonePath) << " did not reach the phone; ";
    if (kept.Problem.empty())
        std::cerr << "its content is kept in " << kept.Where << "\n";
    else
        std::cerr << "its content could not be kept in " << kept.Where << ": " << kept.Problem << "\n";
}

int Run(const Options& options, int reportFd) {
    // Korvane serves the phone at the default place already: that is where
    // its files are.
    if (options.MountPoint.empty()) {
        if (const auto place = ServedElsewhere()) {
            std::cout << kProgram << ": the phone is already served at " << *place << "\n";
            Report(reportFd, 0);
            return 0;
        }
    }
    // A mount point that cannot be used is said before the phone is taken.
    std::string mountPoint = options.MountPoint;
    if (!PrepareMountPoint(mountPoint)) {
        Report(reportFd, 1);
        return 1;
    }

    LinuxClock clock;
    std::unique_ptr<TraceWriter> trace;
    if (!options.TraceFile.empty()) {
        std::string error;
        TraceWriter::Sink sink = OpenTraceFile(options.TraceFile, error);
        if (!sink) {
            std::cerr << kProgram << ": " << error << "\n";
            Report(reportFd, 1);
            return 1;
        }
        trace = std::make_unique<TraceWriter>(std::move(sink), clock, options.TraceData);
        TraceHeader(*trace, std::string(kProgram) + " " + KORVANE_VERSION, options.CommandLine);
    }
    BusGeneration busGeneration;
    UdevEnumeration enumeration(&busGeneration);
    QueuedMessageWindows windows;
    LibusbDeviceIo libusbIo;
    std::optional<TracingDeviceIo> tracedIo;
    IDeviceIo& deviceIo = trace ? static_cast<IDeviceIo&>(tracedIo.emplace(libusbIo, *trace)) : libusbIo;
    UdevMonitor monitor(windows, &busGeneration);

    TMotoP2KMode component(enumeration, windows, deviceIo, clock, nullptr);
    component.ApplyDebugHook([&](TMotoP2KModemItem&, const std::string& text, TDebugType, bool) {
        if (options.Verbose) std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    });
    auto pump = [&] {
        if (monitor.Valid()) {
            const EventSource source = monitor.Source();
            PollEventSources({&source, 1}, 0);
        }
        windows.ProcessMessages();
    };
    if (!SwitchModemFirst(component, enumeration, windows, clock, monitor, trace.get())) {
        Report(reportFd, 1);
        return 1;
    }
    files::PhoneSession phone(component, pump, [&](const std::string&) { return libusbIo.LastErrorText(); });
    if (!phone.Ready()) {
        // The program that holds the phone serves its files already: that is
        // where they are.
        if (phone.LastStatus() == TP2KStatus::Busy) {
            if (const auto place = ServedElsewhere()) {
                std::cout << kProgram << ": the phone is already served at " << *place << "\n";
                Report(reportFd, 0);
                return 0;
            }
        }
        std::cerr << kProgram << ": " << phone.LastProblem() << "\n";
        // Opened or claimed by another process: named where it can be found.
        if (phone.LastStatus() == TP2KStatus::Busy) {
            const auto first = component.DeviceList().First();
            const std::string holders = first ? WhoHoldsPhone(DoctorSystem(), first->FDevice.DevicePath) : "";
            if (!holders.empty())
                std::cerr << kProgram << ": " << holders << "\n";
            else
                std::cerr << kProgram
                          << ": another program holds the phone (Korvane itself, or another korvane-mount); close it "
                             "and try again\n";
        }
        Report(reportFd, 1);
        return 1;
    }

    // The phone's upload record outlives the mount that notes in it.
    PosixFileSystem hostFiles(nullptr);
    std::unique_ptr<files::UploadRecord> record;
    PhoneMount assembly(phone, clock);
    PhoneFileSystem& files = assembly.Files();
    files.OnNotSent = SayNotSent;
    // A phone name that cannot be a file name here is said once, not left out in silence.
    std::set<std::string> leftOut;
    files.Tree().OnLeftOut = [&leftOut](const std::string& path) {
        if (leftOut.insert(path).second)
            std::cerr << kProgram << ": left out " << Cp1251ToTerminal(path)
                      << ": the name cannot be shown as a file name here\n";
    };
    // The phone's upload record: at every connection what an interrupted
    // upload left on the phone is removed, and every upload is noted in it.
    files.Tree().OnConnected = [&](const std::vector<std::string>& volumes) {
        files.Record = nullptr;
        const auto item = phone.Phone();
        if (!item) return;
        record = std::make_unique<files::UploadRecord>(
            hostFiles,
            HostToSystemPath(UserStateFolder() + "/" + files::RecordFileName(item->GetPhoneModel(), volumes)));
        record->Load();
        files::MendInterrupted(phone, *record, [](const files::UploadRecord::Entry& removed) {
            std::cerr << kProgram << ": removed " << Cp1251ToTerminal(removed.PhonePath)
                      << " from the phone: an upload that was cut off left only part of it there\n";
        });
        files.Record = record.get();
    };
    std::string error;
    // The phone's name, asked once: the root's attributes give it to the tools.
    std::string phoneModel;
    std::string device;
    std::string firmware;
    if (auto item = phone.Phone()) {
        phoneModel = item->GetPhoneModel();
        device = item->FDevice.DevicePath;
        firmware = item->GetFirmwareVersion();
    }
    PhoneMountOptions mountOptions;
    mountOptions.Loop = MountLoop::Own;
    mountOptions.Verbose = options.Verbose;
    mountOptions.Model = [&phoneModel] { return phoneModel; };
    mountOptions.Device = [&device] { return device; };
    mountOptions.Firmware = [&firmware] { return firmware; };
    if (!assembly.Mount(mountPoint, mountOptions, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        Report(reportFd, 1);
        return 1;
    }

    const std::string model = Cp1251ToUtf8(phoneModel);
    std::cout << kProgram << ": the phone" << (model.empty() ? "" : " " + model) << " is mounted at " << mountPoint
              << "; unmount with: fusermount3 -u " << mountPoint << std::endl;
    if (reportFd >= 0) {
        // Background: nothing more to say on the terminal that started it.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            if (!options.Verbose) ::dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        Report(reportFd, 0);
    }

    const int status = assembly.Session()->Serve(monitor.Valid() ? monitor.Fd() : -1, pump);
    // Unmounted while what the root's attributes tell is still there.
    assembly.Unmount();
    return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << kProgram << ": " << error << "\n";
        Usage(std::cerr);
        return 2;
    }
    if (options.Help) {
        Usage(std::cout);
        return 0;
    }
    if (options.Version) {
        std::cout << kProgram << " " << KORVANE_VERSION << "\n";
        return 0;
    }
    if (!options.MountPoint.empty()) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(options.MountPoint, ec);
        if (!ec) options.MountPoint = absolute.lexically_normal().string();
        // "~/phone/" is named as "~/phone" in what the mount says.
        if (options.MountPoint.size() > 1 && options.MountPoint.back() == '/') options.MountPoint.pop_back();
    }
    if (options.Foreground) return Run(options, -1);

    // The background process is made before any library starts threads of
    // its own (libusb, udev); the parent exits with the start's outcome.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror(kProgram);
        return 1;
    }
    std::cout.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror(kProgram);
        return 1;
    }
    if (child > 0) {
        ::close(fds[1]);
        unsigned char status = 1;
        ssize_t got;
        do got = ::read(fds[0], &status, 1);
        while (got < 0 && errno == EINTR);
        return got == 1 ? status : 1;
    }
    ::close(fds[0]);
    ::setsid();
    if (::chdir("/") != 0) {
        // The mount works from any folder; the root only keeps none busy.
    }
    return Run(options, fds[1]);
}
