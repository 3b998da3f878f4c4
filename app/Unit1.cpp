#include "app/Unit1.h"

#include <cmath>
#include <cstdio>

#include "app/HostView.h"
#include "app/Language.h"
#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"
#include "app/ServedFiles.h"
#include "app/Texts.h"
#include "app/Unit2.h"
#include "platform/Cp1251.h"

namespace korvane {

TForm1* Form1 = nullptr;

namespace {

constexpr std::uint32_t kTimerInterval = 100;
constexpr int kBalloonSeconds = 10;
// How often a long listing or a slow command lets messages run: by time, and
// by count where the clock barely moves (files written from a fast phone).
constexpr std::uint32_t kTurnEveryMs = 50;
constexpr std::uint32_t kTurnEveryCalls = 256;

// Sets a re-entrance guard for its own extent, whichever way it is left.
class Guard {
public:
    explicit Guard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~Guard() { FFlag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& FFlag;
};

}  // namespace

TForm1::TForm1(IApplication& app, Platform& platform)
    : FApp(app),
      FPlatform(platform),
      FRecord(platform.Files),
      FBuild(platform, FRecord),
      FTeardown(platform, app, FRecord) {
    Form1 = this;
    Window = FApp.CreateMainWindow();
    Window->SetOnButton1Click([this] { Button1Click(); });

    CoolTrayIcon1 = FApp.CreateTrayIcon();
    bool showMainForm = true;
    CoolTrayIcon1->Start([this, &showMainForm](bool& ShowMainForm) {
        CoolTrayIcon1Startup(ShowMainForm);
        showMainForm = ShowMainForm;
    });

    MotoATMode1 = std::make_unique<TMotoATMode>(FPlatform);

    MotoP2KMode1 = std::make_unique<TMotoP2KMode>(FPlatform);
    MotoP2KMode1->ApplyFSACOptions(fsacBP);
    MotoP2KMode1->OnArrival = [this](TComponent& Sender) { MotoP2KMode1Arrival(Sender); };
    MotoP2KMode1->OnRemove = [this](TComponent& Sender) { MotoP2KMode1Remove(Sender); };
    FUploads = std::make_unique<MirrorUploads>(FPlatform, *MotoP2KMode1, FRecord, CopyProgress);
    FTeardown.ReachedByRecord = [this](const std::string& drivePath, const std::string& path) {
        return FUploads->RecordSaysReached(drivePath, path);
    };

    Timer1 = FApp.CreateTimer();
    Timer1->SetOnTimer([this] { Timer1Timer(); });
    Timer1->SetInterval(kTimerInterval);
    Timer1->SetEnabled(true);

    ShellNotify1 = std::make_unique<TShellNotify>(FPlatform.Windows, FPlatform.Shell);
    // A file written again, or copied over a placeholder, is reported as an
    // update: it goes to the phone as a new file does.
    TShellNotifyEvents events = TShellNotifyEvents::Default();
    events.Include(neUpdateItem);
    ShellNotify1->SetNotifyEvents(events);
    ShellNotify1->OnNotify = [this](TShellNotify& Sender, TShellNotifyEvent Event, const std::string& Path1,
                                    const std::string& Path2) { ShellNotify1Notify(Sender, Event, Path1, Path2); };

    // Places a run that ended without its teardown left in the side bar.
    RemoveMirrorPlaces(FPlatform, FPlatform.Files.GetCurrentDirectoryA());
    RemoveServedPlaces(FPlatform);
    if (FPlatform.Served) {
        // A write through the served files that did not reach the phone is
        // told with where its bytes are.
        FPlatform.Served->OnNotSent = [this](const std::string& phonePath, const std::string& keptAt, bool kept) {
            Balloon(Tr(texts::kNotCopied) + Cp1251ToHostName(phonePath) +
                        Tr(kept ? texts::kKeptAt : texts::kNotKeptAt) + keptAt,
                    BalloonIcon::Error);
        };
        // What arrives on the phone through the served files shows in the
        // mirror as every phone file does: as a placeholder.
        FPlatform.Served->OnSent = [this](const std::string& phonePath, std::uint32_t size) {
            PlaceholderForServed(phonePath, size);
        };
        // What is deleted, moved, made or removed through them the mirror follows.
        FPlatform.Served->OnDeleted = [this](const std::string& phonePath) { PlaceholderGoneForServed(phonePath); };
        FPlatform.Served->OnRenamed = [this](const std::string& from, const std::string& to, std::uint32_t size) {
            PlaceholderMovedForServed(from, to, size);
        };
        FPlatform.Served->OnFolderMade = [this](const std::string& folder) { FolderMadeForServed(folder); };
        FPlatform.Served->OnFolderRemoved = [this](const std::string& folder) { FolderRemovedForServed(folder); };
    }

    if (showMainForm) Window->Show();
}

TForm1::~TForm1() {
    // No teardown at exit: a mirror built earlier stays in place. The
    // components release their windows and registrations themselves. The
    // phone's files are served no more.
    if (FPlatform.Served) {
        FPlatform.Served->OnNotSent = nullptr;
        FPlatform.Served->OnSent = nullptr;
        FPlatform.Served->OnDeleted = nullptr;
        FPlatform.Served->OnRenamed = nullptr;
        FPlatform.Served->OnFolderMade = nullptr;
        FPlatform.Served->OnFolderRemoved = nullptr;
    }
    StopServing(FPlatform);
    if (Timer1) Timer1->SetEnabled(false);
    ShellNotify1.reset();
    Timer1.reset();
    MotoP2KMode1.reset();
    MotoATMode1.reset();
    CoolTrayIcon1.reset();
    Window.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::CoolTrayIcon1Startup(bool& /*ShowMainForm*/) {}

void TForm1::Button1Click() {
    if (Form2) Form2->SetVisible(true);
}

void TForm1::Balloon(const std::string& text, BalloonIcon icon) {
    CoolTrayIcon1->ShowTrayBalloon(texts::kTitle, text, icon, kBalloonSeconds);
}

void TForm1::StartUp() {
    IFileSystem& files = FPlatform.Files;
    const std::string cwd = files.GetCurrentDirectoryA();
    bool leftover = false;
    for (const auto& v : kMirrorVolumes) leftover = leftover || files.GetFileAttributesA(VolumeFolder(cwd, v.Volume));
    if (leftover) {
        // The files of the user's that the killed run had sent are judged
        // by that run's record: they are on the phone, not to be kept.
        FUploads->OpenLeftoverRecord(cwd);
        const Guard tearingDown(FTearingDown);
        TearDownMirror(MirrorEnd::Leftover);
    }
    if (MotoP2KMode1->DeviceList().First()) MotoP2KMode1Arrival(*MotoP2KMode1);
}

// ---- Mirror build on arrival ----------------------------------------------

void TForm1::MotoP2KMode1Arrival(TComponent& /*Sender*/) {
    // A build in the middle of a teardown, an upload or another build would
    // race it for the mirror or the phone's one open file: it runs as soon
    // as they are done.
    if (FTearingDown || FUploading || FBuilding) {
        FArrivalPending = true;
        return;
    }
    RunBuild();
}

void TForm1::RunPendingArrival() {
    if (!FArrivalPending || FTearingDown || FUploading || FBuilding) return;
    FArrivalPending = false;
    // A phone that went again while its arrival waited leaves nothing to build.
    if (!MotoP2KMode1->DeviceList().First()) return;
    RunBuild();
}

void TForm1::RunBuild() {
    // A program that is to end builds no mirror: it takes down the one it has.
    if (FApp.Quitting()) return;
    {
        const Guard building(FBuilding);
        BuildMirror();
    }
    // The mirror of a phone that stopped answering for good during the
    // build goes as at an unplug.
    if (PhoneGaveUp()) return;
    // A build that ended before its notices still says what was carried.
    ShowCarriedNotice();
    // Files reported while the mirror was being built waited for it.
    if (!FUploading && FUploads->Pending() > 0)
        RunUploads();
    else
        RunPendingArrival();
}

void TForm1::TurnTheLoopInWaits() {
    for (const auto& item : MotoP2KMode1->DeviceList().Items())
        if (!item->OnWait) item->OnWait = [this] { LetMessagesRun(); };
}

void TForm1::LetMessagesRun() {
    const std::uint32_t now = FPlatform.Clock.GetTickCount();
    if (++FCallsSinceTurn < kTurnEveryCalls && now - FLastTurn < kTurnEveryMs) return;
    FCallsSinceTurn = 0;
    FLastTurn = now;
    FPlatform.Windows.ProcessMessages();
}

void TForm1::BuildMirror() {
    IFileSystem& files = FPlatform.Files;
    FBuild.StartBuild();
    // The build ends where a teardown handled from its messages took the
    // mirror, and where the program is to end.
    const std::uint64_t teardowns = FTeardowns;
    const auto ended = [&] {
        return FTeardowns != teardowns || FApp.Quitting() || !MotoP2KMode1->DeviceList().First();
    };
    // The placeholders written below must not come back as new files. A
    // report the notifier has already posted would go with its window: it is
    // taken first, and waits for the build's end like any other.
    if (ShellNotify1->Active()) {
        FPlatform.Windows.ProcessMessages();
        if (ended()) return;
        ShellNotify1->SetActive(false);
    }
    const std::string cwd = files.GetCurrentDirectoryA();
    FBuild.MakeVolumeFolders(cwd);

    auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone) return;
    TurnTheLoopInWaits();
    FLastTurn = FPlatform.Clock.GetTickCount();
    // The mirror's one door to the phone's files, for as long as this
    // mirror stands: what it asks stops once the mirror is taken down or
    // the program is to end. Held here too: a teardown lets go of it.
    const auto door = std::make_shared<files::ItemFiles>(phone, &MotoP2KMode1->DeviceList());
    door->SetStop([this, teardowns] { return FTeardowns != teardowns || FApp.Quitting(); });
    FPhoneFiles = door;
    FUploads->UsePhone(door);
    // The build's own turn with the phone, up to its folder list's box: it
    // opens, asks, removes what a cut upload left and lists.
    std::optional<files::PhoneLease::Use> turn = door->Lease().Take(&FBuild, files::PhoneLease::Purpose::Change);
    // Replies a killed run left on the phone go before the volumes are
    // asked, and so does the file it left open: the phone opens no other.
    if (!door->OpenClean() && phone->LastStatus() != TP2KStatus::Gone) {
        // A phone seen but not opened would only fail every request: say
        // what stands in the way instead.
        Balloon(Tr(texts::kPhoneWillNotOpen) + WhyPhoneWillNotOpen(*phone), BalloonIcon::Error);
        return;
    }

    Balloon(Tr(texts::kPhoneFound), BalloonIcon::Info);

    // Without drives, or without volume folders in it, there is nowhere to
    // mirror the phone: say so instead of listing it for nothing.
    if (const char* nowhere = FBuild.NowhereToMirror(cwd)) {
        Balloon(nowhere, BalloonIcon::Error);
        return;
    }

    const std::optional<std::string> drives = door->Drives();
    const std::vector<std::string> volumes = MirrorBuild::VolumeLines(drives.value_or(std::string()));
    // A phone has at least one volume: an answer that names none was not read.
    const bool volumesRead = drives && !volumes.empty();
    if (ended() || door->LastStatus() == TP2KStatus::Gone) return;
    // What an upload cut off by a kill or an unplug left on the phone goes
    // before the phone is listed, so the mirror never shows it as a file.
    if (volumesRead) {
        std::vector<std::string> removed;
        FUploads->OpenRecord(*door, volumes, removed);
        FUploads->NameRecordInMirror(cwd);
        if (!removed.empty()) {
            std::string names;
            for (const auto& name : removed) names += (names.empty() ? "" : ", ") + Cp1251ToUtf8(name);
            CarryNotice(Tr(texts::kPartsRemoved) + names);
        }
        if (ended()) return;
    }
    FBuild.DefineLetters(cwd);
    // A phone that went during the listing leaves nothing to show.
    const MirrorBuild::Listing listing = FBuild.ListPhone(*door, volumes, MirrorFileFound);
    if (listing.Ended || ended()) return;
    turn.reset();
    // A removal that came with the last replies ends the build before its box.
    FPlatform.Windows.ProcessMessages();
    if (ended()) return;

    FApp.Dialogs().ShowMessage(DisplayPathList(files, FBuild.ListedFoldersText()));
    // A removal handled while the box was open took the mirror down: there
    // is nothing left to watch or to call ready.
    if (ended()) return;

    ShellNotify1->SetPathList(MirrorBuild::WatchedRoots(cwd));
    bool watching = false;
    try {
        ShellNotify1->SetActive(true);
        watching = ShellNotify1->Active();
    } catch (const EShellNotifyError&) {
        watching = false;
    }

    BuildNotices(volumesRead, listing, watching);

    // The phone's volumes in the file manager's side bar while it is mirrored.
    // The phone's real files are served beside the mirror, and the side bar
    // leads to them where they are.
    StartServing(FPlatform, door, FUploads->Record());
    if (watching && !ShowServedPlaces(FPlatform, volumes)) ShowMirrorPlaces(FPlatform, cwd, volumes);

    if (Form2) Form2->SetVisible(true);
}

void TForm1::BuildNotices(bool volumesRead, const MirrorBuild::Listing& listing, bool watching) {
    std::vector<std::pair<std::string, BalloonIcon>> notices;
    // A mirror of part of the phone is not ready: the user is told which
    // volumes it lacks, and the folder list showed what was read.
    if (!volumesRead) notices.emplace_back(Tr(texts::kVolumesNotRead), BalloonIcon::Error);
    if (!listing.Failed.empty()) {
        std::string names;
        for (const auto& volume : listing.Failed) names += (names.empty() ? "" : ", ") + Cp1251ToUtf8(volume);
        notices.emplace_back(Tr(texts::kListingFailed) + names, BalloonIcon::Error);
    }
    const bool complete = volumesRead && listing.Failed.empty();
    if (!watching)
        notices.emplace_back(Tr(texts::kNotWatching), BalloonIcon::Error);
    else if (FRecord.PlaceholderFailures() > 0)
        notices.emplace_back(Tr(texts::kMirrorNotWritten), BalloonIcon::Error);
    else if (complete)
        notices.emplace_back(Tr(texts::kFileSystemReady), BalloonIcon::Info);
    // A notice carried from before the build (kept files, removed parts)
    // joins the last one: a balloon replaces the one before it.
    if (!FCarriedNotice.empty()) {
        if (notices.empty()) notices.emplace_back(std::string(), BalloonIcon::Error);
        auto& [text, icon] = notices.back();
        text += (text.empty() ? "" : "\n") + FCarriedNotice;
        icon = BalloonIcon::Error;
        FCarriedNotice.clear();
    }
    for (const auto& [text, icon] : notices) Balloon(text, icon);
}

std::string TForm1::WhyPhoneWillNotOpen(const TMotoP2KModemItem& phone) const {
    if (FPlatform.WhyPhoneWillNotOpen) {
        const std::string why = FPlatform.WhyPhoneWillNotOpen(phone.FDevice.DevicePath);
        if (!why.empty()) return why;
    }
    return phone.LastFailureText();
}

void TForm1::CarryNotice(const std::string& notice) {
    if (notice.empty()) return;
    FCarriedNotice += (FCarriedNotice.empty() ? "" : "\n") + notice;
}

void TForm1::ShowCarriedNotice() {
    if (FCarriedNotice.empty()) return;
    Balloon(FCarriedNotice, BalloonIcon::Error);
    FCarriedNotice.clear();
}

bool MirrorFileFound(const TP2KFile& AFile) {
    if (!Form1) return true;
    Form1->Build().PlaceholderFor(AFile);
    // The program stays alive through a long listing; a removal handled
    // meanwhile ends it.
    Form1->LetMessagesRun();
    return !Form1->Build().Abandoned() && !Form1->Application().Quitting();
}

void CreatePlaceholderFile(IFileSystem& Files, const std::string& Path, std::int32_t Size) {
    MirrorBuild::WritePlaceholder(Files, Path, Size);
}

// ---- Upload of new mirror files ---------------------------------------------

void TForm1::ShellNotify1Notify(TShellNotify& /*Sender*/, TShellNotifyEvent Event, const std::string& Path1,
                                const std::string& Path2) {
    if (Event == neRenameFolder) {
        FolderRenamed(Path1, Path2);
        return;
    }
    // A file completed in the mirror: new, written again, or renamed into
    // place (then its new name is the second path).
    if (Event != neCreate && Event != neUpdateItem && Event != neRenameItem) return;
    const std::string& reported = Event == neRenameItem ? Path2 : Path1;
    // Only files in a mirror drive go to the phone, in the drive-letter form
    // the phone path is made from.
    const auto file = ToMirrorDrivePath(reported, FPlatform.Files.GetCurrentDirectoryA());
    if (!file) return;
    if (!MotoP2KMode1->DeviceList().First()) return;

    // A file that is gone, or still a placeholder, passes without a word.
    switch (FUploads->Judge(file->DrivePath)) {
        case MirrorUploads::Candidate::Vanished:
        case MirrorUploads::Candidate::Placeholder:
            return;
        case MirrorUploads::Candidate::Refused:
            TellRefused(file->DrivePath);
            return;
        case MirrorUploads::Candidate::Upload:
            break;
    }
    // Files reported while a batch runs (from its progress callback or its
    // box) wait for their turn, and so do files reported while the mirror is
    // being built.
    FUploads->Enqueue(file->DrivePath, Event == neUpdateItem);
    if (!FUploading && !FBuilding) RunUploads();
}

void TForm1::PlaceholderForServed(const std::string& phonePath, std::uint32_t size) {
    if (FTearingDown || !IsMirrorablePhoneName(phonePath)) return;
    IFileSystem& files = FPlatform.Files;
    const std::string m = PhoneToMirrorPath(phonePath);
    FRecord.NotePhoneFile(phonePath);
    // A file of the user's under that name stays as it is; nothing through a link.
    if (!FRecord.MayWritePlaceholder(m) || !NoLinkOnTheWay(files, m)) return;
    try {
        files.ForceDirectories(m.substr(0, m.rfind('\\') + 1));
        if (!NoLinkOnTheWay(files, m)) return;
        MirrorBuild::WritePlaceholder(files, m, static_cast<std::int32_t>(size));
        FRecord.NotePlaceholder(m, true);
    } catch (const std::exception&) {
        // The mirror lacks it until the next build; the phone has it.
    }
}

void TForm1::PlaceholderGoneForServed(const std::string& phonePath) {
    if (FTearingDown || !IsMirrorablePhoneName(phonePath)) return;
    IFileSystem& files = FPlatform.Files;
    const std::string m = PhoneToMirrorPath(phonePath);
    FRecord.ForgetPhoneFile(phonePath);
    // Only a placeholder as the mirror wrote it goes: a file of the user's
    // under the name, or one written over the placeholder, stays.
    if (!NoLinkOnTheWay(files, m) || !FRecord.IsKnownPlaceholder(m)) return;
    if (files.DeleteFileA(m)) FRecord.ForgetPlaceholder(m);
}

void TForm1::PlaceholderMovedForServed(const std::string& from, const std::string& to, std::uint32_t size) {
    // The new name's placeholder first: the file is never missing from the mirror.
    PlaceholderForServed(to, size);
    PlaceholderGoneForServed(from);
}

void TForm1::FolderMadeForServed(const std::string& phoneFolder) {
    if (FTearingDown || !IsMirrorablePhoneName(phoneFolder)) return;
    IFileSystem& files = FPlatform.Files;
    const std::string m = PhoneToMirrorPath(phoneFolder);
    FRecord.NotePhoneFolder(phoneFolder);
    if (!NoLinkOnTheWay(files, m)) return;
    try {
        files.ForceDirectories(m + '\\');
    } catch (const std::exception&) {
        // The mirror lacks it until the next build; the phone has it.
    }
}

void TForm1::FolderRemovedForServed(const std::string& phoneFolder) {
    if (FTearingDown || !IsMirrorablePhoneName(phoneFolder)) return;
    IFileSystem& files = FPlatform.Files;
    const std::string m = PhoneToMirrorPath(phoneFolder);
    // Only an empty folder goes (never a link in its place): anything left in
    // it is the user's.
    if (!NoLinkOnTheWay(files, m)) return;
    const auto attributes = files.GetFileAttributesA(m);
    if (!attributes || !(*attributes & kFileAttributeDirectory)) return;
    files.RemoveDirectoryA(m);
}

void TForm1::TellRefused(const std::string& drivePath) {
    const MirrorUploads::Refusal why = FUploads->WhyRefused(drivePath);
    std::string reason;
    const char* debugReason = "";
    switch (why) {
        case MirrorUploads::Refusal::Character: {
            const std::string character = FirstForeignCharacter(drivePath);
            reason = std::string(Tr(texts::kNameHas)) + "«" + character + "»";
            debugReason = " (a character the phone has no form for)";
            break;
        }
        case MirrorUploads::Refusal::PathTooLong:
            reason = Tr(texts::kPathTooLong);
            debugReason = " (its path is longer than 255 characters)";
            break;
        default:
            reason = Tr(texts::kNameRefused);
            break;
    }
    Balloon(Tr(texts::kCannotBeStored) + FPlatform.Files.DisplayPath(drivePath) + reason, BalloonIcon::Error);
    if (const auto phone = MotoP2KMode1->DeviceList().First())
        phone->DoDebug(
            "File Upload is Failed - the phone cannot hold the name " + MirrorToPhonePath(drivePath) + debugReason,
            dtError);
}

void TForm1::FolderRenamed(const std::string& Path1, const std::string& Path2) {
    const std::string cwd = FPlatform.Files.GetCurrentDirectoryA();
    const auto from = ToMirrorDrivePath(Path1, cwd);
    const auto to = ToMirrorDrivePath(Path2, cwd);
    // Queued files follow their folder; out of the mirror they go nowhere.
    if (from) FUploads->FolderRenamed(from->DrivePath, to ? to->DrivePath : std::string());
    if (!to || !MotoP2KMode1->DeviceList().First()) return;
    // The phone has no rename: the folder's own files are new files at their
    // new path there (files already sent under the old path stay). Its
    // placeholders stay placeholders, and nothing is deleted on the phone.
    bool queued = false;
    for (const auto& file : FUploads->FilesUnder(to->DrivePath)) {
        switch (FUploads->Judge(file)) {
            case MirrorUploads::Candidate::Vanished:
            case MirrorUploads::Candidate::Placeholder:
                continue;
            case MirrorUploads::Candidate::Refused:
                TellRefused(file);
                continue;
            case MirrorUploads::Candidate::Upload:
                break;
        }
        FUploads->Enqueue(file, false);
        queued = true;
    }
    if (queued && !FUploading && !FBuilding) RunUploads();
}

void TForm1::WaitForPhone() {
    if (FWaitingForPhone) return;
    FWaitingForPhone = true;
    FUploads->WhenPhoneFree([this, alive = std::weak_ptr<int>(FAlive)] {
        if (alive.expired()) return;
        FWaitingForPhone = false;
        if (!FUploading && !FBuilding && !FTearingDown && FUploads->Pending() > 0) RunUploads();
    });
}

void TForm1::RunUploads() {
    // A served request uses the phone: the batch goes once it is done.
    if (FUploads->PhoneInUse()) {
        WaitForPhone();
        return;
    }
    {
        const Guard uploading(FUploading);
        TurnTheLoopInWaits();
        // One box for the whole batch, however many files it grows to while it runs.
        if (Form2 && Form2->Visible()) FApp.Dialogs().ShowError(Tr(texts::kOneFileAtATime));
        // Reports already waiting join the batch before its first upload, so
        // the batch starts with the file completed first.
        FPlatform.Windows.ProcessMessages();
        while (!FApp.Quitting()) {
            // A served request that came in between two files goes first.
            if (FUploads->PhoneInUse()) {
                WaitForPhone();
                break;
            }
            const auto next = FUploads->TakeNext();
            if (!next) break;
            // Named before the upload: a teardown during it removes the drive
            // letter the name is shown through.
            const std::string notCopied = Tr(texts::kNotCopied) + FPlatform.Files.DisplayPath(next->DrivePath);
            if (FUploads->UploadOne(next->DrivePath, next->Update) == MirrorUploads::Outcome::NotCopied) {
                // The mirror of a phone that no longer answers goes: its teardown
                // keeps this file with the others and says why.
                if (PhoneGaveUp()) break;
                // A file stopped by the quit is kept by the teardown that follows.
                if (FApp.Quitting()) break;
                Balloon(FUploads->LastNoRoom() ? notCopied + Tr(texts::kNoRoom) : notCopied, BalloonIcon::Error);
            }
        }
    }
    RunPendingArrival();
}

std::string CopyProgressCaption(std::int32_t ADone, std::int32_t ATotal) {
    // Rounded half away from zero, as the system's float formatting does.
    const double done = std::floor(static_cast<double>(ADone) / 1024.0 + 0.5);
    const double total = std::floor(static_cast<double>(ATotal) / 1024.0 + 0.5);
    char text[128];
    std::snprintf(text, sizeof text, Tr(texts::kCopyProgress), done, total);
    return text;
}

bool CopyProgress(std::int32_t ADone, std::int32_t ATotal) {
    if (Form2) {
        ICopyWindow& window = Form2->Window();
        window.SetProgressMax(ATotal);
        window.SetProgressPosition(ADone);
        window.SetLabel1Caption(CopyProgressCaption(ADone, ATotal));
    }
    if (Form1) Form1->GetPlatform().Windows.ProcessMessages();
    return true;
}

// ---- Teardown on removal ----------------------------------------------------

void TForm1::MotoP2KMode1Remove(TComponent& /*Sender*/) {
    // A removal handled from a box of the teardown itself: the teardown under
    // way already covers it.
    if (FTearingDown) return;
    {
        const Guard tearingDown(FTearingDown);
        TearDownMirror(MirrorEnd::Removed);
    }
    RunPendingArrival();
}

bool TForm1::PhoneGaveUp() {
    const auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone || !phone->GivenUp() || FTearingDown) return false;
    const Guard tearingDown(FTearingDown);
    TearDownMirror(MirrorEnd::Silent);
    return true;
}

void TForm1::TearDownMirror(MirrorEnd why) {
    const bool leftover = why == MirrorEnd::Leftover;
    StopServing(FPlatform);
    RemoveServedPlaces(FPlatform);
    ++FTeardowns;
    // A build whose messages let this teardown run writes nothing more.
    FBuild.Abandon();
    ShellNotify1->SetActive(false);
    ShellNotify1->PathList().clear();
    FBuild.ClearFolderList();
    // Files still waiting for an upload are kept with the other files that
    // did not reach the phone.
    FUploads->ClearQueue();

    const std::string cwd = FPlatform.Files.GetCurrentDirectoryA();
    // The side bar's places go first: none may lead into a mirror that is going.
    RemoveMirrorPlaces(FPlatform, cwd);
    // Before anything goes, the user's files are moved out of the mirror.
    const std::set<std::string> stay = FTeardown.KeepUserFiles(cwd);
    FUploads->CloseRecord();
    const char* first = why == MirrorEnd::Removed  ? texts::kPhoneRemoved
                        : why == MirrorEnd::Silent ? texts::kPhoneSilent
                                                   : nullptr;
    if (const std::string notice = FTeardown.Notice(first ? Tr(first) : std::string()); !notice.empty()) {
        // A phone there at the start is mirrored at once: its build's last
        // balloon carries the notice, which its first would replace.
        if (leftover && MotoP2KMode1->DeviceList().First())
            CarryNotice(notice);
        else
            Balloon(notice, BalloonIcon::Error);
    }
    FTeardown.DeleteMirror(cwd, stay);
    FUploads->ForgetRecordInMirror(cwd);
    FRecord.Clear();
    // The mirror's door to the phone's files goes with it.
    FUploads->UsePhone(nullptr);
    FPhoneFiles.reset();
    FWaitingForPhone = false;
}

bool DeleteTree(IFileSystem& Files, IDialogs& Dialogs, const std::string& D, const std::set<std::string>* stay) {
    MirrorTeardown::DeleteFolderTree(Files, Dialogs, D, stay);
    return true;
}

// ---- Mode-switch poll -------------------------------------------------------

void TForm1::Timer1Timer() {
    auto& modems = MotoATMode1->DeviceList();
    modems.Refresh();
    if (modems.Count() == 0) return;
    auto modem = modems.First();
    modem->Open();
    modem->SwitchMode(0);
}

}  // namespace korvane
