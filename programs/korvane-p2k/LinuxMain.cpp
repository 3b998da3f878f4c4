// korvane-p2k on Linux: the tool's commands over the Linux backend (udev,
// libusb, termios, POSIX files).
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/QueuedMessageWindows.h"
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
#include "programs/korvane-p2k/P2KTool.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
    gInterrupted = 1;
}

// The first stop is caught; SA_RESETHAND lets a second one end the program.
void CatchInterrupts(bool catching) {
    struct sigaction action {};
    action.sa_handler = catching ? &OnInterrupt : SIG_DFL;
    action.sa_flags = catching ? SA_RESETHAND : 0;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// A local name as the file services take it: the absolute host path in the
// system's form, which keeps every character of every name (a backslash,
// one Windows-1251 lacks) as its escape.
std::string LocalFilePath(const std::string& argument) {
    if (argument.empty()) return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
    if (error) return {};
    return korvane::HostToSystemPath(absolute.lexically_normal().string());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    LinuxClock clock;
    // Device changes heard by the monitor renew the enumeration's snapshots.
    BusGeneration busGeneration;
    UdevEnumeration enumeration(&busGeneration);
    QueuedMessageWindows windows;
    LibusbDeviceIo deviceIo;
    TermiosSerialPort serial;
    PosixFileSystem files(nullptr);
    UdevMonitor monitor(windows, &busGeneration);

    tool::ToolServices services{enumeration, windows, deviceIo, serial, clock, files, {}, {},      {}, {},
                                false,       false,   {},       {},     {},    {},    {}, nullptr, {}};
    services.WaitForDeviceChanges = [&](std::uint32_t timeoutMs) {
        if (!monitor.Valid()) {
            if (timeoutMs > 0) clock.Sleep(timeoutMs);
            return;
        }
        const EventSource source = monitor.Source();
        PollEventSources({&source, 1}, static_cast<int>(timeoutMs));
    };
    services.OpenFailureReason = [&](const std::string& devicePath) {
        return devicePath.rfind("/dev/bus/usb/", 0) == 0 ? deviceIo.LastErrorText() : serial.LastErrorText();
    };
    services.WhoHolds = [](const std::string& devicePath) { return WhoHoldsPhone(DoctorSystem(), devicePath); };
    services.LocalFilePath = &LocalFilePath;
    services.RecordFolder = HostToSystemPath(UserStateFolder());
    services.FindServedPhone = &tool::FindServedPhone;
    services.AccessHint =
        "your user needs read and write access to the phone's device nodes: install Korvane's udev rule "
        "(packaging/) into /etc/udev/rules.d, reload udev and plug the phone in again";
    services.ProgressBar = isatty(STDERR_FILENO) == 1;
    services.CatchInterrupts = &CatchInterrupts;
    services.Interrupted = [] { return gInterrupted != 0; };
    services.OpenTraceFile = [](const std::string& argument, std::string& error) {
        return OpenTraceFile(argument, error);
    };
    if (isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1)
        services.Ask = [](const std::string& question) {
            std::cerr << question << " [y/N] " << std::flush;
            std::string answer;
            return std::getline(std::cin, answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        };

    const std::vector<std::string> args(argv + 1, argv + argc);
    return tool::RunTool(args, services, std::cout, std::cerr);
}
