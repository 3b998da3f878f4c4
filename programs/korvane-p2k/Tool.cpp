#include "programs/korvane-p2k/Tool.h"

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"
#include "usb/USBCtrls.h"

namespace korvane::tool {

namespace {

// How long a failed transfer listens for the phone's removal before it blames the phone.
constexpr std::uint32_t kRemovalGraceMs = 1000;

// What the phone item says when a looked-up file is simply not there.
constexpr const char* kFileNotFound = "Find File is Failed - File isn`t found";

bool MentionsPermission(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("permission") != std::string::npos || lower.find("access") != std::string::npos;
}

}  // namespace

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

std::string Tool::LocalPath(const std::string& utf8) const {
    return WithoutTrailingBackslash(S.LocalFilePath ? S.LocalFilePath(utf8) : Utf8ToCp1251(utf8));
}

bool Tool::LocalIsFolder(const std::string& path) {
    const auto attributes = S.Files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeDirectory) != 0;
}

bool Tool::LocalNameAllowed(const std::string& name) const {
    return IsPhoneNameLevel(name) && !(S.WindowsNames && IsWindowsReservedName(name));
}

}  // namespace korvane::tool
