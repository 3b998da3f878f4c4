#include "app/MirrorBuild.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "app/Language.h"
#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"
#include "app/Texts.h"

namespace korvane {

namespace {

bool IsRealFolder(IFileSystem& files, const std::string& path) {
    const auto attributes = files.GetFileAttributesA(path);
    return attributes && (*attributes & kFileAttributeDirectory) && !(*attributes & kFileAttributeReparsePoint);
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

void MirrorBuild::MakeVolumeFolders(const std::string& cwd) {
    for (const auto& v : kMirrorVolumes) FPlatform.Files.CreateDirectoryA(VolumeFolder(cwd, v.Volume) + "\\");
}

const char* MirrorBuild::NowhereToMirror(const std::string& cwd) {
    if (!IsRealFolder(FPlatform.Files, DrivesFolder(cwd))) return Tr(texts::kNoDrivesFolder);
    for (const auto& v : kMirrorVolumes)
        if (!IsRealFolder(FPlatform.Files, VolumeFolder(cwd, v.Volume))) return Tr(texts::kMirrorNotWritten);
    return nullptr;
}

std::vector<std::string> MirrorBuild::VolumeLines(const std::string& drives) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < drives.size()) {
        std::size_t j = i;
        while (j < drives.size() && drives[j] != '\r' && drives[j] != '\n') ++j;
        lines.push_back(drives.substr(i, j - i));
        if (j < drives.size() && drives[j] == '\r') {
            ++j;
            if (j < drives.size() && drives[j] == '\n') ++j;
        } else if (j < drives.size()) {
            ++j;
        }
        i = j;
    }
    return lines;
}

void MirrorBuild::DefineLetters(const std::string& cwd) {
    for (const auto& v : kMirrorVolumes) {
        const std::string target = VolumeFolder(cwd, v.Volume) + "\\";
        FPlatform.DosDevices.DefineDosDeviceA(kDddRawTargetPath, v.DriveName(), target);
        FPlatform.DosDevices.DefineDosDeviceA(kDddNoBroadcastSystem, v.DriveName(), target);
    }
}

MirrorBuild::Listing MirrorBuild::ListPhone(files::ItemFiles& phone, const std::vector<std::string>& volumes,
                                            const TP2KFileListCallback& found) {
    FListedFolders.clear();
    FRecord.StartListing();
    BeginWatchedFolders();
    // Ended on every way out, a throw included.
    struct EndOnExit {
        MirrorBuild& Build;
        ~EndOnExit() { Build.EndWatchedFolders(); }
    } end{*this};
    Listing listing;
    const auto ended = [&] { return !phone.Phone() || FAbandoned || phone.Stopped(); };
    for (const auto& volume : volumes) {
        if (ended()) {
            listing.Ended = true;
            return listing;
        }
        if (volume.size() != 2 || !DriveOfVolume(volume[1])) {
            phone.Phone()->DoDebug("Volume " + volume + " has no drive letter and is not mirrored", dtInfo);
            continue;
        }
        const bool read = phone.Search(volume + "/|*", [&found](const files::PhoneEntry& entry) {
            found(TP2KFile{entry.Size, entry.Attributes, entry.Path});
        });
        // A phone that left the bus, or stopped answering for good, fails
        // every volume after this one too; its end takes the mirror down.
        if (ended() || phone.LastStatus() == TP2KStatus::Gone) {
            listing.Ended = true;
            return listing;
        }
        if (!read) listing.Failed.push_back(volume);
    }
    return listing;
}

void MirrorBuild::PlaceholderFor(const TP2KFile& file) {
    if (FAbandoned) return;
    std::string m;
    try {
        // A name that could climb out of its volume folder, name a device or
        // another drive, or that the host cannot hold, is passed over.
        if (!IsMirrorablePhoneName(file.FileName)) return;
        FRecord.NotePhoneFile(file.FileName);
        m = PhoneToMirrorPath(file.FileName);
        const char volume = file.FileName[1];

        const std::size_t lastSlash = m.rfind('\\');
        const std::string folderPart = m.substr(0, lastSlash + 1);
        const std::string rel = folderPart.size() > 3 ? folderPart.substr(3, folderPart.size() - 4) : std::string();
        const std::string fileName = m.substr(lastSlash + 1);

        IFileSystem& files = FPlatform.Files;
        const std::string volumeFolder = VolumeFolder(files.GetCurrentDirectoryA(), volume);
        if (!NoLinkOnTheWay(files, volumeFolder, rel, fileName)) return;

        AddWatchedFolder(volumeFolder + "\\" + rel, volume);
        // A build over a mirror in place never writes over a file of the
        // user's that has not reached the phone.
        if (!FRecord.MayWritePlaceholder(m)) return;
        files.ForceDirectories(folderPart);
        WritePlaceholder(files, m, static_cast<std::int32_t>(file.Size));
        FRecord.NotePlaceholder(m, true);
    } catch (const std::exception&) {
        // A placeholder that cannot be written is skipped; the listing goes
        // on, and the build will not call the mirror ready.
        FRecord.NotePlaceholder(m, false);
    }
}

std::vector<std::string> MirrorBuild::WatchedRoots(const std::string& cwd) {
    std::vector<std::string> roots;
    for (const auto& v : kMirrorVolumes) roots.push_back(VolumeFolder(cwd, v.Volume) + "\\");
    return roots;
}

void MirrorBuild::WritePlaceholder(IFileSystem& files, const std::string& path, std::int32_t size) {
    auto out = files.CreateForWrite(path);
    try {
        if (size > 0) {
            const auto total = static_cast<std::size_t>(size);
            const std::size_t fromPath = std::min(total, path.size());
            out->Write(Bytes(std::string_view(path).substr(0, fromPath)));
            // The filler carries no meaning; zeros let the file system keep it as a hole.
            if (total > fromPath) out->WriteZeros(total - fromPath);
        }
        out->Write(Bytes("\r\n"));
        out->Close();
    } catch (const std::exception&) {
        // A placeholder cut short (no room left) is neither a placeholder
        // nor a file of the user's: left there, the teardown would keep it
        // as one that did not reach the phone.
        out.reset();
        files.DeleteFileA(path);
        throw;
    }
    files.KeepPlaceholder(path);
}

void MirrorBuild::BeginWatchedFolders() {
    FWatched = WatchedText{};
    FWatched.Active = true;
}

void MirrorBuild::EndWatchedFolders() {
    FWatched = WatchedText{};
}

void MirrorBuild::AddWatchedFolder(const std::string& folder, char /*volume*/) {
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

std::string MirrorBuild::ListedFoldersText() const {
    std::string text;
    for (const auto& line : FListedFolders) text += line + "\r\n";
    return text;
}

}  // namespace korvane
