#include "programs/korvane-p2k/P2KTool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "p2k/MotoP2KMode.h"
#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"
#include "usb/MotoATMode.h"
#include "usb/USBCtrls.h"

namespace korvane::tool {

namespace {

constexpr const char* kProgram = "korvane-p2k";
// How long a failed transfer listens for the phone's removal before it blames the phone.
constexpr std::uint32_t kRemovalGraceMs = 1000;

constexpr const char* kUsage =
    "usage: korvane-p2k [-v] COMMAND [ARGS]\n"
    "\n"
    "  devices                       list the P2K phones and phone modems present\n"
    "  switch                        switch the first phone modem to P2K mode and wait for the phone\n"
    "  info                          the phone's model, volumes and free space\n"
    "  volumes                       list the phone's volumes\n"
    "  df                            free space of each volume\n"
    "  ls [PATTERN]                  list the phone's files matching PATTERN (default \"/a/|*\")\n"
    "  tree [PHONEPATH]              the phone's files as a tree with sizes\n"
    "  put [-f] LOCAL PHONEPATH      upload a file, e.g. put sun.jpg /a/mobile/picture/sun.jpg\n"
    "  put -r [-f] LOCALDIR PHONEDIR upload a folder with everything in it\n"
    "  get [-f] PHONEPATH [LOCAL]    download a file\n"
    "  get -r [-f] PHONEDIR LOCALDIR download a folder with everything in it\n"
    "  rm PHONEPATH                  delete a file on the phone\n"
    "  mkdir [-p] PHONEPATH          make a folder on the phone (-p: with its missing parents)\n"
    "  rmdir PHONEPATH               remove an empty folder on the phone\n"
    "\n"
    "  -v, --verbose                 print every debug event of the phone and the modem\n"
    "  -h, --help                    print this help; COMMAND --help explains one command\n";

struct CommandHelp {
    const char* Name;
    const char* Options;  // the options the command takes, e.g. "fr"
    std::size_t MinArgs;
    std::size_t MaxArgs;
    const char* Text;
};

constexpr CommandHelp kCommands[] = {
    {"devices", "", 0, 0,
     "usage: korvane-p2k devices\n"
     "\n"
     "Lists the P2K phones and phone modems present: kind, device instance, device path, description.\n"},
    {"switch", "", 0, 0,
     "usage: korvane-p2k switch\n"
     "\n"
     "Sends AT+Mode=8 to the first phone modem and waits up to 10 seconds for the phone to come back in\n"
     "P2K mode.\n"},
    {"info", "", 0, 0,
     "usage: korvane-p2k info\n"
     "\n"
     "Shows the phone's model, its device path, its volumes and the free space of each.\n"},
    {"volumes", "", 0, 0,
     "usage: korvane-p2k volumes\n"
     "\n"
     "Lists the phone's volumes, one per line.\n"},
    {"df", "", 0, 0,
     "usage: korvane-p2k df\n"
     "\n"
     "Shows the free space of each of the phone's volumes in bytes.\n"},
    {"ls", "", 0, 1,
     "usage: korvane-p2k ls [PATTERN]\n"
     "\n"
     "Lists size, attribute word (hex) and full name of every phone file matching PATTERN, a folder and a\n"
     "wildcard joined by '|' (default \"/a/|*\": everything on /a).\n"},
    {"tree", "", 0, 1,
     "usage: korvane-p2k tree [PHONEPATH]\n"
     "\n"
     "Shows the files below PHONEPATH (a volume or a folder; default: every volume) as a tree, each file\n"
     "with its size in bytes, and the number of folders, files and bytes at the end.\n"},
    {"put", "fr", 2, 2,
     "usage: korvane-p2k put [-f] LOCAL PHONEPATH\n"
     "       korvane-p2k put -r [-f] LOCALDIR PHONEDIR\n"
     "\n"
     "Uploads a local file to the phone under the full phone path PHONEPATH.\n"
     "\n"
     "  -r   upload the folder LOCALDIR with everything in it into PHONEDIR, making folders as needed;\n"
     "       one line per file, a summary at the end; a file that fails is named and the copy goes on\n"
     "  -f   replace a file that exists on the phone (it is deleted first)\n"},
    {"get", "fr", 1, 2,
     "usage: korvane-p2k get [-f] PHONEPATH [LOCAL]\n"
     "       korvane-p2k get -r [-f] PHONEDIR LOCALDIR\n"
     "\n"
     "Downloads a phone file to LOCAL (default: its name in the current folder; into LOCAL when that is a\n"
     "folder). The file appears under its name only once every byte arrived.\n"
     "\n"
     "  -r   download the phone folder PHONEDIR with everything in it into LOCALDIR, making folders as\n"
     "       needed; one line per file, a summary at the end; a file that fails is named and the copy goes on\n"
     "  -f   replace a local file that exists\n"},
    {"rm", "", 1, 1,
     "usage: korvane-p2k rm PHONEPATH\n"
     "\n"
     "Deletes one file on the phone. Folders are removed with rmdir.\n"},
    {"mkdir", "p", 1, 1,
     "usage: korvane-p2k mkdir [-p] PHONEPATH\n"
     "\n"
     "Makes a folder on the phone; its parent must exist.\n"
     "\n"
     "  -p   make the missing parent folders too, and take a folder that exists as done\n"},
    {"rmdir", "", 1, 1,
     "usage: korvane-p2k rmdir PHONEPATH\n"
     "\n"
     "Removes an empty folder on the phone.\n"},
};

const CommandHelp* FindCommand(const std::string& name) {
    for (const auto& command : kCommands)
        if (name == command.Name) return &command;
    return nullptr;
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
        if (type == dtError) {
            FLastError = text;
            FErrors.push_back(text);
        }
        if (type == dtInfo) FLastInfo = text;
        if (!FVerbose) return;
        FErr << "debug: " << Cp1251ToUtf8(text) << " [" << (type == dtError ? "error" : "info")
             << (subError ? ", sub-error" : "") << "]\n";
    }
    void Clear() {
        FLastError.clear();
        FLastInfo.clear();
        FErrors.clear();
    }
    struct State {
        std::string LastError, LastInfo;
        std::vector<std::string> Errors;
    };
    State Save() const { return {FLastError, FLastInfo, FErrors}; }
    void Restore(const State& state) {
        FLastError = state.LastError;
        FLastInfo = state.LastInfo;
        FErrors = state.Errors;
    }
    // True when every failure since Clear was one of these texts.
    bool OnlyFailures(std::initializer_list<const char*> texts) const {
        for (const auto& error : FErrors)
            if (std::find(texts.begin(), texts.end(), error) == texts.end()) return false;
        return true;
    }
    // The last failure in terminal text, empty when none was reported.
    std::string LastError() const { return Cp1251ToUtf8(FLastError); }
    std::string FirstError() const { return FErrors.empty() ? std::string() : Cp1251ToUtf8(FErrors.front()); }
    const std::string& LastInfo() const { return FLastInfo; }

private:
    std::ostream& FErr;
    bool FVerbose;
    std::string FLastError;
    std::string FLastInfo;
    std::vector<std::string> FErrors;
};

// What the phone item says when a looked-up file is simply not there.
constexpr const char* kFileNotFound = "Find File is Failed - File isn`t found";

struct Flags {
    bool Force = false;
    bool Recursive = false;
    bool Parents = false;
};

// A phone file inside a folder being copied: its full phone path and the
// part below the folder.
struct PhoneEntry {
    TP2KFile File;
    std::string Relative;  // Windows-1251, levels joined by '/'
};

// A local file inside a folder being uploaded.
struct LocalEntry {
    std::string Path;      // in the file services' form
    std::string Relative;  // Windows-1251, levels joined by '/'
};

// Counts of a recursive copy for its summary.
struct CopyTally {
    int Files = 0;
    int Failed = 0;
    std::uint64_t Bytes = 0;
};

class Tool {
public:
    Tool(ToolServices& services, std::ostream& out, std::ostream& err, bool verbose)
        : S(services), Out(out), Err(err), Log(err, verbose) {}

    int Devices();
    int Switch();
    int Info();
    int Volumes();
    int FreeSpace();
    int List(const std::string& patternUtf8);
    int Tree(const std::string& pathUtf8);
    int Put(const std::string& localUtf8, const std::string& phonePathUtf8, const Flags& flags);
    int PutTree(const std::string& localUtf8, const std::string& phoneDirUtf8, const Flags& flags);
    int Get(const std::string& phonePathUtf8, const std::string& localUtf8, const Flags& flags);
    int GetTree(const std::string& phoneDirUtf8, const std::string& localUtf8, const Flags& flags);
    int Remove(const std::string& phonePathUtf8);
    int MakeFolder(const std::string& phonePathUtf8, const Flags& flags);
    int RemoveFolder(const std::string& phonePathUtf8);

private:
    int Fail(const std::string& message) {
        Err << kProgram << ": " << message << "\n";
        return kExitFailure;
    }
    std::string Because(const std::string& what) const {
        const std::string why = Log.LastError();
        return why.empty() ? what : what + " (" + why + ")";
    }
    // The same with the first failure, where the last only sums up.
    std::string BecauseFirst(const std::string& what) const {
        const std::string why = Log.FirstError();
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

    // The phone's volumes ("/a", ...); nullopt when they cannot be read.
    std::optional<std::vector<std::string>> ReadVolumes();
    // Every phone file below folder (a volume or a folder path), in the
    // phone's order; nullopt when the listing failed.
    std::optional<std::vector<PhoneEntry>> ListBelow(const std::string& folder);
    // True when the phone lists a file below the folder (so it exists);
    // nullopt when the search failed.
    std::optional<bool> HasFilesBelow(const std::string& folder);
    // Looks a phone file up: false when the look-up itself failed, else
    // `file` holds it or nothing when there is no such file.
    bool LookUp(const std::string& path, std::optional<TP2KFile>& file);

    // One transfer's progress: the bar on a terminal, and the phone's
    // removal noticed between blocks.
    TP2KProgressCallback Progress();
    void EndProgress();
    // After a failed transfer: whether the phone went away.
    bool Unplugged();

    // The local form of a UTF-8 name from the command line; empty when it has none.
    std::string LocalPath(const std::string& utf8) const {
        return WithoutTrailingBackslash(S.LocalFilePath ? S.LocalFilePath(utf8) : Utf8ToCp1251(utf8));
    }
    bool LocalIsFolder(const std::string& path) {
        const auto attributes = S.Files.GetFileAttributesA(path);
        return attributes && (*attributes & kFileAttributeDirectory) != 0;
    }
    bool LocalExists(const std::string& path) { return S.Files.GetFileAttributesA(path).has_value(); }
    // Whether a phone name (Windows-1251) may become one level of a local path.
    bool LocalNameAllowed(const std::string& name) const {
        return IsPhoneNameLevel(name) && !(S.WindowsNames && IsWindowsReservedName(name));
    }

    // One download; false after a message naming the file.
    bool DownloadOne(const TP2KFile& file, const std::string& local, const std::string& localUtf8, bool replace);
    // One upload; false after a message naming the file.
    bool UploadOne(const std::string& local, const std::string& localUtf8, const std::string& phonePath,
                   std::int64_t size, bool replace, bool exists);
    // Makes every missing folder of a checked phone folder path from its
    // volume down; known holds folders that exist.
    bool EnsurePhoneFolder(const std::string& folder, std::set<std::string>& known);
    // Every file below a local folder, folders through links left out.
    void WalkLocal(const std::string& folder, const std::string& relative, std::vector<LocalEntry>& files,
                   std::vector<std::string>& skipped);
    int Summary(const CopyTally& tally, std::uint32_t startMs, const char* verb);

    ToolServices& S;
    std::ostream& Out;
    std::ostream& Err;
    DebugLog Log;
    std::unique_ptr<TMotoP2KMode> FP2K;
    std::shared_ptr<TMotoP2KModemItem> FPhone;
    std::uint32_t FDevInst = 0;
    bool FUnplugged = false;
    int FLastPercent = -1;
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
    FDevInst = FPhone->FDevice.DevInst;
    FUnplugged = false;
    return -1;
}

std::optional<std::vector<std::string>> Tool::ReadVolumes() {
    Log.Clear();
    const std::string drives = FPhone->GetDrives();
    if (drives.empty() && !Log.LastError().empty()) return std::nullopt;
    return SplitVolumes(drives);
}

std::optional<std::vector<PhoneEntry>> Tool::ListBelow(const std::string& folder) {
    Log.Clear();
    std::vector<PhoneEntry> entries;
    const std::uint16_t count = FPhone->GetFileCount(folder + "/|*");
    if (count == 0) {
        if (!Log.LastError().empty()) return std::nullopt;
        return entries;
    }
    const bool ok = FPhone->GetFileList(count, nullptr, [&](const TP2KFile& file) {
        PhoneEntry entry;
        // The search matches by prefix; keep only what lies in the folder itself.
        if (PhonePathInside(file.FileName, folder, &entry.Relative)) {
            entry.File = file;
            entries.push_back(std::move(entry));
        }
        return true;
    });
    if (!ok) return std::nullopt;
    return entries;
}

std::optional<bool> Tool::HasFilesBelow(const std::string& folder) {
    Log.Clear();
    const std::uint16_t count = FPhone->GetFileCount(folder + "/|*");
    if (count == 0 && !Log.LastError().empty()) return std::nullopt;
    return count > 0;
}

bool Tool::LookUp(const std::string& path, std::optional<TP2KFile>& file) {
    Log.Clear();
    file = FPhone->FindFile(path);
    return file || Log.OnlyFailures({kFileNotFound});
}

TP2KProgressCallback Tool::Progress() {
    FLastPercent = -1;
    return [this](std::int32_t done, std::int32_t total) {
        if (S.ProgressBar && total > 0) {
            const int percent = static_cast<int>(std::int64_t{done} * 100 / total);
            if (percent != FLastPercent) {
                FLastPercent = percent;
                Err << ProgressBar(percent, done, total) << std::flush;
            }
        }
        // A phone that leaves the bus takes no more blocks; stop rather than
        // send every remaining block into the void.
        PumpDeviceChanges(0);
        FUnplugged = FP2K->DeviceList().FindItem(FDevInst) == nullptr;
        return !FUnplugged;
    };
}

void Tool::EndProgress() {
    if (FLastPercent >= 0) Err << "\n";
    FLastPercent = -1;
}

bool Tool::Unplugged() {
    // A phone pulled mid-block fails the block before its removal is heard of.
    if (!FUnplugged) FUnplugged = PhoneLeft(FDevInst, kRemovalGraceMs);
    if (!FUnplugged) {
        // The removal may be told late, or not at all when the bus was read
        // while the phone was still leaving it: a phone that no longer
        // answers the simplest request is gone for this command too. The
        // transfer's own failure stays the one a message names.
        const DebugLog::State failure = Log.Save();
        Log.Clear();
        FUnplugged = FPhone->GetDrives().empty() && !Log.LastError().empty();
        Log.Restore(failure);
    }
    return FUnplugged;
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
    const auto volumes = ReadVolumes();
    if (!volumes) return Fail(Because("cannot read the phone's volumes"));
    for (const auto& volume : *volumes) Out << Cp1251ToUtf8(volume) << "\n";
    return kExitOk;
}

int Tool::FreeSpace() {
    if (const int status = OpenPhone(); status >= 0) return status;
    const auto volumes = ReadVolumes();
    if (!volumes) return Fail(Because("cannot read the phone's volumes"));
    int status = kExitOk;
    for (const auto& volume : *volumes) {
        Log.Clear();
        const auto free = FPhone->GetFreeSpace(volume);
        if (!free) {
            status = Fail(Because("cannot read the free space of " + Cp1251ToUtf8(volume)));
            continue;
        }
        Out << FreeSpaceLine(Cp1251ToUtf8(volume), *free) << "\n";
    }
    return status;
}

int Tool::Info() {
    if (const int status = OpenPhone(); status >= 0) return status;
    int status = kExitOk;
    Log.Clear();
    const std::string model = FPhone->GetPhoneModel();
    if (model.empty()) status = Fail(Because("cannot read the phone's model"));
    Out << "model:   " << (model.empty() ? std::string("unknown") : Cp1251ToUtf8(model)) << "\n";
    Out << "device:  " << Cp1251ToUtf8(FPhone->FDevice.DevicePath) << "\n";
    const auto volumes = ReadVolumes();
    if (!volumes) return Fail(Because("cannot read the phone's volumes"));
    std::string names;
    for (const auto& volume : *volumes) {
        if (!names.empty()) names += ' ';
        names += Cp1251ToUtf8(volume);
    }
    Out << "volumes: " << names << "\n";
    for (const auto& volume : *volumes) {
        Log.Clear();
        const auto free = FPhone->GetFreeSpace(volume);
        if (!free) {
            status = Fail(Because("cannot read the free space of " + Cp1251ToUtf8(volume)));
            continue;
        }
        Out << "free " << Cp1251ToUtf8(volume) << ": " << *free << " bytes (" << HumanBytes(*free) << ")\n";
    }
    return status;
}

int Tool::List(const std::string& patternUtf8) {
    if (!Utf8FitsCp1251(patternUtf8)) return Fail("the pattern has characters the phone cannot store");
    const std::string pattern = Utf8ToCp1251(patternUtf8);
    if (const int status = OpenPhone(); status >= 0) return status;
    Log.Clear();
    const std::uint16_t count = FPhone->GetFileCount(pattern);
    if (count == 0) return Log.LastError().empty() ? kExitOk : Fail(Because("the phone's search failed"));
    const bool ok = FPhone->GetFileList(count, nullptr, [this](const TP2KFile& file) {
        Out << ListColumns(file.Size, file.Attributes) << Cp1251ToUtf8(file.FileName) << "\n";
        return true;
    });
    return ok ? kExitOk : Fail(Because("the listing broke off"));
}

// ---- tree

int Tool::Tree(const std::string& pathUtf8) {
    std::vector<std::string> roots;
    if (!pathUtf8.empty()) {
        const PhonePath path = CheckPhonePathUtf8(pathUtf8, /*allowVolume=*/true);
        if (path.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(path.Problem, pathUtf8));
        roots.push_back(path.Path);
    }
    if (const int status = OpenPhone(); status >= 0) return status;
    if (roots.empty()) {
        const auto volumes = ReadVolumes();
        if (!volumes) return Fail(Because("cannot read the phone's volumes"));
        roots = *volumes;
    }
    TreeCounts counts;
    int status = kExitOk;
    for (const auto& root : roots) {
        const auto entries = ListBelow(root);
        if (!entries) {
            status = Fail(Because("cannot list " + Cp1251ToUtf8(root)));
            continue;
        }
        if (entries->empty() && SplitPhonePath(root).size() > 1) {
            // A file named as the root is shown as itself.
            std::optional<TP2KFile> file;
            if (LookUp(root, file) && file) {
                Out << TreeSizeColumn(file->Size) << Cp1251ToUtf8(root) << "\n";
                ++counts.Files;
                counts.Bytes += file->Size;
                continue;
            }
        }
        TreeNode top;
        for (const auto& entry : *entries) AddTreeFile(top, entry.Relative, entry.File.Size);
        Out << Cp1251ToUtf8(root) << "\n";
        PrintTree(Out, top, counts);
    }
    Out << "\n" << TreeSummary(counts) << "\n";
    return status;
}

// ---- uploads

bool Tool::UploadOne(const std::string& local, const std::string& localUtf8, const std::string& phonePath,
                     std::int64_t size, bool replace, bool exists) {
    const std::string phoneUtf8 = Cp1251ToUtf8(phonePath);
    if (size <= 0) {
        Fail(localUtf8 + " is empty; the phone takes no empty files");
        return false;
    }
    if (size > INT32_MAX) {
        Fail(localUtf8 + " is too large for the phone");
        return false;
    }
    if (exists) {
        if (!replace) {
            Fail(phoneUtf8 + " exists on the phone; -f replaces it");
            return false;
        }
        // Whether an open for writing cuts a longer file is not known: a
        // replaced file is deleted first, so no old tail can remain.
        Log.Clear();
        if (!FPhone->FileDelete(phonePath)) {
            Fail(Because("cannot replace " + phoneUtf8 + ": the phone did not delete the old file"));
            return false;
        }
    }
    Log.Clear();
    bool ok = false;
    const auto progress = Progress();
    try {
        ok = FPhone->UploadFile(local, phonePath, kUploadBlockSize, progress);
    } catch (const FileError& error) {
        EndProgress();
        Fail("cannot open " + localUtf8 + ": " + error.what());
        return false;
    }
    EndProgress();
    if (!ok && Unplugged()) {
        Fail("the phone was unplugged during the upload; " + phoneUtf8 + " is incomplete");
        return false;
    }
    if (!ok) {
        Fail(BecauseFirst("the upload of " + localUtf8 + " to " + phoneUtf8 + " failed"));
        return false;
    }
    Out << localUtf8 << " -> " << phoneUtf8 << " (" << size << " bytes)\n";
    return true;
}

int Tool::Put(const std::string& localUtf8, const std::string& phonePathUtf8, const Flags& flags) {
    const PhonePath target = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (target.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(target.Problem, phonePathUtf8));
    const std::string local = LocalPath(localUtf8);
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
    std::optional<TP2KFile> existing;
    if (!LookUp(target.Path, existing)) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    const bool exists = existing.has_value();
    if (exists && !flags.Force) return Fail(phonePathUtf8 + " exists on the phone; -f replaces it");
    return UploadOne(local, localUtf8, target.Path, size, flags.Force, exists) ? kExitOk : kExitFailure;
}

void Tool::WalkLocal(const std::string& folder, const std::string& relative, std::vector<LocalEntry>& files,
                     std::vector<std::string>& skipped) {
    FindEntry entry;
    const std::uint32_t every = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem |
                                kFileAttributeDirectory | kFileAttributeArchive;
    auto search = S.Files.FindFirstFileA(LocalJoin(folder, "*.*"), every, entry);
    if (!search) return;
    std::vector<FindEntry> entries;
    do {
        if (entry.Name != "." && entry.Name != "..") entries.push_back(entry);
    } while (search->FindNextFileA(entry));
    search.reset();
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return IgnoreCaseLess()(a.Name, b.Name); });
    for (const auto& found : entries) {
        const std::string path = LocalJoin(folder, found.Name);
        const std::string rel = relative.empty() ? found.Name : relative + "/" + found.Name;
        if ((found.Attributes & kFileAttributeReparsePoint) != 0) {
            // A linked folder may lead anywhere, even back up the tree.
            if ((found.Attributes & kFileAttributeDirectory) != 0) {
                skipped.push_back(rel);
                continue;
            }
        }
        if ((found.Attributes & kFileAttributeDirectory) != 0)
            WalkLocal(path, rel, files, skipped);
        else
            files.push_back({path, rel});
    }
}

bool Tool::EnsurePhoneFolder(const std::string& folder, std::set<std::string>& known) {
    const std::vector<std::string> levels = SplitPhonePath(folder);
    std::string path = levels.empty() ? std::string() : levels[0];
    for (std::size_t i = 1; i < levels.size(); ++i) {
        path = JoinPhonePath(path, levels[i]);
        if (known.count(AnsiUpperCase(path))) continue;
        Log.Clear();
        // A folder that exists refuses to be made again; whether the level
        // is really there shows when the file is opened in it.
        FPhone->CreateFolder(path);
        if (FUnplugged || !FP2K->DeviceList().FindItem(FDevInst)) return false;
        known.insert(AnsiUpperCase(path));
    }
    return true;
}

int Tool::Summary(const CopyTally& tally, std::uint32_t startMs, const char* verb) {
    const std::uint32_t ms = S.Clock.GetTickCount() - startMs;
    const int copied = tally.Files - tally.Failed;
    Out << copied << (copied == 1 ? " file, " : " files, ") << tally.Bytes << " bytes " << verb << " in "
        << Seconds(ms);
    if (ms > 0) Out << " (" << HumanBytes(tally.Bytes * 1000 / ms) << "/s)";
    Out << "\n";
    if (tally.Failed == 0) return kExitOk;
    return Fail(std::to_string(tally.Failed) + " of " + std::to_string(tally.Files) +
                (tally.Files == 1 ? " file" : " files") + " failed");
}

int Tool::PutTree(const std::string& localArgUtf8, const std::string& phoneDirUtf8, const Flags& flags) {
    const PhonePath target = CheckPhonePathUtf8(phoneDirUtf8, /*allowVolume=*/true);
    if (target.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(target.Problem, phoneDirUtf8));
    const std::string local = LocalPath(localArgUtf8);
    if (local.empty()) return Fail("cannot open " + localArgUtf8 + ": the name cannot be expressed");
    if (!LocalIsFolder(local)) return Fail(localArgUtf8 + " is not a folder");
    const std::string localUtf8 = WithoutTrailingSlash(localArgUtf8);

    std::vector<LocalEntry> files;
    std::vector<std::string> skipped;
    WalkLocal(local, {}, files, skipped);
    for (const auto& rel : skipped)
        Err << kProgram << ": skipped " << localUtf8 << "/" << Cp1251ToUtf8(rel) << ": a linked folder\n";

    if (const int status = OpenPhone(); status >= 0) return status;
    const std::uint32_t start = S.Clock.GetTickCount();
    // What the phone holds below the target: files that would be replaced and
    // folders that need not be made.
    const auto present = ListBelow(target.Path);
    if (!present) return Fail(Because("cannot list " + phoneDirUtf8 + " on the phone"));
    std::set<std::string> existing;
    std::set<std::string> folders;
    if (!present->empty()) {
        // A folder with files in it exists, and so do all its parents.
        std::string path;
        for (const auto& level : SplitPhonePath(target.Path)) {
            path = path.empty() ? level : JoinPhonePath(path, level);
            folders.insert(AnsiUpperCase(path));
        }
    }
    for (const auto& entry : *present) {
        existing.insert(AnsiUpperCase(entry.File.FileName));
        for (std::string parent = PhoneParent(entry.File.FileName); parent.size() > target.Path.size();
             parent = PhoneParent(parent))
            folders.insert(AnsiUpperCase(parent));
    }

    CopyTally tally;
    for (const auto& file : files) {
        ++tally.Files;
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToUtf8(file.Relative);
        const PhonePath phone = CheckPhonePath(JoinPhonePath(target.Path, file.Relative), /*allowVolume=*/false);
        if (phone.Problem != PhonePathProblem::None) {
            Fail("cannot upload " + fileUtf8 + ": " +
                 DescribePhonePathProblem(phone.Problem, Cp1251ToUtf8(JoinPhonePath(target.Path, file.Relative))));
            ++tally.Failed;
            continue;
        }
        std::int64_t size = 0;
        try {
            size = S.Files.OpenReadUnshared(file.Path)->Size();
        } catch (const FileError& error) {
            Fail("cannot open " + fileUtf8 + ": " + error.what());
            ++tally.Failed;
            continue;
        }
        if (!EnsurePhoneFolder(PhoneParent(phone.Path), folders) || FUnplugged) {
            Fail("the phone was unplugged; " + fileUtf8 + " and the files after it were not uploaded");
            tally.Failed += static_cast<int>(files.size()) - tally.Files + 1;
            tally.Files = static_cast<int>(files.size());
            break;
        }
        const bool exists = existing.count(AnsiUpperCase(phone.Path)) != 0;
        if (UploadOne(file.Path, fileUtf8, phone.Path, size, flags.Force, exists)) {
            tally.Bytes += static_cast<std::uint64_t>(size);
            continue;
        }
        ++tally.Failed;
        if (FUnplugged) {
            const int rest = static_cast<int>(files.size()) - tally.Files;
            if (rest > 0) Fail("the phone is gone; " + std::to_string(rest) + " more files were not uploaded");
            tally.Failed += rest;
            tally.Files = static_cast<int>(files.size());
            break;
        }
    }
    return Summary(tally, start, "uploaded");
}

// ---- downloads

bool Tool::DownloadOne(const TP2KFile& file, const std::string& local, const std::string& localUtf8, bool replace) {
    const std::string phoneUtf8 = Cp1251ToUtf8(file.FileName);
    Log.Clear();
    bool ok = false;
    const auto progress = Progress();
    try {
        ok = FPhone->DownloadFile(file, local, kFsacMaxRead, progress, replace);
    } catch (const FileError& error) {
        EndProgress();
        Fail("cannot write " + localUtf8 + ": " + error.what());
        return false;
    }
    EndProgress();
    if (!ok && Unplugged()) {
        Fail("the phone was unplugged during the download of " + phoneUtf8 + "; " + localUtf8 + " was not written");
        return false;
    }
    if (!ok) {
        Fail(BecauseFirst("the download of " + phoneUtf8 + " to " + localUtf8 + " failed"));
        return false;
    }
    Out << phoneUtf8 << " -> " << localUtf8 << " (" << file.Size << " bytes)\n";
    return true;
}

int Tool::Get(const std::string& phonePathUtf8, const std::string& localArgUtf8, const Flags& flags) {
    const PhonePath source = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (source.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(source.Problem, phonePathUtf8));
    const std::string baseUtf8 = Cp1251ToUtf8(PhoneBaseName(source.Path));
    if (!LocalNameAllowed(PhoneBaseName(source.Path)) &&
        (localArgUtf8.empty() || LocalIsFolder(LocalPath(localArgUtf8))))
        return Fail("the name of " + phonePathUtf8 + " cannot be a local file name here; give LOCAL");
    std::string localUtf8 = localArgUtf8.empty() ? baseUtf8 : localArgUtf8;
    std::string local = LocalPath(localUtf8);
    if (local.empty()) return Fail("cannot write " + localUtf8 + ": the name cannot be expressed");
    const bool intoFolder = !localArgUtf8.empty() && (localArgUtf8.back() == '/' || localArgUtf8.back() == '\\');
    if (LocalIsFolder(local)) {
        // Into a folder, under the phone file's own name.
        localUtf8 += (intoFolder ? "" : "/") + baseUtf8;
        local = LocalJoin(local, PhoneBaseName(source.Path));
        if (LocalIsFolder(local)) return Fail(localUtf8 + " is a folder");
    } else if (intoFolder) {
        return Fail("the folder " + localArgUtf8 + " does not exist");
    }
    if (LocalExists(local) && !flags.Force) return Fail(localUtf8 + " exists; -f replaces it");
    const std::string parent = LocalParent(local);
    if (!parent.empty() && !LocalIsFolder(parent)) return Fail("the folder of " + localUtf8 + " does not exist");

    if (const int status = OpenPhone(); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!LookUp(source.Path, file)) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (!file) {
        const auto folder = HasFilesBelow(source.Path);
        if (folder && *folder) return Fail(phonePathUtf8 + " is a folder on the phone; get -r copies folders");
        return Fail("no such file on the phone: " + phonePathUtf8);
    }
    return DownloadOne(*file, local, localUtf8, flags.Force) ? kExitOk : kExitFailure;
}

int Tool::GetTree(const std::string& phoneDirUtf8, const std::string& localArgUtf8, const Flags& flags) {
    const PhonePath source = CheckPhonePathUtf8(phoneDirUtf8, /*allowVolume=*/true);
    if (source.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(source.Problem, phoneDirUtf8));
    const std::string localUtf8 = WithoutTrailingSlash(localArgUtf8);
    const std::string local = LocalPath(localArgUtf8);
    if (local.empty()) return Fail("cannot write " + localUtf8 + ": the name cannot be expressed");
    const bool localExists = LocalExists(local);
    if (localExists && !LocalIsFolder(local)) return Fail(localUtf8 + " exists and is not a folder");
    if (!localExists) {
        const std::string parent = LocalParent(local);
        if (!parent.empty() && !LocalIsFolder(parent)) return Fail("the folder of " + localUtf8 + " does not exist");
    }

    if (const int status = OpenPhone(); status >= 0) return status;
    const std::uint32_t start = S.Clock.GetTickCount();
    const auto entries = ListBelow(source.Path);
    if (!entries) return Fail(Because("cannot list " + phoneDirUtf8 + " on the phone"));
    if (entries->empty() && SplitPhonePath(source.Path).size() > 1) {
        std::optional<TP2KFile> file;
        if (LookUp(source.Path, file) && file)
            return Fail(phoneDirUtf8 + " is a file on the phone; get copies it without -r");
    }
    if (!localExists && !S.Files.CreateDirectoryA(local)) return Fail("cannot make the folder " + localUtf8);

    CopyTally tally;
    std::set<std::string> madeFolders;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const PhoneEntry& entry = (*entries)[i];
        ++tally.Files;
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToUtf8(entry.Relative);
        // The phone's names become local names: every level must be a plain
        // name, so nothing lands outside the target folder.
        std::string target = local;
        bool plain = true;
        std::size_t from = 0;
        std::vector<std::string> levels;
        for (;;) {
            const std::size_t slash = entry.Relative.find('/', from);
            const std::string level = entry.Relative.substr(from, slash == std::string::npos ? slash : slash - from);
            if (!LocalNameAllowed(level)) plain = false;
            levels.push_back(level);
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        if (!plain) {
            Fail("skipped " + Cp1251ToUtf8(entry.File.FileName) + ": its name cannot be a local file name");
            ++tally.Failed;
            continue;
        }
        bool folderOk = true;
        for (std::size_t level = 0; level + 1 < levels.size() && folderOk; ++level) {
            target = LocalJoin(target, levels[level]);
            if (madeFolders.count(target)) continue;
            const auto attributes = S.Files.GetFileAttributesA(target);
            if (!attributes) {
                folderOk = S.Files.CreateDirectoryA(target);
            } else {
                // A linked folder may lead outside the target.
                folderOk =
                    (*attributes & kFileAttributeDirectory) != 0 && (*attributes & kFileAttributeReparsePoint) == 0;
            }
            if (folderOk) madeFolders.insert(target);
        }
        if (!folderOk) {
            Fail("cannot make the folder for " + fileUtf8);
            ++tally.Failed;
            continue;
        }
        target = LocalJoin(target, levels.back());
        if (LocalExists(target) && !flags.Force) {
            Fail(fileUtf8 + " exists; -f replaces it");
            ++tally.Failed;
            continue;
        }
        if (DownloadOne(entry.File, target, fileUtf8, flags.Force)) {
            tally.Bytes += entry.File.Size;
            continue;
        }
        ++tally.Failed;
        if (FUnplugged) {
            const int rest = static_cast<int>(entries->size() - i - 1);
            if (rest > 0) Fail("the phone is gone; " + std::to_string(rest) + " more files were not downloaded");
            tally.Failed += rest;
            tally.Files += rest;
            break;
        }
    }
    return Summary(tally, start, "downloaded");
}

// ---- files and folders

int Tool::Remove(const std::string& phonePathUtf8) {
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (path.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = OpenPhone(); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!LookUp(path.Path, file)) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (!file) {
        const auto folder = HasFilesBelow(path.Path);
        if (folder && *folder) return Fail(phonePathUtf8 + " is a folder; rmdir removes empty folders");
        return Fail("no such file on the phone: " + phonePathUtf8);
    }
    Log.Clear();
    if (!FPhone->FileDelete(file->FileName)) return Fail(Because("cannot delete " + phonePathUtf8));
    Out << "deleted " << phonePathUtf8 << "\n";
    return kExitOk;
}

int Tool::MakeFolder(const std::string& phonePathUtf8, const Flags& flags) {
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/flags.Parents);
    if (path.Problem == PhonePathProblem::VolumeOnly) return Fail("the volume " + phonePathUtf8 + " exists already");
    if (path.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = OpenPhone(); status >= 0) return status;
    const std::vector<std::string> levels = SplitPhonePath(path.Path);
    if (levels.size() < 2) return kExitOk;  // mkdir -p of a volume

    // A file of the name is no folder; the folder exists when files lie in it.
    std::optional<TP2KFile> file;
    if (!LookUp(path.Path, file)) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (file) return Fail(phonePathUtf8 + " is a file on the phone");
    const auto full = HasFilesBelow(path.Path);
    if (!full) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (*full) return flags.Parents ? kExitOk : Fail("the folder " + phonePathUtf8 + " exists already");

    std::string current = levels[0];
    for (std::size_t i = 1; i < levels.size(); ++i) {
        current = JoinPhonePath(current, levels[i]);
        const bool last = i + 1 == levels.size();
        if (!last && !flags.Parents) continue;
        Log.Clear();
        if (FPhone->CreateFolder(current)) {
            Out << "made " << Cp1251ToUtf8(current) << "\n";
            continue;
        }
        // A parent that exists refuses to be made again: go on to the next level.
        if (!last) continue;
        // The phone lists files only: an empty folder that exists and a
        // refusal look the same.
        if (flags.Parents)
            return Fail(
                Because("cannot make the folder " + phonePathUtf8 + ": the phone refused it; it may exist already"));
        return Fail(Because("cannot make the folder " + phonePathUtf8 +
                            ": the phone refused it; it may exist already, or its parent folder is missing"));
    }
    return kExitOk;
}

int Tool::RemoveFolder(const std::string& phonePathUtf8) {
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (path.Problem == PhonePathProblem::VolumeOnly) return Fail("a volume cannot be removed: " + phonePathUtf8);
    if (path.Problem != PhonePathProblem::None) return Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = OpenPhone(); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!LookUp(path.Path, file)) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (file) return Fail(phonePathUtf8 + " is a file; rm deletes files");
    const auto full = HasFilesBelow(path.Path);
    if (!full) return Fail(Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (*full) return Fail("the folder " + phonePathUtf8 + " is not empty");
    Log.Clear();
    if (!FPhone->RemoveFolder(path.Path))
        return Fail(Because("cannot remove the folder " + phonePathUtf8 + " (it may not exist, or is not empty)"));
    Out << "removed " << phonePathUtf8 << "\n";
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
    const CommandHelp* help = FindCommand(command);
    if (!help) {
        err << kProgram << ": unknown command " << command << "\n" << kUsage;
        return kExitUsage;
    }

    // The command's own options, then its arguments ("--" ends the options,
    // so a name may start with '-').
    Flags flags;
    std::vector<std::string> rest;
    bool options = true;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && (arg == "-h" || arg == "--help")) {
            out << help->Text;
            return kExitOk;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                const char option = arg[k];
                if (std::string(help->Options).find(option) == std::string::npos) {
                    err << kProgram << ": " << command << " has no option -" << option << "\n" << help->Text;
                    return kExitUsage;
                }
                if (option == 'f') flags.Force = true;
                if (option == 'r') flags.Recursive = true;
                if (option == 'p') flags.Parents = true;
            }
            continue;
        }
        rest.push_back(arg);
    }
    const std::size_t minArgs = flags.Recursive ? 2 : help->MinArgs;
    if (rest.size() < minArgs || rest.size() > help->MaxArgs) {
        err << kProgram << ": wrong arguments for " << command << "\n" << help->Text;
        return kExitUsage;
    }
    auto arg = [&rest](std::size_t n) { return n < rest.size() ? rest[n] : std::string(); };

    Tool tool(services, out, err, verbose);
    if (command == "devices") return tool.Devices();
    if (command == "switch") return tool.Switch();
    if (command == "info") return tool.Info();
    if (command == "volumes") return tool.Volumes();
    if (command == "df") return tool.FreeSpace();
    if (command == "ls") return tool.List(rest.empty() ? kDefaultListPattern : rest[0]);
    if (command == "tree") return tool.Tree(arg(0));
    if (command == "put")
        return flags.Recursive ? tool.PutTree(rest[0], rest[1], flags) : tool.Put(rest[0], rest[1], flags);
    if (command == "get")
        return flags.Recursive ? tool.GetTree(rest[0], rest[1], flags) : tool.Get(rest[0], arg(1), flags);
    if (command == "rm") return tool.Remove(rest[0]);
    if (command == "mkdir") return tool.MakeFolder(rest[0], flags);
    return tool.RemoveFolder(rest[0]);
}

}  // namespace korvane::tool
