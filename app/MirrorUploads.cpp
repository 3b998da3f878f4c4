#include "app/MirrorUploads.h"

#include <algorithm>
#include <vector>

#include "app/MirrorGuard.h"
#include "app/MirrorPaths.h"
#include "app/ServedFiles.h"
#include "files/FolderFetch.h"
#include "files/ItemFiles.h"
#include "files/Transfers.h"
#include "p2k/PhonePaths.h"

namespace korvane {

namespace {

// How often an upload tries again to open a file another program holds.
constexpr std::uint32_t kOpenRetryMs = 100;
// Every kind of entry a folder search lists.
constexpr std::uint32_t kEveryEntry = 63;
// In the drives folder: the name of the record the mirror is built with.
constexpr const char* kMirrorRecordName = ".korvane-record";
// A record's name is a plain file name; anything else in that file is not ours.
bool IsRecordName(const std::string& name) {
    constexpr std::string_view suffix = ".record";
    if (name.size() <= suffix.size() || name.size() > 255 || name.front() == '.') return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c != '/' && c != '\\' && c != ':' && static_cast<unsigned char>(c) >= 0x20;
    });
}

// Whether the phone can hold the file under exactly its local name: every
// level a plain name (no character outside Windows-1251 either: the host
// name keeps such a character as an escape, which no plain name holds), no
// host name that holds the system's separator (a backslash in a Linux name
// would split it into other levels and name another phone file), and a
// phone name within its limit.
MirrorUploads::Refusal Refused(IFileSystem& files, const std::string& drivePath) {
    using Refusal = MirrorUploads::Refusal;
    if (drivePath.size() < 4 || drivePath[1] != ':' || drivePath[2] != '\\') return Refusal::Name;
    std::vector<std::string> levels;
    std::size_t start = 3;
    while (true) {
        const std::size_t end = drivePath.find('\\', start);
        levels.push_back(drivePath.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const auto& level : levels)
        if (!FirstForeignCharacter(level).empty()) return Refusal::Character;
    if (MirrorToPhonePath(drivePath).size() > kFsacMaxUploadPath) return Refusal::PathTooLong;
    // The name a replace gives its new content: the next replace in that
    // folder would take the file for what a cut replace left and delete it.
    if (files::IsReplacementName(MirrorToPhonePath(drivePath))) return Refusal::Name;
    std::string folder = drivePath.substr(0, 2);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (!IsPlainLevel(levels[i])) return Refusal::Name;
        if (i + 1 < levels.size()) {
            std::string joined = levels[i];
            for (std::size_t j = i + 1; j < levels.size(); ++j) joined += "\\" + levels[j];
            if (files.HasEntry(folder, joined)) return Refusal::Name;
        }
        folder += "\\" + levels[i];
    }
    return Refusal::None;
}

bool PhoneCanHoldName(IFileSystem& files, const std::string& drivePath) {
    return Refused(files, drivePath) == MirrorUploads::Refusal::None;
}

}  // namespace

MirrorUploads::Refusal MirrorUploads::WhyRefused(const std::string& drivePath) {
    return Refused(FPlatform.Files, drivePath);
}

MirrorUploads::Candidate MirrorUploads::Judge(const std::string& drivePath) {
    IFileSystem& files = FPlatform.Files;
    // A name the phone cannot hold is told first: such a name may not even
    // lead back to the file (a character without a Windows-1251 form).
    if (!PhoneCanHoldName(files, drivePath)) return Candidate::Refused;
    const auto attributes = files.GetFileAttributesA(drivePath);
    // Folders are made on the phone with the files in them.
    if (!attributes || (*attributes & kFileAttributeDirectory)) return Candidate::Vanished;
    return FRecord.IsPlaceholderFile(drivePath) ? Candidate::Placeholder : Candidate::Upload;
}

void MirrorUploads::Enqueue(const std::string& drivePath, bool update) {
    const auto sameFile = [&](const QueuedFile& q) { return q.DrivePath == drivePath; };
    if (auto queued = std::find_if(FQueue.begin(), FQueue.end(), sameFile); queued != FQueue.end()) {
        queued->Update = queued->Update && update;
        return;
    }
    const auto id = FPlatform.Files.GetFileIdentity(drivePath);
    const std::int64_t written = id ? id->Modified : 0;
    const auto later =
        std::find_if(FQueue.begin(), FQueue.end(), [&](const QueuedFile& q) { return q.Written > written; });
    FQueue.insert(later, QueuedFile{drivePath, written, update});
}

void MirrorUploads::FolderRenamed(const std::string& oldFolder, const std::string& newFolder) {
    const std::string prefix = oldFolder + "\\";
    for (auto it = FQueue.begin(); it != FQueue.end();) {
        if (!it->DrivePath.starts_with(prefix)) {
            ++it;
        } else if (newFolder.empty()) {
            it = FQueue.erase(it);
        } else {
            it->DrivePath = newFolder + "\\" + it->DrivePath.substr(prefix.size());
            ++it;
        }
    }
}

std::vector<std::string> MirrorUploads::FilesUnder(const std::string& folder) {
    IFileSystem& files = FPlatform.Files;
    std::vector<std::string> found;
    std::vector<std::string> folders{folder};
    // Bounded by the mirror itself: a folder reached twice would need a link.
    while (!folders.empty()) {
        const std::string current = folders.back();
        folders.pop_back();
        if (!NoLinkOnTheWay(files, current)) continue;
        FindEntry entry;
        auto search = files.FindFirstFileA(current + "\\*.*", kEveryEntry, entry);
        if (!search) continue;
        do {
            if (entry.Name.empty() || entry.Name == "." || entry.Name == "..") continue;
            if (entry.Attributes & kFileAttributeReparsePoint) continue;
            const std::string path = current + "\\" + entry.Name;
            if (entry.Attributes & kFileAttributeDirectory)
                folders.push_back(path);
            else
                found.push_back(path);
        } while (search->FindNextFileA(entry));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<MirrorUploads::QueuedFile> MirrorUploads::TakeNext() {
    if (FQueue.empty()) return std::nullopt;
    QueuedFile next = FQueue.front();
    FQueue.pop_front();
    return next;
}

MirrorUploads::OpenResult MirrorUploads::OpenForUpload(const std::string& drivePath,
                                                       std::unique_ptr<IInputStream>& stream) {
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
        if (clock.GetTickCount() - start >= StartTimeoutMs) return OpenResult::Busy;
        clock.Sleep(kOpenRetryMs);
        FPlatform.Windows.ProcessMessages();
    }
}

MirrorUploads::Outcome MirrorUploads::UploadOne(const std::string& drivePath, bool update) {
    IFileSystem& files = FPlatform.Files;
    FLastNoRoom.reset();
    // A phone that went while this file waited cannot take it; the teardown
    // has kept the file. Held here: a teardown during the upload lets go of
    // the mirror's.
    const std::shared_ptr<files::ItemFiles> phone = FPhoneFiles;
    if (!phone || !phone->Phone() || FPhones.DeviceList().First() != phone->Phone()) return Outcome::PassedOver;
    // A link on the way could lead the read out of the mirror.
    if (!NoLinkOnTheWay(files, drivePath)) return Outcome::NotCopied;
    if (!PhoneCanHoldName(files, drivePath)) return Outcome::NotCopied;
    // An update with nothing written since the file went (the Windows shell
    // reports a copy's end as an update after its start as a create).
    if (update && FRecord.ReachedThePhone(drivePath)) return Outcome::PassedOver;
    std::unique_ptr<IInputStream> stream;
    switch (OpenForUpload(drivePath, stream)) {
        case OpenResult::Vanished:
            return Outcome::PassedOver;
        case OpenResult::Busy:
            return Outcome::NotCopied;
        case OpenResult::Opened:
            break;
    }
    // Still a placeholder, though renamed, copied or saved again unchanged.
    if (FRecord.IsKnownPlaceholder(drivePath) || IsPlaceholderContent(*stream)) return Outcome::PassedOver;
    // The check read some of it: the upload reads from the start. A copy
    // over a placeholder kept its modes: the user's file is readable again.
    stream.reset();
    files.ReleasePlaceholder(drivePath);
    try {
        stream = files.OpenReadUnshared(drivePath);
    } catch (const FileError&) {
        return files.GetFileAttributesA(drivePath) ? Outcome::NotCopied : Outcome::PassedOver;
    }
    const auto before = files.GetFileIdentity(drivePath);
    const auto readAgain = [&files, &drivePath]() -> std::unique_ptr<IInputStream> {
        try {
            return files.OpenReadUnshared(drivePath);
        } catch (const FileError&) {
            return nullptr;
        }
    };
    if (!SendToPhone(*phone, std::move(stream), MirrorToPhonePath(drivePath), readAgain)) return Outcome::NotCopied;
    // On the phone as it was read; a write since is reported again.
    const auto after = files.GetFileIdentity(drivePath);
    if (before && after && *before == *after) FRecord.NoteReached(drivePath, *after);
    return Outcome::Sent;
}

void MirrorUploads::OpenRecord(files::ItemFiles& phone, const std::vector<std::string>& volumes,
                               std::vector<std::string>& removed) {
    FUploadRecord.reset();
    if (FPlatform.RecordFolder.empty() || !phone.Phone()) return;
    const std::string model = phone.Phone()->GetPhoneModel();
    FRecordName = files::RecordFileName(model, volumes);
    FUploadRecord = std::make_unique<files::UploadRecord>(FPlatform.Files, FPlatform.RecordFolder + "\\" + FRecordName);
    FUploadRecord->Load();
    files::MendInterrupted(phone, *FUploadRecord,
                           [&removed](const files::UploadRecord::Entry& entry) { removed.push_back(entry.PhonePath); });
}

bool MirrorUploads::SendToPhone(files::ItemFiles& phone, std::unique_ptr<IInputStream> stream,
                                const std::string& phoneName,
                                std::function<std::unique_ptr<IInputStream>()> readAgain) {
    files::PutOptions options;
    options.Exists = FRecord.PhoneHasFile(phoneName);
    options.Folders = &FRecord.PhoneFolders();
    options.Progress = FProgress;
    options.Record = FUploadRecord.get();
    // The first reading is over when the file is read again, and its
    // unshared open must end before the file can be opened once more.
    options.ReadAgain = [&stream, again = std::move(readAgain)]() -> std::unique_ptr<IInputStream> {
        stream.reset();
        return again ? again() : nullptr;
    };
    // The phone's one open file is this upload's until it ends; a served
    // read's open file is closed first. The batch waits for a phone in
    // another front's use before it comes here.
    const std::optional<files::PhoneLease::Use> use = phone.Lease().Take(this, files::PhoneLease::Purpose::Change);
    if (!use) return false;
    // The old file stays until the new one is whole where the phone has room
    // for both; its size is not known here, so the room asked is for two.
    const std::vector<std::string> levels = SplitPhonePath(phoneName);
    if (options.Exists && !levels.empty())
        options.Replace = files::ReplaceFor(phone.FreeSpace(levels.front()),
                                            static_cast<std::uint64_t>(std::max<std::int64_t>(stream->Size(), 0)), 0);
    const files::TransferResult result = files::PutFile(phone, *stream, phoneName, options);
    stream.reset();
    FLastNoRoom = result.NoRoom;
    // The phone holds a file under the name after a success, a part it
    // could not remove, or an old file a failed replace kept.
    if (result.Ok() || result.PartialLeft || result.OldLeft)
        FRecord.NotePhoneFile(phoneName);
    else
        FRecord.ForgetPhoneFile(phoneName);
    if (!result.NewLeftAt.empty()) FRecord.NotePhoneFile(result.NewLeftAt);
    return result.Ok();
}

void MirrorUploads::NameRecordInMirror(const std::string& cwd) {
    if (!FUploadRecord || FRecordName.empty()) return;
    try {
        auto marker = FPlatform.Files.CreatePendingFile(DrivesFolder(cwd) + "\\" + kMirrorRecordName, true);
        const std::string line = FRecordName + "\n";
        marker->Write(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        marker->Commit();
    } catch (const FileError&) {
        // Without it, a killed run's teardown keeps every file of the user's: nothing is lost.
    }
}

bool MirrorUploads::OpenLeftoverRecord(const std::string& cwd) {
    if (FPlatform.RecordFolder.empty()) return false;
    std::string name;
    try {
        auto marker = FPlatform.Files.OpenReadUnshared(DrivesFolder(cwd) + "\\" + kMirrorRecordName);
        if (!marker || marker->Size() > 512) return false;
        std::uint8_t buffer[512];
        const std::size_t n = marker->Read(buffer);
        name.assign(reinterpret_cast<const char*>(buffer), n);
    } catch (const FileError&) {
        return false;
    }
    if (const std::size_t end = name.find('\n'); end != std::string::npos) name.resize(end);
    if (!IsRecordName(name)) return false;
    FRecordName = name;
    FUploadRecord = std::make_unique<files::UploadRecord>(FPlatform.Files, FPlatform.RecordFolder + "\\" + name);
    FUploadRecord->Load();
    return true;
}

void MirrorUploads::ForgetRecordInMirror(const std::string& cwd) {
    const std::string marker = DrivesFolder(cwd) + "\\" + kMirrorRecordName;
    if (FPlatform.Files.GetFileAttributesA(marker)) FPlatform.Files.DeleteFileA(marker);
}

bool MirrorUploads::RecordSaysReached(const std::string& drivePath, const std::string& path) {
    if (!FUploadRecord) return false;
    try {
        auto stream = FPlatform.Files.OpenReadUnshared(path);
        return stream && FUploadRecord->ArrivedWith(MirrorToPhonePath(drivePath), *stream);
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace korvane
