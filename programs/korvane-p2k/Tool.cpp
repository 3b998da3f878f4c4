#include "programs/korvane-p2k/Tool.h"

#include "files/StatusCodes.h"
#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"
#include "usb/USBCtrls.h"

namespace korvane::tool {

namespace {

// How long a failed transfer listens for the phone's removal before it blames the phone.
constexpr std::uint32_t kRemovalGraceMs = 1000;

// What the user can do about a failure of the phone, by its status; empty
// where the message itself says it.
const char* Advice(TP2KStatus status) {
    switch (status) {
        case TP2KStatus::NotFound:
            return "check the path with korvane-p2k ls";
        case TP2KStatus::Refused:
            return "check that the folder exists (korvane-p2k ls) and that the phone has room (korvane-p2k df)";
        case TP2KStatus::Gone:
            return "plug the phone in again and retry";
        case TP2KStatus::Transport:
            return "unplug the phone, plug it in again and retry";
        case TP2KStatus::BadRequest:
            return "use a shorter name with characters the phone can store";
        case TP2KStatus::Busy:
            return "close the program that holds it (Korvane itself, korvane-mount) and retry";
        case TP2KStatus::LocalFile:
            return "check the local file and its folder";
        case TP2KStatus::NoSpace:
            return "make room on the phone (korvane-p2k df shows its free space)";
        default:
            return "";
    }
}

std::string WithAdvice(const std::string& message, TP2KStatus status) {
    const std::string advice = Advice(status);
    return advice.empty() ? message : message + "; " + advice;
}

}  // namespace

std::string Tool::Because(const std::string& what) const {
    if (!FFiles || FFiles->LastStatus() == TP2KStatus::Ok) return what;
    const TP2KStatus status = FFiles->LastStatus();
    return WithAdvice(what + " (" + DescribeFailure(status, FFiles->LastReason()) + ")", status);
}

std::string Tool::FailedTo(const std::string& doing) const {
    const TP2KStatus status = FFiles ? FFiles->LastStatus() : TP2KStatus::Ok;
    const std::string told = files::DescribeFailedAction(doing, status, FFiles ? FFiles->LastReason() : std::nullopt);
    // A refusal is the phone's word on this very file: no step of the user's changes it.
    return status == TP2KStatus::Refused ? told : WithAdvice(told, status);
}

std::string Tool::Because(const std::string& what, const files::TransferResult& result) {
    if (result.Ok()) return what;
    if (!result.LocalReason.empty()) return what + " (" + result.LocalReason + ")";
    return WithAdvice(what + " (" + result.Text() + ")", result.Status);
}

int Tool::OpenFailure(const std::string& what, const std::string& devicePath, DeviceError error) {
    std::string message = what + " at " + Cp1251ToTerminal(devicePath);
    const std::string reason = System.OpenFailureReason ? System.OpenFailureReason(devicePath) : std::string();
    if (!reason.empty()) message += ": " + reason;
    Fail(message);
    // The usual cause is a device node the user may not open; a phone that is
    // gone or busy needs no advice about access rules.
    if (!System.AccessHint.empty() && (error == DeviceError::AccessDenied || error == DeviceError::Other))
        Err << "hint: " << System.AccessHint << "\n";
    if (error == DeviceError::Busy) {
        const std::string holders = System.WhoHolds ? System.WhoHolds(devicePath) : std::string();
        if (!holders.empty())
            Err << "hint: " << holders << "\n";
        else
            Err << "hint: another program holds it (Korvane itself, korvane-mount, or a modem manager); close it and "
                   "try again\n";
    }
    return kExitFailure;
}

IDeviceIo& Tool::DeviceIo() {
    if (!System.Trace) return System.DeviceIo;
    if (!FTracedIo) FTracedIo = std::make_unique<TracingDeviceIo>(System.DeviceIo, *System.Trace);
    return *FTracedIo;
}

ISerialPort& Tool::Serial() {
    if (!System.Trace) return System.Serial;
    if (!FTracedSerial) FTracedSerial = std::make_unique<TracingSerialPort>(System.Serial, *System.Trace);
    return *FTracedSerial;
}

std::unique_ptr<TMotoP2KMode> Tool::MakeP2KComponent() {
    auto component =
        std::make_unique<TMotoP2KMode>(System.Enumeration, System.Windows, DeviceIo(), System.Clock, &System.Files);
    component->ApplyDebugHook([this](TMotoP2KModemItem&, const std::string& text, TDebugType type, bool sub) {
        Log.Report(text, type, sub);
    });
    return component;
}

std::unique_ptr<TMotoATMode> Tool::MakeATComponent() {
    auto component = std::make_unique<TMotoATMode>(System.Enumeration, System.Windows, Serial());
    component->ApplyDebugHook(
        [this](TMotoATModemItem&, const std::string& text, TDebugType type, bool sub) { Log.Report(text, type, sub); });
    return component;
}

int Tool::OpenPhone(bool readOnly) {
    FVolumes.reset();
    // A program that serves the phone's files holds the phone (Korvane while
    // it mirrors it, korvane-mount): the phone is reached through them, and
    // no second owner disturbs the first.
    if (UseServedPhone()) return -1;
    FP2K = MakeP2KComponent();
    FSession = std::make_unique<files::PhoneSession>(*FP2K, [this] { PumpDeviceChanges(0); });
    FFiles = FSession.get();
    // A stop during a transfer ends it as the program's own end would:
    // cancelled at the next block, with no recovery of the phone after it.
    FSession->SetStop([this] { return StopAsked(); });
    if (!FSession->Ready()) {
        const auto first = FP2K->DeviceList().First();
        if (!first) {
            TUSBDevices modems;
            GetUSBDevices(System.Enumeration, kUsbDeviceInterfaceClass, kModemDescriptionFilter, modems);
            if (modems.empty()) return Fail("no P2K phone found; plug the phone in (korvane-p2k devices lists it)");
            // This command needs the phone's P2K mode; the switch is a command of its own.
            return Fail(
                "no P2K phone found: the phone is attached as a USB modem; run 'korvane-p2k switch' to "
                "bring it to P2K mode, then run this command again");
        }
        DeviceError error = DeviceError::Other;
        switch (first->LastStatus()) {
            case TP2KStatus::Busy:
                error = DeviceError::Busy;
                break;
            case TP2KStatus::AccessDenied:
                error = DeviceError::AccessDenied;
                break;
            case TP2KStatus::Gone:
                error = DeviceError::Gone;
                break;
            default:
                break;
        }
        return OpenFailure("cannot open the phone", first->FDevice.DevicePath, error);
    }
    FDevInst = Item().FDevice.DevInst;
    FUnplugged = false;
    if (!readOnly) OpenRecord();
    return -1;
}

bool Tool::UseServedPhone() {
    if (!System.FindServedPhone) return false;
    FServed = System.FindServedPhone();
    if (!FServed || !FServed->Files) {
        FServed.reset();
        return false;
    }
    FFiles = FServed->Files.get();
    FUnplugged = false;
    // The program that serves the phone keeps its upload record and mends
    // what a cut upload left: a second keeper would undo what it notes.
    Log.Report("the phone's files are served at " + Utf8ToCp1251(FServed->Place) + "; working through them", dtInfo,
               false);
    return true;
}

std::string Tool::Model() {
    return FServed ? FServed->Model : Item().GetPhoneModel();
}

std::string Tool::DevicePath() {
    return FServed ? FServed->Device : Item().FDevice.DevicePath;
}

int Tool::HeldByProgram(const std::string& what) {
    return Fail("cannot " + what + ": the program that serves the phone's files at " + FServed->Place +
                " holds the phone (Korvane itself, or korvane-mount); close it and retry");
}

bool Tool::PhoneOnBus() {
    if (FServed) return FServed->StillServed();
    return FP2K->DeviceList().FindItem(FDevInst) != nullptr;
}

void Tool::OpenRecord() {
    if (System.RecordFolder.empty()) return;
    // The record is the phone's: named after what the phone tells of itself.
    const std::string model = Item().GetPhoneModel();
    const auto volumes = ReadVolumes();
    if (!volumes) return;
    FRecord = std::make_unique<files::UploadRecord>(
        System.Files, LocalJoin(System.RecordFolder, files::RecordFileName(model, *volumes)));
    FRecord->Load();
    files::MendInterrupted(*FSession, *FRecord, [this](const files::UploadRecord::Entry& removed) {
        Err << kProgram << ": removed " << Cp1251ToTerminal(removed.PhonePath)
            << " from the phone: an upload that was cut off left only part of it there\n";
    });
}

const files::UploadRecord* Tool::RecordToConsult() {
    if (FRecord) return FRecord.get();
    if (!FServed || System.RecordFolder.empty()) return nullptr;
    if (!FServedRecord) {
        const auto volumes = ReadVolumes();
        if (!volumes) return nullptr;
        FServedRecord = std::make_unique<files::UploadRecord>(
            System.Files, LocalJoin(System.RecordFolder, files::RecordFileName(FServed->Model, *volumes)));
        FServedRecord->Load();
    }
    return FServedRecord.get();
}

std::optional<std::vector<std::string>> Tool::ReadVolumes() {
    // The record's name was made from them when the phone was opened.
    if (!FVolumes) FVolumes = FFiles->Volumes();
    return FVolumes;
}

std::optional<std::vector<FileBelow>> Tool::ListBelow(const std::string& folder) {
    std::vector<FileBelow> entries;
    const bool ok = files::ListBelow(*FFiles, folder, [&](const files::PhoneEntry& file) {
        FileBelow entry;
        entry.File = TP2KFile{file.Size, file.Attributes, file.Path};
        PhonePathInside(file.Path, folder, &entry.Relative);
        entries.push_back(std::move(entry));
    });
    if (!ok) return std::nullopt;
    return entries;
}

std::optional<bool> Tool::HasFilesBelow(const std::string& folder) {
    bool any = false;
    if (!files::ListBelow(*FFiles, folder, [&](const files::PhoneEntry&) { any = true; })) return std::nullopt;
    return any;
}

bool Tool::LookUp(const std::string& path, std::optional<TP2KFile>& file) {
    const files::LookUpResult found = files::LookUp(*FFiles, path);
    file.reset();
    if (found.File) file = TP2KFile{found.File->Size, found.File->Attributes, found.File->Path};
    return found.Status == TP2KStatus::Ok || found.Status == TP2KStatus::NotFound;
}

TP2KProgressCallback Tool::Progress() {
    FLastPercent = -1;
    return [this](std::int32_t done, std::int32_t total) {
        if (System.ProgressBar && total > 0) {
            const int percent = static_cast<int>(std::int64_t{done} * 100 / total);
            if (percent != FLastPercent) {
                FLastPercent = percent;
                Err << ProgressBar(percent, done, total) << std::flush;
            }
        }
        if (StopAsked()) return false;
        // A phone that leaves the bus takes no more blocks; stop rather than
        // send every remaining block into the void.
        PumpDeviceChanges(0);
        FUnplugged = !PhoneOnBus();
        return !FUnplugged;
    };
}

void Tool::BeginTransfer() {
    FTransferring = true;
    if (System.CatchInterrupts) System.CatchInterrupts(true);
}

void Tool::EndTransfer() {
    FStopSeen = FStopSeen || StopAsked();
    FTransferring = false;
    if (System.CatchInterrupts) System.CatchInterrupts(false);
}

bool Tool::StopAsked() const {
    return FTransferring && System.Interrupted && System.Interrupted();
}

void Tool::EndProgress() {
    if (FLastPercent >= 0) Err << "\n";
    FLastPercent = -1;
}

bool Tool::PhoneLeft(std::uint32_t devInst, std::uint32_t waitMs) {
    const std::uint32_t start = System.Clock.GetTickCount();
    for (;;) {
        PumpDeviceChanges(0);
        // The program takes its served files away once it heard of the unplug.
        if (FServed ? !FServed->StillServed() : !FP2K->DeviceList().FindItem(devInst)) return true;
        const std::uint32_t waited = System.Clock.GetTickCount() - start;
        if (waited >= waitMs) return false;
        PumpDeviceChanges(std::min<std::uint32_t>(waitMs - waited, 50));
    }
}

bool Tool::Unplugged() {
    // A phone pulled mid-block fails the block before its removal is heard of.
    if (!FUnplugged) FUnplugged = PhoneLeft(FDevInst, kRemovalGraceMs);
    if (!FUnplugged && FServed) {
        // The program may take a while to hear of the removal and take its
        // files away; meanwhile they fail every request.
        FUnplugged = !FServed->PhoneAnswers();
    } else if (!FUnplugged) {
        // The removal may be told late, or not at all when the bus was read
        // while the phone was still leaving it: a phone that no longer
        // answers the simplest request is gone for this command too.
        // A phone given up after too many resets counts as gone until it
        // leaves the bus.
        Item().GetDrives();
        FUnplugged = Item().LastStatus() == TP2KStatus::Gone || Item().GivenUp();
    }
    return FUnplugged;
}

int Tool::Summary(const CopyTally& tally, std::uint32_t startMs, const char* verb) {
    const std::uint32_t ms = System.Clock.GetTickCount() - startMs;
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
    return WithoutTrailingBackslash(System.LocalFilePath ? System.LocalFilePath(utf8) : Utf8ToCp1251(utf8));
}

bool Tool::LocalIsFolder(const std::string& path) {
    const auto attributes = System.Files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeDirectory) != 0;
}

bool Tool::LocalNameAllowed(const std::string& name) const {
    return files::LocalNameAllowed(name, System.WindowsNames);
}

}  // namespace korvane::tool
