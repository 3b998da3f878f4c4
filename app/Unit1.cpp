#include "app/Unit1.h"

#include <cmath>
#include <cstdio>
#include <span>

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

struct MirrorVolume {
    char Volume;
    const char* Drive;
};
constexpr MirrorVolume kVolumes[] = {{'a', "x:"}, {'b', "y:"}, {'c', "z:"}};

std::string VolumeFolder(const std::string& cwd, char volume) {
    return cwd + "\\drives\\" + volume;
}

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
    ShellNotify1->OnNotify = [this](TShellNotify& Sender, TShellNotifyEvent Event, const std::string& Path1,
                                    const std::string& Path2) { ShellNotify1Notify(Sender, Event, Path1, Path2); };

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
    BuildMirror();
}

void TForm1::BeginWatchedFolders() {
    FWatched = WatchedText{};
    FWatched.Active = true;
}

void TForm1::EndWatchedFolders() {
    FWatched = WatchedText{};
}

void TForm1::AddWatchedFolder(const std::string& deepFolder, char volume) {
    FListedVolumes.insert(volume);
    // The notifier refuses a folder longer than it can register, and with it
    // the whole list. Registrations are recursive, so the nearest ancestor
    // that fits watches the deeper folder as well.
    std::string folder = deepFolder;
    while (folder.size() > kMaxNotifyPathLength) {
        const std::size_t cut = folder.rfind('\\');
        if (cut == std::string::npos || cut == 0) return;
        folder.resize(cut);
    }
    std::vector<std::string>& list = ShellNotify1->PathList();
    if (!FWatched.Active) {
        // A plain substring of the list's text: a folder whose path lies
        // inside a listed line counts as listed.
        if (ShellNotify1->PathListText().find(folder) != std::string::npos) return;
        if (list.size() >= kMaxNotifyFolders) {
            FFolderOverflow = true;
            return;
        }
        list.push_back(folder);
        return;
    }

    const bool kept = FWatched.Lines == list.size() && (list.empty() || list.back() == FWatched.LastLine);
    if (!kept) {
        FWatched.Text = ShellNotify1->PathListText();
        FWatched.Lines = list.size();
        FWatched.LastLine = list.empty() ? std::string() : list.back();
        FWatched.Previous.reset();
    }
    // The files of a folder mostly come one after another.
    if (FWatched.Previous == folder) return;
    FWatched.Previous = folder;
    if (FWatched.Text.find(folder) != std::string::npos) return;
    if (list.size() >= kMaxNotifyFolders) {
        FFolderOverflow = true;
        return;
    }
    list.push_back(folder);
    FWatched.Text += folder + "\r\n";
    FWatched.Lines = list.size();
    FWatched.LastLine = folder;
}

void TForm1::BuildMirror() {
    IFileSystem& files = FPlatform.Files;
    // The placeholders written below must not come back as new files.
    if (ShellNotify1->Active()) ShellNotify1->SetActive(false);
    const std::string cwd = files.GetCurrentDirectoryA();
    for (const auto& v : kVolumes) files.CreateDirectoryA(VolumeFolder(cwd, v.Volume) + "\\");

    auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone) return;
    phone->Open();

    Balloon(texts::kPhoneFound, BalloonIcon::Info);

    const std::vector<std::string> volumes = SplitLines(phone->GetDrives());

    for (const auto& v : kVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        FPlatform.DosDevices.DefineDosDeviceA(kDddRawTargetPath, v.Drive, target);
        FPlatform.DosDevices.DefineDosDeviceA(kDddNoBroadcastSystem, v.Drive, target);
    }

    FFolderOverflow = false;
    FListedVolumes.clear();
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
    if (FFolderOverflow) {
        // Past the notifier's limit the volume roots, watched with all their
        // subfolders, stand for every listed folder.
        std::vector<std::string> roots;
        for (char v : FListedVolumes) roots.push_back(VolumeFolder(cwd, v) + "\\");
        ShellNotify1->SetPathList(roots);
    }

    FApp.Dialogs().ShowMessage(Cp1251ToUtf8(ShellNotify1->PathListText()));

    Balloon(texts::kFileSystemReady, BalloonIcon::Info);

    // With no folder the notifier would watch the whole shell namespace and
    // report files that lie in no mirror.
    if (!ShellNotify1->PathList().empty()) ShellNotify1->SetActive(true);

    if (Form2) Form2->SetVisible(true);
}

bool MirrorFileFound(const TP2KFile& AFile) {
    if (!Form1) return true;
    try {
        // A name that could climb out of its volume folder, name a device or
        // another drive, or that the host cannot hold, is passed over.
        if (!IsMirrorablePhoneName(AFile.FileName)) return true;
        const std::string m = PhoneToMirrorPath(AFile.FileName);
        const char volume = AFile.FileName[1];

        const std::size_t lastSlash = m.rfind('\\');
        const std::string folderPart = m.substr(0, lastSlash + 1);
        const std::string rel = folderPart.size() > 3 ? folderPart.substr(3, folderPart.size() - 4) : std::string();
        const std::string fileName = m.substr(lastSlash + 1);

        IFileSystem& files = Form1->GetPlatform().Files;
        const std::string volumeFolder = VolumeFolder(files.GetCurrentDirectoryA(), volume);
        if (!NoLinkOnTheWay(files, volumeFolder, rel, fileName)) return true;

        Form1->AddWatchedFolder(volumeFolder + "\\" + rel, volume);
        files.ForceDirectories(folderPart);
        CreatePlaceholderFile(files, m, static_cast<std::int32_t>(AFile.Size));
    } catch (const std::exception&) {
        // A placeholder that cannot be written is skipped; the listing goes on.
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
                                const std::string& /*Path2*/) {
    if (Event != neCreate) return;
    // Only files in a mirror drive go to the phone, in the drive-letter form
    // the phone path is made from.
    const auto file = ToMirrorDrivePath(Path1, FPlatform.Files.GetCurrentDirectoryA());
    if (!file) return;

    if (Form2 && Form2->Visible()) FApp.Dialogs().ShowError(texts::kOneFileAtATime);

    if (!MotoP2KMode1->DeviceList().First()) return;
    if (!file->Plain) {
        Balloon(texts::kNotCopied + Cp1251ToUtf8(file->DrivePath), BalloonIcon::Error);
        return;
    }
    // The phone holds one open file: a file reported while an upload runs
    // (from its progress callback or a box) waits for its turn.
    FUploadQueue.push_back(file->DrivePath);
    if (!FUploading) RunUploads();
}

void TForm1::RunUploads() {
    FUploading = true;
    while (!FUploadQueue.empty()) {
        const std::string next = FUploadQueue.front();
        FUploadQueue.pop_front();
        UploadOne(next);
    }
    FUploading = false;
    RunPendingArrival();
}

void TForm1::UploadOne(const std::string& drivePath) {
    const std::string notCopied = texts::kNotCopied + Cp1251ToUtf8(drivePath);
    // A phone that went while this file waited cannot take it.
    auto phone = MotoP2KMode1->DeviceList().First();
    if (!phone) {
        Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    // A link on the way could lead the read out of the mirror.
    if (!NoLinkOnTheWay(FPlatform.Files, drivePath)) {
        Balloon(notCopied, BalloonIcon::Error);
        return;
    }
    bool uploaded = false;
    try {
        uploaded = phone->UploadFile(drivePath, MirrorToPhonePath(drivePath), kUploadBlockSize, CopyProgress);
    } catch (const std::exception& e) {
        // The local file could not be opened: the file layer's own text says why.
        FApp.Dialogs().ShowError(Cp1251ToUtf8(e.what()));
        return;
    }
    if (!uploaded) Balloon(notCopied, BalloonIcon::Error);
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
        TearDownMirror();
    } catch (...) {
        FTearingDown = false;
        throw;
    }
    FTearingDown = false;
    RunPendingArrival();
}

void TForm1::TearDownMirror() {
    ShellNotify1->SetActive(false);
    ShellNotify1->PathList().clear();
    // Files still waiting for an upload were in the mirror that goes now.
    FUploadQueue.clear();

    Balloon(texts::kPhoneRemoved, BalloonIcon::Error);

    IFileSystem& files = FPlatform.Files;
    const std::string cwd = files.GetCurrentDirectoryA();
    for (const auto& v : kVolumes) DeleteTree(files, FApp.Dialogs(), VolumeFolder(cwd, v.Volume));

    // Every definition that leads to the mirror goes, also the ones stacked
    // by earlier builds, so no letter leads to the mirror afterwards.
    for (const auto& v : kVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        for (int n = 0; n < kMaxLetterRemovals; ++n)
            if (!FPlatform.DosDevices.DefineDosDeviceA(kDddRemoveDefinition, v.Drive, target)) break;
    }
}

bool DeleteTree(IFileSystem& Files, IDialogs& Dialogs, const std::string& D) {
    // A volume folder that is itself a link is removed as a link: what it
    // leads to is not ours.
    if (const auto self = Files.GetFileAttributesA(D); self && (*self & kFileAttributeReparsePoint)) {
        RemoveLink(Files, D, *self);
        return true;
    }
    FindEntry entry;
    auto search = Files.FindFirstFileA(D + "\\*.*", kEveryEntry, entry);
    if (search) {
        do {
            if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
            const std::string full = D + "\\" + entry.Name;
            const std::uint32_t attributes = entry.Attributes;
            if (attributes & kFileAttributeReparsePoint) {
                // Never followed, and its target's attributes are never touched.
                if (!RemoveLink(Files, full, attributes))
                    Dialogs.ShowMessage(texts::kCannotDelete + Cp1251ToUtf8(full));
            } else if (attributes & kFileAttributeDirectory) {
                // A read-only folder would keep its entries.
                const std::uint32_t sticky = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem;
                if (attributes & sticky) Files.SetFileAttributesA(full, attributes & ~sticky);
                DeleteTree(Files, Dialogs, full);
            } else if (!Files.DeleteFileA(full)) {
                // Only a file the system will not delete as it is gets its
                // attributes reset: a file with another name outside the
                // mirror shares them, and they are not ours to change.
                bool deleted = false;
                if (attributes != kFileAttributeArchive) {
                    Files.SetFileAttributesA(full, kFileAttributeArchive);
                    deleted = Files.DeleteFileA(full);
                }
                if (!deleted) Dialogs.ShowMessage(texts::kCannotDelete + Cp1251ToUtf8(full));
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
