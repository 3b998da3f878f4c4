#include "app/Unit1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <span>

#include "app/HostView.h"
#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"
#include "app/Texts.h"
#include "app/Unit2.h"
#include "platform/Cp1251.h"

namespace korvane {

TForm1* Form1 = nullptr;

namespace {

constexpr std::uint32_t kTimerInterval = 100;
constexpr std::int32_t kUploadBlockSize = 1024;
constexpr int kBalloonSeconds = 10;
constexpr std::uint32_t kEveryEntry = 63;
// Each build defines every letter twice; a letter may have been defined by
// several builds before a teardown. Bounded, so a backend that always
// answers true cannot hold the teardown.
constexpr int kMaxLetterRemovals = 64;
// How often an upload tries again to open a file another program holds.
constexpr std::uint32_t kOpenRetryMs = 100;

// The lines of a text, as a string list takes them: CR LF, CR or LF ends a
// line, and a break at the very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
        lines.push_back(text.substr(i, j - i));
        if (j < text.size() && text[j] == '\r') {
            ++j;
            if (j < text.size() && text[j] == '\n') ++j;
        } else if (j < text.size()) {
            ++j;
        }
        i = j;
    }
    return lines;
}

bool IsLink(IFileSystem& files, const std::string& path) {
    const auto attributes = files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeReparsePoint) != 0;
}

// A placeholder is written only where no level on its way, the file itself
// included, is a link: a link could lead the write out of the mirror.
bool NoLinkOnTheWay(IFileSystem& files, const std::string& volumeFolder, const std::string& rel,
                    const std::string& fileName) {
    std::string path = volumeFolder;
    if (IsLink(files, path)) return false;
    std::size_t start = 0;
    while (start < rel.size()) {
        std::size_t end = rel.find('\\', start);
        if (end == std::string::npos) end = rel.size();
        path += '\\';
        path.append(rel, start, end - start);
        if (IsLink(files, path)) return false;
        start = end + 1;
    }
    return !IsLink(files, path + "\\" + fileName);
}

// The same for a file given in drive-letter form (x:\dir\file).
bool NoLinkOnTheWay(IFileSystem& files, const std::string& drivePath) {
    const std::size_t lastSlash = drivePath.rfind('\\');
    if (drivePath.size() < 3 || lastSlash == std::string::npos || lastSlash < 2) return false;
    const std::string rel = lastSlash > 3 ? drivePath.substr(3, lastSlash - 3) : std::string();
    return NoLinkOnTheWay(files, drivePath.substr(0, 2), rel, drivePath.substr(lastSlash + 1));
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Removes a link itself; which call takes it depends on whether the system
// sees a folder link or a file link, so the other is tried as well.
bool RemoveLink(IFileSystem& files, const std::string& path, std::uint32_t attributes) {
    if (attributes & kFileAttributeDirectory) return files.RemoveDirectoryA(path) || files.DeleteFileA(path);
    return files.DeleteFileA(path) || files.RemoveDirectoryA(path);
}

bool IsRealFolder(IFileSystem& files, const std::string& path) {
    const auto attributes = files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeDirectory) && !(*attributes & kFileAttributeReparsePoint);
}

// Whether the phone can hold the file under exactly its local name: every
// level a plain name (no character outside Windows-1251 either, for such a
// character reaches the program as '?'), no host name that holds the
// system's separator (a backslash in a Linux name would split it into other
// levels and name another phone file), and a phone name within its limit.
bool PhoneCanHoldName(IFileSystem& files, const std::string& drivePath) {
    if (drivePath.size() < 4 || drivePath[1] != ':' || drivePath[2] != '\\') return false;
    if (MirrorToPhonePath(drivePath).size() > kFsacMaxUploadPath) return false;
    std::vector<std::string> levels;
    std::size_t start = 3;
    while (true) {
        const std::size_t end = drivePath.find('\\', start);
        levels.push_back(drivePath.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string folder = drivePath.substr(0, 2);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (!IsPlainLevel(levels[i])) return false;
        if (i + 1 < levels.size()) {
            std::string joined = levels[i];
            for (std::size_t j = i + 1; j < levels.size(); ++j) joined += "\\" + levels[j];
            if (files.HasEntry(folder, joined)) return false;
        }
        folder += "\\" + levels[i];
    }
    return true;
}

// The keep folder's name for this teardown: the local date and time.
std::string KeptStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char text[32] = "0000-00-00 00-00-00";
    if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", local);
    return text;
}

}  // namespace

TForm1::TForm1(IApplication& app, Platform& platform) : FApp(app), FPlatform(platform) {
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

    if (showMainForm) Window->Show();
}

TForm1::~TForm1() {
    // No teardown at exit: a mirror built earlier stays in place. The
    // components release their windows and registrations themselves.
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

// ---- Mirror build on arrival ----------------------------------------------

void TForm1::MotoP2KMode1Arrival(TComponent& /*Sender*/) {
    // A build in the middle of a teardown or an upload would race it for the
    // mirror or the phone's one open file: it runs as soon as they are done.
    if (FTearingDown || FUploading) {
        FArrivalPending = true;
        return;
    }
    BuildMirror();
}

void TForm1::RunPendingArrival() {
    if (!FArrivalPending || FTearingDown || FUploading) return;
    FArrivalPending = false;
    // A phone that went again while its arrival waited leaves nothing to build.
    if (!MotoP2KMode1->DeviceList().First()) return;
    BuildMirror();
}

void TForm1::StartUp() {
    IFileSystem& files = FPlatform.Files;
    const std::string cwd = files.GetCurrentDirectoryA();
    bool leftover = false;
    for (const auto& v : kMirrorVolumes) leftover = leftover || files.GetFileAttributesA(VolumeFolder(cwd, v.Volume));
    if (leftover) {
        FTearingDown = true;
        TearDownMirror(true);
        FTearingDown = false;
    }
    if (MotoP2KMode1->DeviceList().First()) MotoP2KMode1Arrival(*MotoP2KMode1);
}

void TForm1::BeginWatchedFolders() {
    FWatched = WatchedText{};
    FWatched.Active = true;
}

void TForm1::EndWatchedFolders() {
    FWatched = WatchedText{};
}

void TForm1::AddWatchedFolder(const std::string& folder, char /*volume*/) {
    std::vector<std::string>& list = FListedFolders;
    if (!FWatched.Active) {
        // A plain substring of the list's text: a folder whose path lies
        // inside a listed line counts as listed.
        if (ListedFoldersText().find(folder) != std::string::npos) return;
        list.push_back(folder);
        return;
    }

    const bool kept = FWatched.Lines == list.size() && (list.empty() || list.back() == FWatched.LastLine);
    if (!kept) {
        FWatched.Text = ListedFoldersText();
        FWatched.Lines = list.size();
        FWatched.LastLine = list.empty() ? std::string() : list.back();
        FWatched.Previous.reset();
    }
    // The files of a folder mostly come one after another.
    if (FWatched.Previous == folder) return;
    FWatched.Previous = folder;
    if (FWatched.Text.find(folder) != std::string::npos) return;
    list.push_back(folder);
    FWatched.Text += folder + "\r\n";
    FWatched.Lines = list.size();
    FWatched.LastLine = folder;
}

std::string TForm1::ListedFoldersText() const {
    std::string text;
    for (const auto& line : FListedFolders) text += line + "\r\n";
    return text;
}

void TForm1::NotePhoneFile(const std::string& phoneName) {
    const std::string upper = AnsiUpperCase(phoneName);
    FPhoneFiles.insert(upper);
    // Every folder on the way exists on the phone.
    for (std::size_t slash = upper.find('/', 3); slash != std::string::npos; slash = upper.find('/', slash + 1))
        FPhoneFolders.insert(upper.substr(0, slash));
}

bool TForm1::MayWritePlaceholder(const std::string& drivePath) {
    if (!FPlatform.Files.GetFileIdentity(drivePath)) return true;
    return IsPlaceholderFile(drivePath) || ReachedThePhone(drivePath);
}

void TForm1::NotePlaceholder(const std::string& drivePath, bool written) {
    if (!written) {
        ++FPlaceholderFailures;
        return;
    }
    if (auto id = FPlatform.Files.GetFileIdentity(drivePath)) FPlaceholders[AnsiUpperCase(drivePath)] = *id;
}

void TForm1::BuildMirror() {
    IFileSystem& files = FPlatform.Files;
    // The placeholders written below must not come back as new files.
    if (ShellNotify1->Active()) ShellNotify1->SetActive(false);
    const std::string cwd = files.GetCurrentDirectoryA();
    for (const auto& v : kMirrorVolumes) files.CreateDirectoryA(VolumeFolder(cwd, v.Volume) + "\\");

    auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone) return;
    phone->Open();

    Balloon(texts::kPhoneFound, BalloonIcon::Info);

    // Without drives, or without volume folders in it, there is nowhere to
    // mirror the phone: say so instead of listing it for nothing.
    if (!IsRealFolder(files, DrivesFolder(cwd))) {
        Balloon(texts::kNoDrivesFolder, BalloonIcon::Error);
        return;
    }
    for (const auto& v : kMirrorVolumes) {
        if (!IsRealFolder(files, VolumeFolder(cwd, v.Volume))) {
            Balloon(texts::kMirrorNotWritten, BalloonIcon::Error);
            return;
        }
    }

    const std::vector<std::string> volumes = SplitLines(phone->GetDrives());

    for (const auto& v : kMirrorVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        FPlatform.DosDevices.DefineDosDeviceA(kDddRawTargetPath, v.DriveName(), target);
        FPlatform.DosDevices.DefineDosDeviceA(kDddNoBroadcastSystem, v.DriveName(), target);
    }

    FListedFolders.clear();
    FPhoneFiles.clear();
    FPhoneFolders.clear();
    FPlaceholderFailures = 0;
    {
        BeginWatchedFolders();
        // Ended on every way out, a throw included.
        struct EndOnExit {
            TForm1& Form;
            ~EndOnExit() { Form.EndWatchedFolders(); }
        } end{*this};
        for (const auto& volume : volumes) {
            auto current = MotoP2KMode1->DeviceList().First();
            if (!current) return;
            if (!current->IsOpen()) continue;
            const std::uint16_t count = current->GetFileCount(volume + "/|*");
            current->GetFileList(count, nullptr, MirrorFileFound);
        }
    }

    const std::uint64_t teardowns = FTeardowns;
    FApp.Dialogs().ShowMessage(DisplayPathList(files, ListedFoldersText()));
    // A removal handled while the box was open took the mirror down: there
    // is nothing left to watch or to call ready.
    if (FTeardowns != teardowns || !MotoP2KMode1->DeviceList().First()) return;

    // Every folder of the mirror is watched, whatever the phone listed: the
    // three volume roots, with all their subfolders, also those made later.
    std::vector<std::string> roots;
    for (const auto& v : kMirrorVolumes) roots.push_back(VolumeFolder(cwd, v.Volume) + "\\");
    ShellNotify1->SetPathList(roots);
    bool watching = false;
    try {
        ShellNotify1->SetActive(true);
        watching = ShellNotify1->Active();
    } catch (const EShellNotifyError&) {
        watching = false;
    }

    if (!watching)
        Balloon(texts::kNotWatching, BalloonIcon::Error);
    else if (FPlaceholderFailures > 0)
        Balloon(texts::kMirrorNotWritten, BalloonIcon::Error);
    else
        Balloon(texts::kFileSystemReady, BalloonIcon::Info);

    // The phone's volumes in the file manager's side bar while it is mirrored.
    if (watching) ShowMirrorPlaces(FPlatform, cwd, volumes);

    if (Form2) Form2->SetVisible(true);
}

bool MirrorFileFound(const TP2KFile& AFile) {
    if (!Form1) return true;
    std::string m;
    try {
        // A name that could climb out of its volume folder, name a device or
        // another drive, or that the host cannot hold, is passed over.
        if (!IsMirrorablePhoneName(AFile.FileName)) return true;
        Form1->NotePhoneFile(AFile.FileName);
        m = PhoneToMirrorPath(AFile.FileName);
        const char volume = AFile.FileName[1];

        const std::size_t lastSlash = m.rfind('\\');
        const std::string folderPart = m.substr(0, lastSlash + 1);
        const std::string rel = folderPart.size() > 3 ? folderPart.substr(3, folderPart.size() - 4) : std::string();
        const std::string fileName = m.substr(lastSlash + 1);

        IFileSystem& files = Form1->GetPlatform().Files;
        const std::string volumeFolder = VolumeFolder(files.GetCurrentDirectoryA(), volume);
        if (!NoLinkOnTheWay(files, volumeFolder, rel, fileName)) return true;

        Form1->AddWatchedFolder(volumeFolder + "\\" + rel, volume);
        // A build over a mirror in place never writes over a file of the
        // user's that has not reached the phone.
        if (!Form1->MayWritePlaceholder(m)) return true;
        files.ForceDirectories(folderPart);
        CreatePlaceholderFile(files, m, static_cast<std::int32_t>(AFile.Size));
        Form1->NotePlaceholder(m, true);
    } catch (const std::exception&) {
        // A placeholder that cannot be written is skipped; the listing goes
        // on, and the build will not call the mirror ready.
        Form1->NotePlaceholder(m, false);
    }
    return true;
}

void CreatePlaceholderFile(IFileSystem& Files, const std::string& Path, std::int32_t Size) {
    auto out = Files.CreateForWrite(Path);
    if (Size > 0) {
        const auto size = static_cast<std::size_t>(Size);
        const std::size_t fromPath = std::min(size, Path.size());
        out->Write(Bytes(std::string_view(Path).substr(0, fromPath)));
        // The filler carries no meaning; zeros let the file system keep it as a hole.
        if (size > fromPath) out->WriteZeros(size - fromPath);
    }
    out->Write(Bytes("\r\n"));
    out->Close();
}

// ---- Upload of new mirror files ---------------------------------------------

void TForm1::ShellNotify1Notify(TShellNotify& /*Sender*/, TShellNotifyEvent Event, const std::string& Path1,
                                const std::string& Path2) {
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
    switch (Judge(file->DrivePath)) {
        case Candidate::Vanished:
        case Candidate::Placeholder:
            return;
        case Candidate::Refused:
            Balloon(texts::kNotCopied + FPlatform.Files.DisplayPath(file->DrivePath), BalloonIcon::Error);
            return;
        case Candidate::Upload:
            break;
    }
    // The phone holds one open file: files reported while a batch runs (from
    // its progress callback or its box) wait for their turn, and a file
    // reported again keeps its place.
    // The queue keeps the order the files were completed in, by their last
    // write, whatever order their reports came in.
    const auto sameFile = [&](const QueuedFile& q) { return q.DrivePath == file->DrivePath; };
    const bool update = Event == neUpdateItem;
    if (auto queued = std::find_if(FUploadQueue.begin(), FUploadQueue.end(), sameFile); queued != FUploadQueue.end()) {
        queued->Update = queued->Update && update;
    } else {
        const auto id = FPlatform.Files.GetFileIdentity(file->DrivePath);
        const std::int64_t written = id ? id->Modified : 0;
        const auto later = std::find_if(FUploadQueue.begin(), FUploadQueue.end(),
                                        [&](const QueuedFile& q) { return q.Written > written; });
        FUploadQueue.insert(later, QueuedFile{file->DrivePath, written, update});
    }
    if (!FUploading) RunUploads();
}

TForm1::Candidate TForm1::Judge(const std::string& drivePath) {
    IFileSystem& files = FPlatform.Files;
    // A name the phone cannot hold is told first: such a name may not even
    // lead back to the file (a character without a Windows-1251 form).
    if (!PhoneCanHoldName(files, drivePath)) return Candidate::Refused;
    const auto attributes = files.GetFileAttributesA(drivePath);
    // Folders are made on the phone with the files in them.
    if (!attributes || (*attributes & kFileAttributeDirectory)) return Candidate::Vanished;
    return IsPlaceholderFile(drivePath) ? Candidate::Placeholder : Candidate::Upload;
}

bool TForm1::IsKnownPlaceholder(const std::string& drivePath, const std::string& path) {
    const auto id = FPlatform.Files.GetFileIdentity(path);
    if (!id) return false;
    // As Korvane wrote it, untouched since: no need to read it.
    if (auto it = FPlaceholders.find(AnsiUpperCase(drivePath)); it != FPlaceholders.end() && it->second == *id)
        return true;
    for (const auto& [placeholder, written] : FPlaceholders)
        if (written == *id) return true;  // renamed, not written to
    return false;
}

bool TForm1::IsPlaceholderFile(const std::string& drivePath, const std::string& path) {
    IFileSystem& files = FPlatform.Files;
    if (!files.GetFileIdentity(path)) return false;
    if (IsKnownPlaceholder(drivePath, path)) return true;
    try {
        auto stream = files.OpenReadUnshared(path);
        return IsPlaceholderContent(*stream);
    } catch (const FileError&) {
        return false;
    }
}

bool TForm1::ReachedThePhone(const std::string& drivePath, const std::string& path) {
    const auto it = FUploaded.find(AnsiUpperCase(drivePath));
    if (it == FUploaded.end()) return false;
    const auto id = FPlatform.Files.GetFileIdentity(path);
    return id && *id == it->second;
}

void TForm1::RunUploads() {
    FUploading = true;
    // One box for the whole batch, however many files it grows to while it runs.
    if (Form2 && Form2->Visible()) FApp.Dialogs().ShowError(texts::kOneFileAtATime);
    // Reports already waiting join the batch before its first upload, so
    // the batch starts with the file completed first.
    FPlatform.Windows.ProcessMessages();
    while (!FUploadQueue.empty()) {
        const QueuedFile next = FUploadQueue.front();
        FUploadQueue.pop_front();
        UploadOne(next.DrivePath, next.Update);
    }
    FUploading = false;
    RunPendingArrival();
}

TForm1::OpenResult TForm1::OpenForUpload(const std::string& drivePath, std::unique_ptr<IInputStream>& stream) {
    IFileSystem& files = FPlatform.Files;
    IClock& clock = FPlatform.Clock;
    const std::uint32_t start = clock.GetTickCount();
    for (;;) {
        try {
            stream = files.OpenReadUnshared(drivePath);
            return OpenResult::Opened;
        } catch (const FileError&) {
            if (!files.GetFileAttributesA(drivePath)) return OpenResult::Vanished;
        }
        // Another program still writes it (the Windows shell reports a copy
        // as soon as it starts): wait for it, a bounded time.
        if (clock.GetTickCount() - start >= UploadStartTimeoutMs) return OpenResult::Busy;
        clock.Sleep(kOpenRetryMs);
        FPlatform.Windows.ProcessMessages();
    }
}

void TForm1::UploadOne(const std::string& drivePath, bool update) {
    const std::string notCopied = texts::kNotCopied + FPlatform.Files.DisplayPath(drivePath);
    // A phone that went while this file waited cannot take it; the teardown
    // has kept the file.
    auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone) return;
    // A link on the way could lead the read out of the mirror.
    if (!NoLinkOnTheWay(FPlatform.Files, drivePath)) {
        Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    if (!PhoneCanHoldName(FPlatform.Files, drivePath)) {
        Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    // An update with nothing written since the file went (the Windows shell
    // reports a copy's end as an update after its start as a create).
    if (update && ReachedThePhone(drivePath)) return;
    std::unique_ptr<IInputStream> stream;
    switch (OpenForUpload(drivePath, stream)) {
        case OpenResult::Vanished:
            return;
        case OpenResult::Busy:
            Balloon(notCopied, BalloonIcon::Error);
            return;
        case OpenResult::Opened:
            break;
    }
    // An empty file cannot be written to the phone; one written to later is
    // reported again then.
    if (stream->Size() <= 0) return;
    // Still a placeholder, though renamed, copied or saved again unchanged.
    if (IsKnownPlaceholder(drivePath) || IsPlaceholderContent(*stream)) return;
    // The check read some of it: the upload reads from the start.
    stream.reset();
    try {
        stream = FPlatform.Files.OpenReadUnshared(drivePath);
    } catch (const FileError&) {
        if (FPlatform.Files.GetFileAttributesA(drivePath)) Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    const auto before = FPlatform.Files.GetFileIdentity(drivePath);

    const std::string phoneName = MirrorToPhonePath(drivePath);
    const std::string upperName = AnsiUpperCase(phoneName);
    // Folders the phone lacks are made first, one level at a time.
    for (std::size_t slash = upperName.find('/', 3); slash != std::string::npos;
         slash = upperName.find('/', slash + 1)) {
        const std::string level = upperName.substr(0, slash);
        if (FPhoneFolders.count(level)) continue;
        phone->CreateFolder(phoneName.substr(0, slash));
        FPhoneFolders.insert(level);
    }
    // The phone's own file of that name is replaced: deleted first, as an
    // open for writing may keep the tail of a longer file.
    if (FPhoneFiles.count(upperName)) phone->FileDelete(phoneName);

    const bool uploaded = phone->UploadStream(stream.get(), phoneName, kUploadBlockSize, CopyProgress);
    stream.reset();
    if (!uploaded) {
        // No part of the file stays on the phone under its name.
        if (MotoP2KMode1->DeviceList().First() == phone && phone->FileDelete(phoneName))
            FPhoneFiles.erase(upperName);
        else if (MotoP2KMode1->DeviceList().First() == phone)
            FPhoneFiles.insert(upperName);
        Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    FPhoneFiles.insert(upperName);
    // On the phone as it was read; a write since is reported again.
    const auto after = FPlatform.Files.GetFileIdentity(drivePath);
    if (before && after && *before == *after) FUploaded[AnsiUpperCase(drivePath)] = *after;
}

std::string CopyProgressCaption(std::int32_t ADone, std::int32_t ATotal) {
    // Rounded half away from zero, as the system's float formatting does.
    const double done = std::floor(static_cast<double>(ADone) / 1024.0 + 0.5);
    const double total = std::floor(static_cast<double>(ATotal) / 1024.0 + 0.5);
    char text[128];
    std::snprintf(text, sizeof text, texts::kCopyProgress, done, total);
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
    FTearingDown = true;
    try {
        TearDownMirror(false);
    } catch (...) {
        FTearingDown = false;
        throw;
    }
    FTearingDown = false;
    RunPendingArrival();
}

void TForm1::TearDownMirror(bool leftover) {
    ++FTeardowns;
    ShellNotify1->SetActive(false);
    ShellNotify1->PathList().clear();
    FListedFolders.clear();
    // Files still waiting for an upload are kept with the other files that
    // did not reach the phone.
    FUploadQueue.clear();

    IFileSystem& files = FPlatform.Files;
    const std::string cwd = files.GetCurrentDirectoryA();
    // The side bar's places go first: none may lead into a mirror that is going.
    RemoveMirrorPlaces(FPlatform, cwd);

    // Before anything goes, the user's files are moved out of the mirror.
    FKeptFiles = 0;
    FKeptFolder = DrivesFolder(cwd) + "\\" + Utf8ToCp1251(texts::kKeptFolderName) + "\\" + KeptStamp();
    // A folder of an earlier teardown in the same second is not mixed with this one.
    for (int n = 2; files.GetFileAttributesA(FKeptFolder); ++n) {
        const std::size_t dash = FKeptFolder.rfind(" (");
        if (n > 2 && dash != std::string::npos) FKeptFolder.resize(dash);
        FKeptFolder += " (" + std::to_string(n) + ")";
    }
    std::set<std::string> stay;
    for (const auto& v : kMirrorVolumes) {
        const std::string folder = VolumeFolder(cwd, v.Volume);
        const auto attributes = files.GetFileAttributesA(folder);
        if (!attributes || (*attributes & kFileAttributeReparsePoint) || !(*attributes & kFileAttributeDirectory))
            continue;
        KeepUserFiles(folder, v.DriveName(), files.GetMountId(folder).value_or(0), FKeptFolder + "\\" + v.Drive, stay);
    }

    std::string notice = leftover ? std::string() : std::string(texts::kPhoneRemoved);
    if (FKeptFiles > 0) {
        if (!notice.empty()) notice += "\n";
        notice += texts::kKeptFiles + std::to_string(FKeptFiles) + texts::kKeptWhere + files.DisplayPath(FKeptFolder);
    }
    if (!notice.empty()) Balloon(notice, BalloonIcon::Error);

    for (const auto& v : kMirrorVolumes) DeleteTree(files, FApp.Dialogs(), VolumeFolder(cwd, v.Volume), &stay);

    // Every definition that leads to the mirror goes, also the ones stacked
    // by earlier builds, so no letter leads to the mirror afterwards.
    for (const auto& v : kMirrorVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        for (int n = 0; n < kMaxLetterRemovals; ++n)
            if (!FPlatform.DosDevices.DefineDosDeviceA(kDddRemoveDefinition, v.DriveName(), target)) break;
    }
    FPlaceholders.clear();
    FUploaded.clear();
    FPhoneFiles.clear();
    FPhoneFolders.clear();
}

void TForm1::KeepUserFiles(const std::string& folder, const std::string& drive, std::uint64_t mount,
                           const std::string& keepRoot, std::set<std::string>& stay) {
    IFileSystem& files = FPlatform.Files;
    FindEntry entry;
    auto search = files.FindFirstFileA(folder + "\\*.*", kEveryEntry, entry);
    if (!search) return;
    std::vector<FindEntry> entries;
    do {
        if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
        entries.push_back(entry);
    } while (search->FindNextFileA(entry));
    search.reset();

    for (const auto& e : entries) {
        const std::string full = folder + "\\" + e.Name;
        // Links are not ours to follow, nor is another file system mounted here.
        if (e.Attributes & kFileAttributeReparsePoint) continue;
        if (files.GetMountId(full).value_or(mount) != mount) continue;
        const std::string drivePath = drive + "\\" + e.Name;
        if (e.Attributes & kFileAttributeDirectory) {
            KeepUserFiles(full, drivePath, mount, keepRoot + "\\" + e.Name, stay);
            continue;
        }
        if (!files.GetFileIdentity(full)) continue;  // gone, or no regular file
        // Judged through its real path: a mirror left by an earlier run may
        // have lost its drive letters.
        if (IsPlaceholderFile(drivePath, full) || ReachedThePhone(drivePath, full)) continue;
        const std::string target = keepRoot + "\\" + e.Name;
        if (files.ForceDirectories(keepRoot) && files.MoveFileA(full, target)) {
            ++FKeptFiles;
        } else {
            // Not deleted either: it stays in the mirror's folder.
            stay.insert(full);
            FApp.Dialogs().ShowMessage(texts::kCannotDelete + files.DisplayPath(full));
        }
    }
}

bool DeleteTree(IFileSystem& Files, IDialogs& Dialogs, const std::string& D, const std::set<std::string>* stay) {
    // A volume folder that is itself a link is removed as a link: what it
    // leads to is not ours.
    if (const auto self = Files.GetFileAttributesA(D); self && (*self & kFileAttributeReparsePoint)) {
        RemoveLink(Files, D, *self);
        return true;
    }
    const std::optional<std::uint64_t> mount = Files.GetMountId(D);
    FindEntry entry;
    auto search = Files.FindFirstFileA(D + "\\*.*", kEveryEntry, entry);
    if (search) {
        do {
            if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
            const std::string full = D + "\\" + entry.Name;
            const std::uint32_t attributes = entry.Attributes;
            if (stay && stay->count(full)) continue;
            if (attributes & kFileAttributeReparsePoint) {
                // Never followed, and its target's attributes are never touched.
                if (!RemoveLink(Files, full, attributes))
                    Dialogs.ShowMessage(texts::kCannotDelete + Files.DisplayPath(full));
                continue;
            }
            // Another file system mounted inside the mirror is not the
            // mirror's: neither entered nor removed.
            if (mount && Files.GetMountId(full).value_or(*mount) != *mount) continue;
            if (attributes & kFileAttributeDirectory) {
                // A read-only folder would keep its entries; it gets its
                // attributes back when it cannot go after all.
                const std::uint32_t sticky = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem;
                if (attributes & sticky) Files.SetFileAttributesA(full, attributes & ~sticky);
                DeleteTree(Files, Dialogs, full, stay);
                if ((attributes & sticky) && Files.GetFileAttributesA(full)) Files.SetFileAttributesA(full, attributes);
            } else if (!Files.DeleteFileA(full)) {
                // Only a file the system will not delete as it is gets its
                // attributes reset, and they come back when it still will not
                // go: a file with another name outside the mirror shares them.
                bool deleted = false;
                if (attributes != kFileAttributeArchive) {
                    Files.SetFileAttributesA(full, kFileAttributeArchive);
                    deleted = Files.DeleteFileA(full);
                    if (!deleted) Files.SetFileAttributesA(full, attributes);
                }
                if (!deleted) Dialogs.ShowMessage(texts::kCannotDelete + Files.DisplayPath(full));
            }
        } while (search->FindNextFileA(entry));
        search.reset();
    }
    Files.RemoveDirectoryA(D);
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
