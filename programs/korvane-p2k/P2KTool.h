#pragma once
// korvane-p2k: a command-line companion over the same components the program
// uses. Portable: the operating system is reached only through the services
// handed in by the program's main wiring.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "files/ModeSwitch.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumeration.h"
#include "platform/DeviceIo.h"
#include "platform/FileSystem.h"
#include "platform/MessageWindows.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"
#include "programs/korvane-p2k/ServedPhone.h"

namespace korvane::tool {

struct ToolServices {
    IDeviceEnumeration& Enumeration;
    IMessageWindows& Windows;
    IDeviceIo& DeviceIo;
    ISerialPort& Serial;
    IClock& Clock;
    IFileSystem& Files;
    // Waits at most timeoutMs for device changes and posts them to the
    // registered windows (0: only what is pending now).
    std::function<void(std::uint32_t timeoutMs)> WaitForDeviceChanges;
    // Why the last open of a device path failed, in the backend's words;
    // empty when it cannot tell.
    std::function<std::string(const std::string& devicePath)> OpenFailureReason;
    // A local file name from the command line (UTF-8) in the form the file
    // services take; empty when it cannot be expressed.
    std::function<std::string(const std::string& localArgument)> LocalFilePath;
    // Where the phone's access rule lives, named in the hint after a refused open.
    std::string AccessHint;
    // Draw a progress bar for every transfer on the error stream (it is a terminal).
    bool ProgressBar = false;
    // Local names follow Windows' rules: a phone name such as "CON" or
    // "notes." cannot be a local file name there.
    bool WindowsNames = false;
    // The folder of the phones' upload records, in the file services' form;
    // empty: no record is kept.
    std::string RecordFolder;
    // The phone where a program serves its files while it holds the phone
    // (null when none does); none: commands always open the phone itself.
    std::function<std::unique_ptr<ServedPhone>()> FindServedPhone;
    // While catching (the phone is away in modem mode for its data, or a
    // file moves to or from the phone), a stop asked by the user (Ctrl-C, a
    // termination signal) is caught rather than ending the program at once,
    // so the phone is still brought back or the transfer ends without a
    // trace; a second one ends it. Interrupted tells whether one came. Empty: never.
    std::function<void(bool catching)> CatchInterrupts;
    std::function<bool()> Interrupted;
    // Makes the sink of a trace file named on the command line (UTF-8);
    // empty, with the reason in error, when it cannot be written. None:
    // --trace and report are refused.
    std::function<TraceWriter::Sink(const std::string& localArgument, std::string& error)> OpenTraceFile;
    // The trace the transfers go to; RunTool sets it for --trace and report.
    ITrace* Trace = nullptr;
    // Puts a yes-or-no question to the user and tells the answer (yes only
    // when said). Empty when nobody can answer (not on a terminal): what
    // needs asking is then left undone.
    std::function<bool(const std::string& question)> Ask;
    // Who holds a device path that refused this program as busy ("korvane-mount
    // (pid 7) holds /dev/bus/usb/001/002: ..."); empty when it cannot tell.
    std::function<std::string(const std::string& devicePath)> WhoHolds = nullptr;
};

using files::kSwitchWaitMs;
inline constexpr std::int32_t kUploadBlockSize = 1024;
inline constexpr const char* kDefaultListPattern = "/a/|*";

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs one command line (without the program name). Output for the terminal
// is UTF-8: results on `out`, messages, debug events and progress on `err`.
int RunTool(const std::vector<std::string>& args, ToolServices& services, std::ostream& out, std::ostream& err);

}  // namespace korvane::tool
