// korvane-p2k on Windows: the tool's commands over the Windows backend
// (SetupAPI, the P2K driver's I/O control, comm calls, wide file calls).
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32Platform.h"
#include "programs/korvane-p2k/P2KTool.h"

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
                                {}, {}, nullptr};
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
    return tool::RunTool(Utf8Arguments(), services, std::cout, std::cerr);
}
