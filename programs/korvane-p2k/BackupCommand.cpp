// backup: the whole phone in one folder. files/ holds every volume, kept in
// step the way sync --from-phone keeps a folder (a second run fetches only
// what changed); contacts.vcf, messages.xml, messages.txt and calendar.ics
// the phone's own data; backup.json what was taken and what failed. A part
// that fails leaves what an earlier backup wrote of it as it was.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "files/FolderFetch.h"
#include "files/ModeSwitch.h"
#include "phonedata/BackupReport.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/DataSteps.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/ModemAccess.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

namespace {

struct BackupRun {
    Tool& T;
    std::string Typed;  // DIR as typed, without a trailing slash
    std::string Dir;    // the file services' form
    phonedata::BackupReport Report;

    std::string Shown(const char* name) const { return Typed + "/" + name; }

    // One export into DIR, only when its part was read whole.
    void Keep(const char* part, const char* name, const char* items, const DataExport& data) {
        Report.Notes.insert(Report.Notes.end(), data.Notes.begin(), data.Notes.end());
        TellNotes(T, data.Notes);
        if (!data.Ok) {
            Report.Failed[part] = data.Error;
            T.Fail("the phone's " + std::string(part) + (std::string(part) == "calendar" ? " was" : " were") +
                   " not backed up: " + PhoneTextToTerminal(data.Error));
            return;
        }
        std::string why;
        if (!WriteLocalFile(T, LocalJoin(Dir, name), data.Bytes, /*throughLinks=*/false, why)) {
            Report.Failed[part] = "cannot write " + std::string(name) + ": " + why;
            T.Fail("cannot write " + Shown(name) + ": " + why);
            return;
        }
        Report.Counts[part] = data.Count;
        T.Out << data.Count << " " << items << " backed up to " << Shown(name) << "\n";
    }

    void Files() {
        if (!T.PhoneOpen() && T.OpenPhone() >= 0) {
            Report.Failed["files"] = "the phone could not be opened in P2K mode";
            return;
        }
        const auto volumes = T.ReadVolumes();
        if (!volumes) {
            Report.Failed["files"] = "the phone's volumes could not be read";
            T.Fail(T.Because("cannot read the phone's volumes"));
            return;
        }
        const std::string files = LocalJoin(Dir, "files");
        if (!T.LocalIsFolder(files) && !T.System.Files.CreateDirectoryA(files)) {
            Report.Failed["files"] = "cannot make the folder files";
            T.Fail("cannot make the folder " + Shown("files"));
            return;
        }
        int inStep = 0;
        std::vector<std::string> failed;
        for (const auto& volume : *volumes) {
            if (T.StopSeen()) {
                failed.push_back(Cp1251ToTerminal(volume) + " (interrupted)");
                continue;
            }
            const std::string name = volume.substr(volume.find_first_not_of('/'));
            if (name.empty() || !T.LocalNameAllowed(name)) {
                failed.push_back(Cp1251ToTerminal(volume) + " (no local name)");
                continue;
            }
            T.Out << "files of " << Cp1251ToTerminal(volume) << ":\n";
            const files::FetchResult fetched = VolumeFiles(volume, name);
            if (!fetched.Listed || fetched.Failed > 0) failed.push_back(Cp1251ToTerminal(volume));
            inStep += fetched.InStep();
        }
        Report.Counts["files"] = inStep;
        if (!failed.empty()) {
            std::string list;
            for (const auto& volume : failed) list += (list.empty() ? "" : ", ") + volume;
            Report.Failed["files"] = "not every file of " + list + " was backed up";
        }
    }

    // One volume's files into files/<volume>, with a line per file fetched,
    // a message per file that failed and the summary sync gives.
    files::FetchResult VolumeFiles(const std::string& volume, const std::string& name) {
        const std::string shownTop = Typed + "/files/" + Cp1251ToTerminal(name) + "/";
        const std::uint32_t start = T.System.Clock.GetTickCount();
        files::FetchOptions options;
        options.Record = T.RecordToConsult();
        options.WindowsNames = T.System.WindowsNames;
        options.Below = {"files", name};
        options.Stop = [this] { return T.StopSeen(); };
        TP2KProgressCallback bar;
        options.Starting = [&](const files::PhoneEntry&) {
            T.BeginTransfer();
            bar = T.Progress();
        };
        options.Progress = [&bar](const files::FetchProgress& at) {
            return at.PhonePath.empty() || !bar || bar(at.FileDone, at.FileSize);
        };
        options.Ended = [this, &bar](const files::PhoneEntry&) {
            T.EndTransfer();
            T.EndProgress();
            bar = {};
        };
        options.Left = [this] { return T.UnplugSeen() && T.Unplugged(); };
        options.Done = [&](const files::FetchedFile& file) {
            const std::string phoneShown = Cp1251ToTerminal(file.File->Path);
            const std::string localShown = shownTop + Cp1251ToTerminal(file.Relative);
            using Outcome = files::FetchedFile::Outcome;
            if (file.Result == Outcome::Fetched)
                T.Out << phoneShown << " -> " << localShown << " (" << file.File->Size << " bytes)\n";
            if (file.Result != Outcome::Failed) return;
            if (file.Stopped) {
                T.Fail("the download of " + phoneShown + " was stopped; " + localShown + " was not written");
            } else if (!file.Transfer) {
                T.Fail("skipped " + phoneShown + ": " + Cp1251ToTerminal(file.Reason));
            } else if (file.Transfer->Status == TP2KStatus::LocalFile) {
                T.Fail("cannot write " + localShown + ": " + Cp1251ToTerminal(file.Reason));
            } else if (T.UnplugSeen()) {
                T.Fail("the phone " + T.HowItWent() + " during the download of " + phoneShown + "; " + localShown +
                       " was not written");
            } else {
                T.Fail(
                    Tool::Because("the download of " + phoneShown + " to " + localShown + " failed", *file.Transfer));
            }
        };
        const files::FetchResult fetched = files::FetchFolder(T.Phone(), volume, T.System.Files, Dir, options);
        if (!fetched.Listed) {
            for (const auto& failure : fetched.Failures)
                T.Fail("the files of " + Cp1251ToTerminal(volume) +
                       " were not backed up: " + Cp1251ToTerminal(failure.Reason));
            return fetched;
        }
        if (fetched.PhoneGone) T.Fail("the phone is gone; plug it in again and run backup again to finish");
        const std::uint32_t ms = T.System.Clock.GetTickCount() - start;
        T.Out << fetched.Fetched << (fetched.Fetched == 1 ? " file, " : " files, ") << fetched.Bytes
              << " bytes downloaded in " << Seconds(ms);
        if (ms > 0) T.Out << " (" << HumanBytes(fetched.Bytes * 1000 / ms) << "/s)";
        T.Out << "; " << fetched.Unchanged << " unchanged, 0 deleted\n";
        if (fetched.Failed > 0)
            T.Fail(std::to_string(fetched.Failed) + (fetched.Failed == 1 ? " file" : " files") + " failed");
        return fetched;
    }

    // Whether the user asked for a stop: during a file, or while the modem
    // was read (the modem's session catches it there).
    bool Stopped() const { return T.StopSeen() || (T.System.Interrupted && T.System.Interrupted()); }

    // The parts not yet taken when a stop came: not read at all, so not
    // blamed on the phone.
    void StoppedBefore(std::initializer_list<const char*> parts) {
        for (const char* part : parts) Report.Failed[part] = "interrupted";
    }

    void Data() {
        const char* kParts[] = {"contacts", "messages", "calendar"};
        ModemAccess modem(T);
        if (modem.Open() >= 0) {
            for (const char* part : kParts)
                Report.Failed[part] = modem.Error().empty() ? "the modem did not answer" : modem.Error();
            modem.Finish();
            return;
        }
        phonedata::PhoneReader reader(modem.At());
        DataProgress progress(T);
        reader.Progress = [&progress](const std::string& what, int done, int total) { progress(what, done, total); };

        std::string why;
        std::vector<phonedata::DataNote> notes;
        if (const auto identity = reader.ReadIdentity(notes, why)) {
            Report.Maker = identity->Maker;
            Report.Model = identity->Model;
            Report.Firmware = identity->Firmware;
            Report.Imei = identity->Imei;
        } else {
            Report.Failed["identity"] = why;
        }
        Report.Notes.insert(Report.Notes.end(), notes.begin(), notes.end());

        Parts(reader, progress);
        if (modem.Finish() >= 0) Report.Failed["mode"] = modem.Error();
    }

    // Contacts, messages and calendar in turn; a stop ends the reading there.
    void Parts(phonedata::PhoneReader& reader, DataProgress& progress) {
        if (Stopped()) return StoppedBefore({"contacts", "messages", "calendar"});
        std::vector<phonedata::ContactEntry> phonebook;
        const DataExport contacts = ExportContacts(reader, &phonebook);
        progress.End();
        Keep("contacts", "contacts.vcf", "contacts", contacts);
        if (Stopped()) return StoppedBefore({"messages", "calendar"});
        const MessageExports messages = ExportMessages(reader, Report.WhenSeconds, phonebook);
        progress.End();
        Keep("messages", "messages.xml", "messages", messages.Xml);
        if (messages.Xml.Ok && !Report.Failed.count("messages")) {
            std::string textWhy;
            if (!WriteLocalFile(T, LocalJoin(Dir, "messages.txt"), messages.Text, /*throughLinks=*/false, textWhy)) {
                Report.Failed["messages"] = "cannot write messages.txt: " + textWhy;
                T.Fail("cannot write " + Shown("messages.txt") + ": " + textWhy);
            }
        }
        if (Stopped()) return StoppedBefore({"calendar"});
        const DataExport calendar = ExportCalendar(reader, Report.WhenSeconds);
        progress.End();
        Keep("calendar", "calendar.ics", "events", calendar);
    }

    // A phone that came as a modem: to P2K mode for its files.
    bool ToP2K() {
        const auto p2k = T.MakeP2KComponent();
        auto at = T.MakeATComponent();
        const files::SwitchResult result = files::SwitchModemToP2K(
            *p2k, *at, T.System.Clock, [this](std::uint32_t ms) { T.PumpDeviceChanges(ms); },
            [this] { T.Err << kProgram << ": AT+Mode=8 sent; waiting for the phone to come back in P2K mode\n"; },
            kSwitchWaitMs);
        using Outcome = files::SwitchResult::Outcome;
        if (result.Result == Outcome::Switched || result.Result == Outcome::AlreadyP2K) return true;
        Report.Failed["files"] = "the phone did not come to P2K mode for its files";
        switch (result.Result) {
            case Outcome::OpenFailed:
                // Held by another program, or no access: the phone was never asked.
                Report.Failed["files"] = "the phone's modem could not be opened to send it to P2K mode";
                T.OpenFailure("cannot open the phone's modem to send it to P2K mode for its files", result.DevicePath,
                              T.System.Serial.LastOpenError());
                break;
            case Outcome::NoModem:
                T.Fail(
                    "the phone is neither in modem mode nor in P2K mode on the bus now; unplug it and plug it in "
                    "again");
                break;
            case Outcome::NotSent:
                T.Fail("the modem at " + Cp1251ToTerminal(result.DevicePath) +
                       " did not take the switch to P2K mode (AT+Mode=8) for the files; unplug the phone, plug it in "
                       "again and retry");
                break;
            default:
                T.Fail("the phone did not come to P2K mode for its files within " +
                       std::to_string(kSwitchWaitMs / 1000) + " seconds; unplug it, plug it in again and retry");
        }
        return false;
    }

    // ... and back to modem mode, as it came.
    void BackToModem() {
        if (T.Served() || !T.PhoneOpen()) return;
        auto at = T.MakeATComponent();
        T.Err << kProgram << ": sending the phone back to modem mode, as it came\n";
        const bool sent = T.Item().SwitchToModemMode();
        const std::uint32_t start = T.System.Clock.GetTickCount();
        while (sent && !at->DeviceList().First() && T.System.Clock.GetTickCount() - start < kSwitchWaitMs)
            T.PumpDeviceChanges(100);
        if (sent && at->DeviceList().First()) return;
        Report.Failed["mode"] = "the phone did not go back to modem mode; it is in P2K mode";
        T.Fail("the phone did not go back to modem mode within " + std::to_string(kSwitchWaitMs / 1000) +
               " seconds: it is in P2K mode; run 'korvane-p2k mode at'");
    }
};

}  // namespace

int Backup(Tool& tool, const CommandLine& line) {
    BackupRun backup{tool, WithoutTrailingSlash(line.Arg(0)), tool.LocalPath(line.Arg(0)), {}};
    if (backup.Dir.empty()) return tool.Fail("cannot back up into " + backup.Typed + ": it has no local name here");
    if (tool.LocalExists(backup.Dir) && !tool.LocalIsFolder(backup.Dir))
        return tool.Fail("cannot back up into " + backup.Typed + ": it is no folder");
    const auto p2k = tool.MakeP2KComponent();
    const auto modems = tool.MakeATComponent();
    // Without a phone there is nothing to take: an earlier backup in DIR,
    // its backup.json too, stays as it was.
    if (!p2k->DeviceList().First() && !modems->DeviceList().First())
        return tool.Fail("no phone found; plug the phone in (korvane-p2k devices lists it); nothing was written to " +
                         backup.Typed);
    if (!tool.LocalIsFolder(backup.Dir) && !tool.System.Files.ForceDirectories(backup.Dir))
        return tool.Fail("cannot make the folder " + backup.Typed);
    backup.Report.WhenSeconds = NowSeconds();

    // The files need P2K mode, the data modem mode: the phone's own mode
    // first, so it is switched as few times as can be.
    const bool asModem = !p2k->DeviceList().First() && modems->DeviceList().First() != nullptr;
    if (asModem) {
        backup.Data();
        // A stop during the data ends the backup there: the phone stays in
        // the mode it came in.
        if (backup.Stopped()) {
            backup.StoppedBefore({"files"});
        } else if (backup.ToP2K()) {
            backup.Files();
            backup.BackToModem();
        }
    } else {
        backup.Files();
        // A stop during the files ends the backup with what it has.
        if (tool.StopSeen()) {
            backup.StoppedBefore({"contacts", "messages", "calendar"});
        } else {
            backup.Data();
        }
    }

    std::string why;
    if (!WriteLocalFile(tool, LocalJoin(backup.Dir, "backup.json"), phonedata::BackupJson(backup.Report),
                        /*throughLinks=*/false, why))
        return tool.Fail("cannot write " + backup.Shown("backup.json") + ": " + why);
    if (backup.Report.Failed.empty()) {
        tool.Out << "the phone is backed up in " << backup.Typed << "\n";
        return kExitOk;
    }
    std::string parts;
    for (const auto& [part, reason] : backup.Report.Failed) parts += (parts.empty() ? "" : ", ") + part;
    return tool.Fail("the backup in " + backup.Typed + " is not whole: " + parts + " failed (backup.json says why)");
}

}  // namespace korvane::tool
