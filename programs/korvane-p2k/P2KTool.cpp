#include "programs/korvane-p2k/P2KTool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <set>

#include "platform/Cp1251.h"
#include "p2k/MotoP2KMode.h"
#include "usb/MotoATMode.h"
#include "usb/USBCtrls.h"

namespace korvane::tool {

namespace {

constexpr const char* kProgram = "korvane-p2k";
// How long a failed upload listens for the phone's removal before it blames the phone.
constexpr std::uint32_t kRemovalGraceMs = 500;

constexpr const char* kUsage =
    "usage: korvane-p2k [-v] COMMAND [ARGS]\n"
    "\n"
    "  devices               list the P2K phones and phone modems present\n"
    "  switch                switch the first phone modem to P2K mode and wait for the phone\n"
    "  volumes               list the phone's volumes\n"
    "  ls [PATTERN]          list the phone's files matching PATTERN (default \"/a/|*\")\n"
    "  put LOCAL PHONEPATH   upload a local file to the phone, e.g. put sun.jpg /a/mobile/picture/sun.jpg\n"
    "\n"
    "  -v, --verbose         print every debug event of the phone and the modem\n"
    "  -h, --help            print this help\n";

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

bool MentionsPermission(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("permission") != std::string::npos || lower.find("access") != std::string::npos;
}

// The debug events of the items: printed with -v, and the last failure kept
// so that a command can say why it failed.
class DebugLog {
public:
    DebugLog(std::ostream& err, bool verbose) : FErr(err), FVerbose(verbose) {}

    void Report(const std::string& text, TDebugType type, bool subError) {
        if (type == dtError) FLastError = text;
        if (type == dtInfo) FLastInfo = text;
        if (!FVerbose) return;
        FErr << "debug: " << Cp1251ToUtf8(text) << " [" << (type == dtError ? "error" : "info")
             << (subError ? ", sub-error" : "") << "]\n";
    }
    void Clear() {
        FLastError.clear();
        FLastInfo.clear();
    }
    // The last failure in terminal text, empty when none was reported.
    std::string LastError() const { return Cp1251ToUtf8(FLastError); }
    const std::string& LastInfo() const { return FLastInfo; }

private:
    std::ostream& FErr;
    bool FVerbose;
    std::string FLastError;
    std::string FLastInfo;
};

class Tool {
public:
    Tool(ToolServices& services, std::ostream& out, std::ostream& err, bool verbose)
        : S(services), Out(out), Err(err), Log(err, verbose) {}

    int Devices();
    int Switch();
    int Volumes();
    int List(const std::string& patternUtf8);
    int Put(const std::string& localUtf8, const std::string& phonePathUtf8);

private:
    int Fail(const std::string& message) {
        Err << kProgram << ": " << message << "\n";
        return kExitFailure;
    }
    std::string Because(const std::string& what) const {
        const std::string why = Log.LastError();
        return why.empty() ? what : what + " (" + why + ")";
    }
    // Creates the P2K component and opens its first phone; the exit status of
    // the failure, or -1 when the phone is open.
    int OpenPhone();
    std::unique_ptr<TMotoP2KMode> MakeP2KComponent();
    std::unique_ptr<TMotoATMode> MakeATComponent();
    // Lets device changes that happened meanwhile reach the components.
    void PumpDeviceChanges(std::uint32_t timeoutMs) {
        if (S.WaitForDeviceChanges) S.WaitForDeviceChanges(timeoutMs);
        S.Windows.ProcessMessages();
    }
    int OpenFailure(const std::string& what, const std::string& devicePath);
    // True when the phone's removal arrives within waitMs.
    bool PhoneLeft(std::uint32_t devInst, std::uint32_t waitMs);

    ToolServices& S;
    std::ostream& Out;
    std::ostream& Err;
    DebugLog Log;
    std::unique_ptr<TMotoP2KMode> FP2K;
    std::shared_ptr<TMotoP2KModemItem> FPhone;
};

std::unique_ptr<TMotoP2KMode> Tool::MakeP2KComponent() {
    auto component = std::make_unique<TMotoP2KMode>(S.Enumeration, S.Windows, S.DeviceIo, S.Clock, &S.Files);
    component->ApplyDebugHook([this](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool sub) {
        Log.Report(text, type, sub);
    });
    return component;
}

std::unique_ptr<TMotoATMode> Tool::MakeATComponent() {
    auto component = std::make_unique<TMotoATMode>(S.Enumeration, S.Windows, S.Serial);
    component->ApplyDebugHook(
        [this](TMotoATModemItem&, const std::string& text, TDebugType type, bool sub) { Log.Report(text, type, sub); });
    return component;
}

bool Tool::PhoneLeft(std::uint32_t devInst, std::uint32_t waitMs) {
    const std::uint32_t start = S.Clock.GetTickCount();
    for (;;) {
        PumpDeviceChanges(0);
        if (!FP2K->DeviceList().FindItem(devInst)) return true;
        const std::uint32_t waited = S.Clock.GetTickCount() - start;
        if (waited >= waitMs) return false;
        PumpDeviceChanges(std::min<std::uint32_t>(waitMs - waited, 50));
    }
}

int Tool::OpenFailure(const std::string& what, const std::string& devicePath) {
    std::string message = what + " at " + Cp1251ToUtf8(devicePath);
    const std::string reason = S.OpenFailureReason ? S.OpenFailureReason(devicePath) : std::string();
    if (!reason.empty()) message += ": " + reason;
    Fail(message);
    // The usual cause is a device node the user may not open; a phone that is
    // gone or busy needs no advice about access rules.
    if (!S.AccessHint.empty() && (reason.empty() || MentionsPermission(reason)))
        Err << "hint: " << S.AccessHint << "\n";
    return kExitFailure;
}

int Tool::OpenPhone() {
    FP2K = MakeP2KComponent();
    FPhone = FP2K->DeviceList().First();
    if (!FPhone) {
        TUSBDevices modems;
        GetUSBDevices(S.Enumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter, modems);
        Fail("no P2K phone found");
        if (!modems.empty())
            Err << "hint: a phone is attached as a modem; 'korvane-p2k switch' brings it to P2K mode\n";
        return kExitFailure;
    }
    if (!FPhone->Open()) return OpenFailure("cannot open the phone", FPhone->FDevice.DevicePath);
    return -1;
}

int Tool::Devices() {
    TUSBDevices phones;
    TUSBDevices modems;
    GetUSBDevices(S.Enumeration, kP2KInterfaceClass, kP2KDescriptionFilter, phones);
    GetUSBDevices(S.Enumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter, modems);
    auto print = [this](const char* kind, const TUSBDevice& device) {
        Out << kind << "\t" << Hex(device.DevInst, 8) << "\t" << Cp1251ToUtf8(device.DevicePath) << "\t"
            << Cp1251ToUtf8(device.DeviceDesc) << "\n";
    };
    for (const auto& device : phones) print("p2k", device);
    for (const auto& device : modems) print("modem", device);
    if (phones.empty() && modems.empty()) return Fail("no P2K phone or phone modem found");
    return kExitOk;
}

int Tool::Switch() {
    FP2K = MakeP2KComponent();
    auto at = MakeATComponent();
    std::set<std::uint32_t> phonesBefore;
    for (const auto& item : FP2K->DeviceList().Items()) phonesBefore.insert(item->FDevice.DevInst);

    auto modem = at->DeviceList().First();
    if (!modem) {
        if (!phonesBefore.empty()) {
            Out << "the phone is in P2K mode already: " << Cp1251ToUtf8(FP2K->DeviceList().First()->FDevice.DevicePath)
                << "\n";
            return kExitOk;
        }
        return Fail("no phone modem found");
    }
    if (!modem->Open()) return OpenFailure("cannot open the phone's modem", modem->FDevice.DevicePath);
    Log.Clear();
    modem->SwitchMode(0);
    const bool sent = Log.LastInfo() == "Phone Switch";
    const std::string why = Log.LastError();
    // The modem leaves the bus now; its handle has nothing more to say.
    modem->Close();
    if (!sent)
        return Fail(why.empty() ? "could not send AT+Mode=8 to the modem" : "could not send AT+Mode=8 (" + why + ")");

    Err << kProgram << ": AT+Mode=8 sent; waiting for the phone to come back in P2K mode\n";
    const std::uint32_t start = S.Clock.GetTickCount();
    for (;;) {
        for (const auto& item : FP2K->DeviceList().Items()) {
            if (phonesBefore.count(item->FDevice.DevInst)) continue;
            Out << "the phone is in P2K mode: " << Cp1251ToUtf8(item->FDevice.DevicePath) << "\n";
            return kExitOk;
        }
        const std::uint32_t waited = S.Clock.GetTickCount() - start;
        if (waited >= kSwitchWaitMs)
            return Fail("the phone did not come back in P2K mode within " + std::to_string(kSwitchWaitMs / 1000) +
                        " seconds");
        PumpDeviceChanges(std::min<std::uint32_t>(kSwitchWaitMs - waited, 100));
    }
}

int Tool::Volumes() {
    if (const int status = OpenPhone(); status >= 0) return status;
    Log.Clear();
    const std::string drives = FPhone->GetDrives();
    if (drives.empty() && !Log.LastError().empty()) return Fail(Because("cannot read the phone's volumes"));
    std::size_t start = 0;
    while (start < drives.size()) {
        std::size_t end = drives.find("\r\n", start);
        if (end == std::string::npos) end = drives.size();
        if (end > start) Out << Cp1251ToUtf8(drives.substr(start, end - start)) << "\n";
        start = end + 2;
    }
    return kExitOk;
}

int Tool::List(const std::string& patternUtf8) {
    if (!Utf8FitsCp1251(patternUtf8)) return Fail("the pattern has characters the phone cannot store");
    const std::string pattern = Utf8ToCp1251(patternUtf8);
    if (const int status = OpenPhone(); status >= 0) return status;
    Log.Clear();
    const std::uint16_t count = FPhone->GetFileCount(pattern);
    if (count == 0) return Log.LastError().empty() ? kExitOk : Fail(Because("the phone's search failed"));
    const bool ok = FPhone->GetFileList(count, nullptr, [this](const TP2KFile& file) {
        char columns[32];
        std::snprintf(columns, sizeof columns, "%10u  %04X  ", static_cast<unsigned>(file.Size),
                      static_cast<unsigned>(file.Attributes));
        Out << columns << Cp1251ToUtf8(file.FileName) << "\n";
        return true;
    });
    return ok ? kExitOk : Fail(Because("the listing broke off"));
}

int Tool::Put(const std::string& localUtf8, const std::string& phonePathUtf8) {
    if (!Utf8FitsCp1251(phonePathUtf8)) return Fail("the phone path has characters the phone cannot store");
    const std::string phonePath = Utf8ToCp1251(phonePathUtf8);
    if (phonePath.empty() || phonePath.size() > kFsacMaxUploadPath)
        return Fail("the phone path must have 1 to " + std::to_string(kFsacMaxUploadPath) + " characters");
    const std::string local = S.LocalFilePath ? S.LocalFilePath(localUtf8) : Utf8ToCp1251(localUtf8);
    if (local.empty()) return Fail("cannot open " + localUtf8 + ": the name cannot be expressed");
    std::int64_t size = 0;
    try {
        // The upload reads the file under the same unshared open; this one is
        // closed again before it starts.
        size = S.Files.OpenReadUnshared(local)->Size();
    } catch (const FileError& error) {
        return Fail("cannot open " + localUtf8 + ": " + error.what());
    }
    if (size <= 0) return Fail(localUtf8 + " is empty; the phone takes no empty files");
    if (size > INT32_MAX) return Fail(localUtf8 + " is too large for the phone");

    if (const int status = OpenPhone(); status >= 0) return status;
    const std::uint32_t devInst = FPhone->FDevice.DevInst;
    bool unplugged = false;
    int lastPercent = -1;
    auto progress = [&](std::int32_t done, std::int32_t total) {
        if (S.ProgressBar && total > 0) {
            const int percent = static_cast<int>(std::int64_t{done} * 100 / total);
            if (percent != lastPercent) {
                lastPercent = percent;
                const int filled = percent * 30 / 100;
                Err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                    << std::string(static_cast<std::size_t>(30 - filled), '-') << "] " << percent << "%  " << done
                    << "/" << total << std::flush;
            }
        }
        // A phone that leaves the bus takes no more blocks; stop rather than
        // send every remaining block into the void.
        PumpDeviceChanges(0);
        unplugged = FP2K->DeviceList().FindItem(devInst) == nullptr;
        return !unplugged;
    };
    Log.Clear();
    bool ok = false;
    try {
        ok = FPhone->UploadFile(local, phonePath, kUploadBlockSize, progress);
    } catch (const FileError& error) {
        if (lastPercent >= 0) Err << "\n";
        return Fail("cannot open " + localUtf8 + ": " + error.what());
    }
    if (lastPercent >= 0) Err << "\n";
    // A phone pulled mid-block fails the block before its removal is heard of.
    if (!ok && !unplugged) unplugged = PhoneLeft(devInst, kRemovalGraceMs);
    if (!ok && unplugged) return Fail("the phone was unplugged during the upload; " + phonePathUtf8 + " is incomplete");
    if (!ok) return Fail(Because("the upload of " + localUtf8 + " failed"));
    Out << localUtf8 << " -> " << phonePathUtf8 << " (" << size << " bytes)\n";
    return kExitOk;
}

}  // namespace

int RunTool(const std::vector<std::string>& args, ToolServices& services, std::ostream& out, std::ostream& err) {
    bool verbose = false;
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        if (args[i] == "-v" || args[i] == "--verbose") {
            verbose = true;
        } else if (args[i] == "-h" || args[i] == "--help") {
            out << kUsage;
            return kExitOk;
        } else {
            err << kProgram << ": unknown option " << args[i] << "\n" << kUsage;
            return kExitUsage;
        }
    }
    if (i == args.size()) {
        err << kProgram << ": no command given\n" << kUsage;
        return kExitUsage;
    }
    const std::string command = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    auto wrongArguments = [&]() {
        err << kProgram << ": wrong arguments for " << command << "\n" << kUsage;
        return kExitUsage;
    };

    Tool tool(services, out, err, verbose);
    if (command == "devices") return rest.empty() ? tool.Devices() : wrongArguments();
    if (command == "switch") return rest.empty() ? tool.Switch() : wrongArguments();
    if (command == "volumes") return rest.empty() ? tool.Volumes() : wrongArguments();
    if (command == "ls") {
        if (rest.size() > 1) return wrongArguments();
        return tool.List(rest.empty() ? kDefaultListPattern : rest[0]);
    }
    if (command == "put") return rest.size() == 2 ? tool.Put(rest[0], rest[1]) : wrongArguments();
    err << kProgram << ": unknown command " << command << "\n" << kUsage;
    return kExitUsage;
}

}  // namespace korvane::tool
