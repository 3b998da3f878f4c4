#pragma once
// What every korvane-p2k command shares: the services and streams it was
// given, the debug log, and the phone once the command opened it, with the
// steps the command groups take on it (look-ups, listings, a transfer's
// progress, a copy's summary) and the local-file questions they ask.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/PhoneSession.h"
#include "files/Transfers.h"
#include "files/UploadRecord.h"
#include "p2k/MotoP2KMode.h"
#include "platform/Cp1251.h"
#include "programs/korvane-p2k/P2KTool.h"
#include "programs/korvane-p2k/ServedPhone.h"
#include "usb/MotoATMode.h"

namespace korvane::tool {

inline constexpr const char* kProgram = "korvane-p2k";

// The debug events of the items: printed with -v only. They are the
// components' own words; what a command says of a failure comes from the
// status codes (Tool::Because).
class DebugLog {
public:
    DebugLog(std::ostream& err, bool verbose) : FErr(err), FVerbose(verbose) {}

    void Report(const std::string& text, TDebugType type, bool subError) {
        if (!FVerbose) return;
        FErr << "debug: " << Cp1251ToUtf8(text) << " [" << (type == dtError ? "error" : "info")
             << (subError ? ", sub-error" : "") << "]\n";
    }

private:
    std::ostream& FErr;
    bool FVerbose;
};

// The options a command was given.
struct Flags {
    bool Force = false;      // -f
    bool Recursive = false;  // -r
    bool Parents = false;    // -p
    bool DryRun = false;     // --dry-run
    bool Delete = false;     // --delete
    bool FromPhone = false;  // --from-phone
    bool Replace = false;    // --replace
};

// A command's options and arguments, as typed after its name.
struct CommandLine {
    Flags Options;
    std::vector<std::string> Args;
    // The nth argument; empty when it was not given.
    std::string Arg(std::size_t n) const { return n < Args.size() ? Args[n] : std::string(); }
};

// A phone file inside a folder being copied: its full phone path and the
// part below the folder.
struct FileBelow {
    TP2KFile File;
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
        : System(services), Out(out), Err(err), Log(err, verbose) {}

    // The operating system's services the commands reach the phone and the local files through.
    ToolServices& System;
    std::ostream& Out;  // results
    std::ostream& Err;  // messages, debug events, progress
    DebugLog Log;

    // ---- Messages: each returns the exit status of a failure.
    int Fail(const std::string& message) {
        Err << kProgram << ": " << message << "\n";
        return kExitFailure;
    }
    // what, with why the phone's last operation failed in brackets (the
    // phone's own reason where it gave one).
    std::string Because(const std::string& what) const;
    // What the user reads when `doing` ("delete /a/x") failed on the phone's
    // last operation: "the phone refused to delete /a/x (its reason)" for a
    // refusal, "cannot delete /a/x (why)" with what to do else.
    std::string FailedTo(const std::string& doing) const;
    // what, with why a transfer failed.
    static std::string Because(const std::string& what, const files::TransferResult& result);
    // A device that would not open: the backend's reason, and where the
    // access rule lives when access is the likely cause.
    int OpenFailure(const std::string& what, const std::string& devicePath, DeviceError error);

    // ---- The components, their debug events into the log.
    std::unique_ptr<TMotoP2KMode> MakeP2KComponent();
    std::unique_ptr<TMotoATMode> MakeATComponent();
    // Lets device changes that happened meanwhile reach the components.
    void PumpDeviceChanges(std::uint32_t timeoutMs) {
        if (System.WaitForDeviceChanges) System.WaitForDeviceChanges(timeoutMs);
        System.Windows.ProcessMessages();
    }
    // Whether `arrived` holds within waitMs, device changes taken in meanwhile.
    template <typename Predicate>
    bool WaitFor(std::uint32_t waitMs, Predicate arrived) {
        const std::uint32_t start = System.Clock.GetTickCount();
        for (;;) {
            if (arrived()) return true;
            const std::uint32_t waited = System.Clock.GetTickCount() - start;
            if (waited >= waitMs) return false;
            PumpDeviceChanges(std::min<std::uint32_t>(waitMs - waited, 100));
        }
    }

    // ---- The phone.
    // Creates the P2K component and opens its first phone; the exit status of
    // the failure, or -1 when the phone is open. A program that serves the
    // phone's files at their default place (Korvane while it mirrors the
    // phone, korvane-mount) holds the phone: it is reached through them then.
    // readOnly: nothing is mended on the phone (what a cut upload left stays
    // for the next command that writes).
    int OpenPhone(bool readOnly = false);
    // The trace the command's transfers go to (--trace, report); null: none.
    ITrace* Trace() { return System.Trace; }
    // The phone's files, once OpenPhone opened it: every operation goes
    // through the one phone-file layer.
    files::IPhoneFiles& Phone() { return *FFiles; }
    // Whether OpenPhone opened the phone (itself or through the served files).
    bool PhoneOpen() { return FServed != nullptr || (FSession && FSession->Ready()); }
    // Whether the phone is reached through the served files; Item() is not
    // there then.
    bool Served() const { return FServed != nullptr; }
    // The phone item itself, for what is no file operation (its model, its
    // path); only when the phone is not served.
    TMotoP2KModemItem& Item() { return *FSession->Phone(); }
    // The phone's model (Windows-1251) and device path, whichever way it is reached.
    std::string Model();
    std::string DevicePath();
    // The firmware version the served files tell (empty: the phone gave none).
    std::string ServedFirmware() const { return FServed ? FServed->Firmware : std::string(); }
    // The failure of a command that needs the phone itself (a restart, a
    // mode switch) while the program that serves it holds it.
    int HeldByProgram(const std::string& what);
    // The phone's upload record; null when none is kept (nor while the
    // phone is served: the program that serves it keeps the record then).
    files::UploadRecord* Record() { return FRecord.get(); }
    // The record to judge what the phone holds by: this run's own, or, while
    // a program serves the phone, the one that program keeps (read here,
    // never written: it has one keeper).
    const files::UploadRecord* RecordToConsult();
    // False once the phone has left the bus (or is served no more).
    bool PhoneOnBus();
    // The phone's volumes ("/a", ...); nullopt when they cannot be read.
    std::optional<std::vector<std::string>> ReadVolumes();
    // Every phone file below folder (a volume or a folder path), in the
    // phone's order; nullopt when the listing failed.
    std::optional<std::vector<FileBelow>> ListBelow(const std::string& folder);
    // True when the phone lists a file below the folder (so it exists);
    // nullopt when the search failed.
    std::optional<bool> HasFilesBelow(const std::string& folder);
    // Looks a phone file up: false when the look-up itself failed, else
    // `file` holds it or nothing when there is no such file.
    bool LookUp(const std::string& path, std::optional<TP2KFile>& file);

    // ---- Transfers.
    // One transfer's progress: the bar on a terminal, and the phone's
    // removal noticed between blocks.
    TP2KProgressCallback Progress();
    void EndProgress();
    // A stop the user asks for (Ctrl-C, a termination signal) while a file
    // moves ends the transfer at its next block rather than the program, so
    // what the transfer made is removed; a second one ends the program. The
    // command stops after it (StopSeen), keeping the files already done.
    // Outside transfers a stop ends the program at once, as before.
    void BeginTransfer();
    void EndTransfer();
    // Whether a stop came during a transfer of this command.
    bool StopSeen() const { return FStopSeen; }
    // After a failed transfer: whether the phone went away.
    bool Unplugged();
    // Whether the phone was seen to leave during this command.
    bool UnplugSeen() const { return FUnplugged; }
    // How the phone went, for the messages after Unplugged: pulled from the
    // bus, or given up on it after it stopped answering too often.
    std::string HowItWent() { return !FServed && Item().GivenUp() ? "stopped answering" : "was unplugged"; }
    // A recursive copy's last line ("3 files, 3525 bytes uploaded in 0.4 s
    // (8.6 KiB/s)"), and its exit status.
    int Summary(const CopyTally& tally, std::uint32_t startMs, const char* verb);

    // ---- Local files.
    // The local form of a UTF-8 name from the command line; empty when it has none.
    std::string LocalPath(const std::string& utf8) const;
    bool LocalIsFolder(const std::string& path);
    bool LocalExists(const std::string& path) { return System.Files.GetFileAttributesA(path).has_value(); }
    // Whether a phone name (Windows-1251) may become one level of a local path.
    bool LocalNameAllowed(const std::string& name) const;

    // The serial port the modem components and sessions get: traced when the
    // command has a trace.
    ISerialPort& Serial();

private:
    // Reads the phone's upload record and removes what an interrupted upload left.
    void OpenRecord();
    // True when the phone's removal arrives within waitMs.
    bool PhoneLeft(std::uint32_t devInst, std::uint32_t waitMs);
    // Whether the user asked for a stop during the transfer under way.
    bool StopAsked() const;

    // Works through the served files when the program serves the phone;
    // false when it does not.
    bool UseServedPhone();
    // The device I/O the components get: traced when the command has a trace.
    IDeviceIo& DeviceIo();

    // Before the components, so they outlive them.
    std::unique_ptr<TracingDeviceIo> FTracedIo;
    std::unique_ptr<TracingSerialPort> FTracedSerial;
    std::unique_ptr<TMotoP2KMode> FP2K;
    std::unique_ptr<files::PhoneSession> FSession;
    std::unique_ptr<ServedPhone> FServed;
    files::IPhoneFiles* FFiles = nullptr;
    std::unique_ptr<files::UploadRecord> FRecord;
    std::unique_ptr<files::UploadRecord> FServedRecord;  // read only
    std::optional<std::vector<std::string>> FVolumes;
    std::uint32_t FDevInst = 0;
    bool FUnplugged = false;
    int FLastPercent = -1;
    bool FTransferring = false;
    bool FStopSeen = false;
};

}  // namespace korvane::tool
