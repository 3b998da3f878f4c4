#include "app/ModemDataSource.h"

#include <algorithm>
#include <memory>

#include "app/Language.h"
#include "app/Texts.h"
#include "files/FolderFetch.h"
#include "files/ModeSwitch.h"
#include "phonedata/AtSession.h"
#include "phonedata/ContactWriter.h"
#include "phonedata/MessageFiles.h"
#include "phonedata/PhoneReader.h"
#include "phonedata/codec/VCard.h"
#include "platform/Cp1251.h"

namespace korvane {

namespace {

// The modem may need a moment after its arrival before it opens.
constexpr std::uint32_t kOpenWaitMs = 2000;
// How long a wait sleeps between two turns of the loop.
constexpr std::uint32_t kWaitStepMs = 10;
// How often the loop turns while a reply is awaited.
constexpr std::uint32_t kTurnEveryMs = 20;

// A folder as the folder chooser gives it (UTF-8, '/' between its names:
// "/home/u/bk", "C:/Users/u/bk") in the file service's form, name by name,
// so that every host name (a backslash in it too) leads back to its own
// folder.
std::string SystemPathOf(const std::string& folder) {
    std::string system;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = folder.find('/', from);
        system += HostNameToCp1251(folder.substr(from, slash == std::string::npos ? slash : slash - from));
        if (slash == std::string::npos) return system;
        system += '\\';
        from = slash + 1;
    }
}

// At most this many of the files that failed are named to the user; the rest are counted.
constexpr std::size_t kFailuresNamed = 5;

std::string Shown(const phonedata::ContactEntry& entry) {
    return entry.Memory + " " + std::to_string(entry.Index) + ": " + entry.Name + " " + entry.Number;
}

}  // namespace

// One use of the phone's modem: the phone sent to modem mode where it was in
// P2K mode, the session opened, and at the end (also on every early return)
// the modem closed, the phone sent back and Form1's poll going again.
class ModemDataSource::Session {
public:
    Session(TForm1& form1, Platform& platform, const DataProgressHandler& progress)
        : FForm1(form1), FPlatform(platform), FProgress(progress) {
        if (FForm1.Timer1) FForm1.Timer1->SetEnabled(false);
    }
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Tells the progress; false once the user asked to stop.
    bool Tell(const std::string& what, int done = 0, int total = 0) {
        FTold = {what, done, total};
        FLastTurn = FPlatform.Clock.GetTickCount();
        if (!FStopped && FProgress && !FProgress(FTold)) FStopped = true;
        return !FStopped;
    }
    // Asked by the session while it waits for a reply: the loop turns there
    // too (a slow or stalled command does not freeze the window), and a stop
    // asked meanwhile ends the command at once.
    bool Interrupted() {
        if (FPlatform.Clock.GetTickCount() - FLastTurn >= kTurnEveryMs) Tell(FTold.What, FTold.Done, FTold.Total);
        return FStopped;
    }
    bool Stopped() const { return FStopped; }

    // Lets the loop run for ms milliseconds.
    void Wait(std::uint32_t ms) {
        IClock& clock = FPlatform.Clock;
        const std::uint32_t start = clock.GetTickCount();
        for (;;) {
            FPlatform.Windows.ProcessMessages();
            const std::uint32_t waited = clock.GetTickCount() - start;
            if (waited >= ms) return;
            clock.Sleep(std::min(kWaitStepMs, ms - waited));
        }
    }

    // The session up; false with why (empty when the user stopped it).
    bool Open(std::string& why) {
        auto& modems = FForm1.MotoATMode1->DeviceList();
        modems.Refresh();
        if (!modems.First()) {
            auto phone = FForm1.MotoP2KMode1->DeviceList().First();
            if (!phone) {
                why = Tr(texts::kNoPhone);
                return false;
            }
            if (!Tell(Tr(texts::kToModem))) return false;
            if (!phone->SwitchToModemMode()) {
                why = Tr(texts::kNoPhone);
                return false;
            }
            FSwitched = true;
            const std::uint32_t start = FPlatform.Clock.GetTickCount();
            for (;;) {
                Wait(100);
                modems.Refresh();
                if (modems.First()) break;
                if (!Tell(Tr(texts::kToModem))) return false;
                if (FPlatform.Clock.GetTickCount() - start >= files::kSwitchWaitMs) {
                    why = Tr(texts::kNoPhone);
                    return false;
                }
            }
        }
        const std::string path = modems.First()->FDevice.DevicePath;
        const std::uint32_t start = FPlatform.Clock.GetTickCount();
        for (;;) {
            FHandle = FPlatform.Serial.CreateFileA(path);
            if (FHandle != kInvalidHandle) break;
            if (FPlatform.Clock.GetTickCount() - start >= kOpenWaitMs) {
                why = Tr(texts::kNoPhone);
                return false;
            }
            Wait(100);
        }
        FAt = std::make_unique<phonedata::AtSession>(FPlatform.Serial, FPlatform.Clock, FHandle);
        FAt->SetInterrupted([this] { return Interrupted(); });
        if (!FAt->Start(why)) return false;
        return true;
    }
    phonedata::AtSession& At() { return *FAt; }

    // Closes the modem and brings a phone sent to modem mode back; why, when it did not come back.
    std::string Close() {
        if (FClosed) return {};
        FClosed = true;
        FAt.reset();
        if (FHandle != kInvalidHandle) FPlatform.Serial.CloseHandle(FHandle);
        FHandle = kInvalidHandle;
        std::string why;
        if (FSwitched) {
            // The user hears each step; a stop asked for meanwhile does not stop the way back.
            if (FProgress) FProgress({Tr(texts::kToP2K), 0, 0});
            const auto result = files::SwitchModemToP2K(*FForm1.MotoP2KMode1, *FForm1.MotoATMode1, FPlatform.Clock,
                                                        [this](std::uint32_t ms) { Wait(ms); });
            using Outcome = files::SwitchResult::Outcome;
            if (result.Result == Outcome::Switched || result.Result == Outcome::AlreadyP2K) {
                if (FProgress) FProgress({Tr(texts::kBackInP2K), 0, 0});
            } else {
                why = Tr(texts::kNotBack);
            }
        }
        if (FForm1.Timer1) FForm1.Timer1->SetEnabled(true);
        return why;
    }

private:
    TForm1& FForm1;
    Platform& FPlatform;
    const DataProgressHandler& FProgress;
    std::unique_ptr<phonedata::AtSession> FAt;
    Handle FHandle = kInvalidHandle;
    bool FSwitched = false;
    bool FStopped = false;
    bool FClosed = false;
    DataProgress FTold;
    std::uint32_t FLastTurn = 0;
};

bool ModemDataSource::PhonePresent() {
    FForm1.MotoATMode1->DeviceList().Refresh();
    return FForm1.MotoATMode1->DeviceList().First() != nullptr || FForm1.MotoP2KMode1->DeviceList().First() != nullptr;
}

DataOutcome ModemDataSource::Read(PhoneData& into, const DataProgressHandler& progress) {
    DataOutcome outcome;
    Session session(FForm1, FPlatform, progress);
    if (!session.Open(outcome.Error)) {
        outcome.Stopped = session.Stopped();
        const std::string back = session.Close();
        if (!back.empty()) outcome.Error = back;
        // No part was read: a backup keeps what an earlier one wrote of each.
        if (!outcome.Stopped)
            for (const char* part : {"contacts", "messages", "calendar"}) into.Failed[part] = outcome.Error;
        return outcome;
    }
    phonedata::PhoneReader reader(session.At());
    std::string area;
    reader.Progress = [&](const std::string&, int done, int total) { session.Tell(area, done, total); };

    std::string why;
    if (auto identity = reader.ReadIdentity(into.Notes, why)) {
        into.Maker = identity->Maker;
        into.Model = identity->Model;
        into.Firmware = identity->Firmware;
        into.Imei = identity->Imei;
    }
    // A stop ends the command under way; the parts after it are not begun,
    // and the datebook's reader lets its lock go all the same.
    auto part = [&](const char* label, const char* name, auto read) {
        area = Tr(label);
        if (!session.Tell(area)) return;
        auto result = read();
        into.Notes.insert(into.Notes.end(), result.Notes.begin(), result.Notes.end());
        if (!result.Ok) into.Failed[name] = result.Error;
        return;
    };
    part(texts::kReadingContacts, "contacts", [&] {
        auto read = reader.ReadContacts();
        into.Entries = read.Items;
        return read;
    });
    part(texts::kReadingMessages, "messages", [&] {
        auto read = reader.ListMessages();
        into.Messages = phonedata::MessagesFromListing(read.Items, read.Notes);
        return read;
    });
    part(texts::kReadingCalendar, "calendar", [&] {
        auto read = reader.ReadCalendar();
        into.Events = read.Items;
        return read;
    });
    outcome.Stopped = session.Stopped();
    const std::string back = session.Close();
    outcome.Ok = !outcome.Stopped && into.Failed.empty() && back.empty();
    if (!back.empty()) {
        outcome.Error = back;
    } else if (!into.Failed.empty()) {
        for (const auto& [name, error] : into.Failed) outcome.Error += (outcome.Error.empty() ? "" : "; ") + error;
    }
    return outcome;
}

DataOutcome ModemDataSource::BackUpFiles(const std::string& folder, const DataProgressHandler& progress) {
    DataOutcome outcome;
    // Held for the whole backup: a teardown meanwhile lets go of the
    // mirror's door, and what is asked through it then ends at once.
    const std::shared_ptr<files::ItemFiles> door = FForm1.PhoneFiles();
    if (!door || FForm1.Building() || !door->Ready()) {
        outcome.Error = Tr(texts::kFilesNeedMirror);
        return outcome;
    }
    bool stopped = false;
    DataProgress told{Tr(texts::kBackingUpFiles), 0, 0};
    const auto tell = [&](const DataProgress& now) {
        told = now;
        if (!stopped && progress && !progress(told)) stopped = true;
        return !stopped;
    };
    // While a served request or the mirror's upload has the phone, the loop
    // turns until it is free.
    const auto wait = [&] {
        tell(told);
        FPlatform.Clock.Sleep(kWaitStepMs);
    };
    std::optional<std::vector<std::string>> volumes;
    for (;;) {
        if (const auto turn = door->Lease().Take(this, files::PhoneLease::Purpose::Read)) {
            volumes = door->Volumes();
            break;
        }
        wait();
        if (stopped) {
            outcome.Stopped = true;
            return outcome;
        }
    }
    if (!volumes || volumes->empty()) {
        outcome.Error =
            "the phone's volumes could not be read (" + DescribeFailure(door->LastStatus(), door->LastReason()) + ")";
        return outcome;
    }
    const std::string top = SystemPathOf(folder);
    // A folder with a drive letter is a Windows one, where the names Windows
    // reserves lead to no file of that name.
    const bool windowsNames = top.size() >= 2 && top[1] == ':';
    std::vector<std::string> failedVolumes;
    std::vector<files::FetchFailure> failures;
    // After the phone went, the volumes left are not begun.
    bool ended = false;
    for (const auto& volume : *volumes) {
        if (ended) {
            failedVolumes.push_back(Cp1251ToUtf8(volume));
            continue;
        }
        const std::string name = volume.substr(std::min(volume.size(), volume.find_first_not_of('/')));
        if (!files::LocalNameAllowed(name, windowsNames)) {
            failedVolumes.push_back(Cp1251ToUtf8(volume));
            failures.push_back({volume, "the volume has no local name"});
            continue;
        }
        files::FetchOptions options;
        options.Record = FForm1.Uploads().Record();
        options.WindowsNames = windowsNames;
        options.Below = {"files", name};
        options.Holder = this;
        // A teardown (an unplug) or the program's end stops it too, before the
        // mirror's record, consulted for each file, is closed.
        options.Stop = [&stopped, &door] { return stopped || door->Stopped(); };
        options.Wait = wait;
        options.Progress = [&](const files::FetchProgress& at) {
            return tell({std::string(Tr(texts::kBackingUpFiles)) + " " + Cp1251ToUtf8(volume) + ": " +
                             std::to_string(at.FilesDone) + "/" + std::to_string(at.FilesTotal),
                         static_cast<int>(at.BytesDone / 1024), static_cast<int>((at.BytesTotal + 1023) / 1024)});
        };
        const files::FetchResult fetched = files::FetchFolder(*door, volume, FPlatform.Files, top, options);
        outcome.Count += fetched.InStep();
        if (!fetched.Listed || fetched.Failed > 0) failedVolumes.push_back(Cp1251ToUtf8(volume));
        failures.insert(failures.end(), fetched.Failures.begin(), fetched.Failures.end());
        if (stopped) {
            outcome.Stopped = true;
            return outcome;
        }
        if (fetched.Stopped) {
            if (failedVolumes.empty() || failedVolumes.back() != Cp1251ToUtf8(volume))
                failedVolumes.push_back(Cp1251ToUtf8(volume));
            failures.push_back({volume, "the phone went away"});
        }
        ended = fetched.Stopped || fetched.PhoneGone;
    }
    for (std::size_t i = 0; i < failures.size() && i < kFailuresNamed; ++i)
        outcome.Lines.push_back(Cp1251ToUtf8(failures[i].PhonePath) + ": " + Cp1251ToUtf8(failures[i].Reason));
    if (failures.size() > kFailuresNamed)
        outcome.Lines.push_back("and " + std::to_string(failures.size() - kFailuresNamed) + " more");
    outcome.Ok = failedVolumes.empty();
    if (!outcome.Ok) {
        std::string list;
        for (const auto& volume : failedVolumes) list += (list.empty() ? "" : ", ") + volume;
        outcome.Error = "not every file of " + list + " was backed up";
    }
    return outcome;
}

DataOutcome ModemDataSource::RestoreContacts(const std::string& vcard, const RestoreQuestion& ask,
                                             const DataProgressHandler& progress) {
    DataOutcome outcome;
    // A file that does not read whole is not written at all.
    const phonedata::VCardFile cards = phonedata::ReadVCards(vcard);
    if (!cards.ok()) {
        for (const auto& error : cards.Errors) outcome.Lines.push_back(error.Entry + ": " + error.What);
        outcome.Error = outcome.Lines.empty() ? std::string("vCard") : outcome.Lines.front();
        return outcome;
    }
    std::vector<phonedata::ContactEntry> wanted;
    for (const auto& contact : cards.Contacts)
        for (const auto& entry : contact.Entries) wanted.push_back(entry);

    Session session(FForm1, FPlatform, progress);
    if (!session.Open(outcome.Error)) {
        outcome.Stopped = session.Stopped();
        const std::string back = session.Close();
        if (!back.empty()) outcome.Error = back;
        return outcome;
    }
    phonedata::PhoneReader reader(session.At());
    reader.Progress = [&](const std::string&, int done, int total) {
        session.Tell(Tr(texts::kReadingContacts), done, total);
    };
    std::string why;
    const auto memories = reader.PhonebookMemories(why);
    std::vector<phonedata::PhonebookState> phone;
    if (!memories) {
        outcome.Error = why;
    } else {
        for (const char* memory : {"ME", "SM"}) {
            if (std::find(memories->begin(), memories->end(), memory) == memories->end()) continue;
            phonedata::PhonebookState state;
            state.Memory = memory;
            const auto read = reader.ReadMemory(memory, state.Extended, state.Limits);
            if (!read.Ok) {
                // Without a SIM the phone memory still takes the cards.
                if (state.Memory == "SM") continue;
                outcome.Error = read.Error;
                break;
            }
            state.Used = read.Items;
            phone.push_back(std::move(state));
        }
    }
    if (outcome.Error.empty() && !session.Stopped()) {
        bool replace = false;
        for (bool offered = true;;) {
            const auto plan = phonedata::PlanImport(wanted, phone, replace);
            std::vector<std::string> lines;
            for (const auto& write : plan.Writes)
                lines.push_back(Shown(write.Entry) + (write.Replaces ? " (" + write.Was + ")" : ""));
            for (const auto& cut : plan.Cuts) lines.push_back(cut);
            // Under the plan's heading, what will not be written says so.
            for (const auto& unplaced : plan.Unplaced) lines.push_back(Tr(texts::kRestoreFailed) + unplaced);
            bool asked = replace;
            if (!ask(lines, offered, asked)) {
                outcome.Stopped = true;
                break;
            }
            if (asked && !replace) {
                replace = true;
                offered = false;
                continue;
            }
            // Entries the phone has no slot for, or that cannot be sent, are
            // not written: the restore fails with them, whatever else it writes.
            if (plan.Writes.empty()) {
                outcome.Lines = plan.Unplaced;
                if (outcome.Lines.empty())
                    outcome.Stopped = true;  // every entry is on the phone already
                else
                    outcome.Error = outcome.Lines.front();
                break;
            }
            const auto written = phonedata::ApplyImport(session.At(), plan, phone, [&](int done, int total) {
                session.Tell(Tr(texts::kRestoreContacts), done, total);
            });
            outcome.Lines = written.Failures;
            outcome.Lines.insert(outcome.Lines.end(), written.Unconfirmed.begin(), written.Unconfirmed.end());
            outcome.Lines.insert(outcome.Lines.end(), plan.Unplaced.begin(), plan.Unplaced.end());
            outcome.Ok = outcome.Lines.empty();
            if (!outcome.Ok) outcome.Error = outcome.Lines.front();
            break;
        }
    }
    if (session.Stopped()) outcome.Stopped = true;
    const std::string back = session.Close();
    if (!back.empty()) {
        outcome.Ok = false;
        outcome.Error = back;
    }
    return outcome;
}

}  // namespace korvane
