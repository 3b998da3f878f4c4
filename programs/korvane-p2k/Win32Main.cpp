// korvane-p2k on Windows: the tool's commands over the Windows backend
// (SetupAPI, the P2K driver's I/O control, comm calls, wide file calls).
#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Platform.h"
#include "programs/korvane-p2k/P2KTool.h"

// Last: its macros would rename the project's own members.
#include <windows.h>

namespace {

std::atomic<bool> gCatching{false};
std::atomic<bool> gInterrupted{false};

// Runs on a thread of its own that the system starts for the console's
// event. While the phone is away in modem mode (or its datebook locked), or
// a file moves, the first Ctrl-C or Ctrl-Break is only noted, and the
// command under way brings the phone back or ends the transfer cleanly; a
// second one, or one at any other time, ends the program
// as before. A closed console or an ending session cannot be refused: the
// stop is noted and the system's few seconds of grace are waited out here
// while the command winds up.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (!gCatching.load()) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            gCatching = false;
            gInterrupted = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            gInterrupted = true;
            for (int waited = 0; gCatching.load() && waited < 4500; waited += 50) Sleep(50);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int main() {
    using namespace korvane;
    UseUtf8Console();
    Win32Platform platform;

    tool::ToolServices services{platform.Enumeration(),
                                platform.Windows(),
                                platform.DeviceIo(),
                                platform.Serial(),
                                platform.Clock(),
                                platform.Files(),
                                {},
                                {},
                                {},
                                {},
                                false,
                                false,
                                {},
                                {},
                                {},
                                {},
                                {},
                                nullptr,
                                {}};
    // Device changes reach the registered hidden windows as the system's messages.
    services.WaitForDeviceChanges = [&platform](std::uint32_t timeoutMs) {
        platform.Windows().WaitForMessages(timeoutMs);
    };
    services.OpenFailureReason = [&platform](const std::string& devicePath) {
        // Modems are opened through the generic USB device interface class.
        std::string lower = devicePath;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool modem = lower.find("{a5dcbf10-6530-11d2-901f-00c04fb951ed}") != std::string::npos;
        return modem ? platform.Serial().LastErrorText() : platform.DeviceIo().LastErrorText();
    };
    services.LocalFilePath = &LocalFilePath;
    services.AccessHint =
        "the phone maker's USB drivers must be installed, and no other program may hold the phone open";
    services.ProgressBar = StandardErrorIsConsole();
    services.WindowsNames = true;
    services.OpenTraceFile = [](const std::string& argument, std::string& error) {
        return OpenTraceFile(argument, error);
    };
    if (StandardErrorIsConsole() && GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR)
        services.Ask = [](const std::string& question) {
            std::cerr << question << " [y/N] " << std::flush;
            std::string answer;
            return std::getline(std::cin, answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        };
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
    services.CatchInterrupts = [](bool catching) { gCatching = catching; };
    services.Interrupted = [] { return gInterrupted.load(); };
    return tool::RunTool(Utf8Arguments(), services, std::cout, std::cerr);
}
