#pragma once
// The uploads of the files the user puts into the mirror: the queue of
// reported files, the judgement whether a file goes to the phone, the open
// that waits for a file another program still writes, and the upload.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PlaceholderRecord.h"
#include "files/ItemFiles.h"
#include "files/UploadRecord.h"
#include "p2k/MotoP2KMode.h"
#include "platform/Platform.h"

namespace korvane {

class MirrorUploads {
public:
    // progress is handed to every upload (CopyProgress).
    MirrorUploads(Platform& platform, TMotoP2KMode& phones, PlaceholderRecord& record, TP2KProgressCallback progress)
        : FPlatform(platform), FPhones(phones), FRecord(record), FProgress(std::move(progress)) {}

    // Which of the reasons an upload is passed over applies to the file now.
    enum class Candidate { Upload, Vanished, Placeholder, Refused };
    Candidate Judge(const std::string& drivePath);
    // Why the phone cannot hold a file under its name (Refused): the path is
    // too long there, a character it has no form for, or a name it refuses.
    enum class Refusal { None, PathTooLong, Character, Name };
    Refusal WhyRefused(const std::string& drivePath);

    // ---- The queue ----
    struct QueuedFile {
        std::string DrivePath;
        std::int64_t Written = 0;  // its last write, in the file system's ticks
        bool Update = false;       // reported only as written again
    };
    // The phone holds one open file: files reported while a batch runs wait
    // for their turn in the order they were completed in, by their last
    // write, whatever order their reports came in; a file reported again
    // keeps its place. update: reported as written again only.
    void Enqueue(const std::string& drivePath, bool update);
    std::optional<QueuedFile> TakeNext();
    std::size_t Pending() const { return FQueue.size(); }
    void ClearQueue() { FQueue.clear(); }
    // A folder renamed or moved in the mirror (drive paths, no trailing
    // backslash): its queued files, at any depth, wait under the new path.
    // An empty newFolder (moved out of the mirror) drops them.
    void FolderRenamed(const std::string& oldFolder, const std::string& newFolder);
    // Every file below a mirror folder (drive path), at any depth, in drive
    // paths; links are neither listed nor followed.
    std::vector<std::string> FilesUnder(const std::string& folder);

    // ---- One upload ----
    // How an upload ended: on the phone, passed over without a word, or not
    // copied (the user is to be told). update: the file was reported as
    // written again only.
    enum class Outcome { Sent, PassedOver, NotCopied };
    Outcome UploadOne(const std::string& drivePath, bool update);
    // The phone's files the uploads go through (those of the phone the
    // mirror was built for); none once it went.
    void UsePhone(std::shared_ptr<files::ItemFiles> phone) { FPhoneFiles = std::move(phone); }
    // Whether another front (a served request) uses the phone now: the
    // uploads wait, and next runs once it is free again.
    bool PhoneInUse() const { return FPhoneFiles && FPhoneFiles->Lease().HeldByAnother(this); }
    void WhenPhoneFree(std::function<void()> next) {
        if (FPhoneFiles) FPhoneFiles->Lease().WhenFree(std::move(next));
    }
    // The phone-facing step of an upload, files/' one upload policy: the
    // folders the phone lacks are made, the stream is sent (and closed), a
    // file the phone holds under the name stays until the new content
    // stands whole beside it (readAgain gives the local file from its start
    // once more), and after a failure no part of the file stays on the
    // phone under its name. True when the whole file reached the phone.
    bool SendToPhone(files::ItemFiles& phone, std::unique_ptr<IInputStream> stream, const std::string& phoneName,
                     std::function<std::unique_ptr<IInputStream>()> readAgain);
    // After the last upload that was not copied: the bytes free on its
    // volume, when the file was refused before it was sent for want of room.
    std::optional<std::uint32_t> LastNoRoom() const { return FLastNoRoom; }

    // ---- The phone's upload record ----
    // Opens the record of the phone the mirror is built for (named from its
    // model and volumes), and removes what an interrupted upload left on the
    // phone; the names removed go to `removed`. Nothing without a record folder.
    void OpenRecord(files::ItemFiles& phone, const std::vector<std::string>& volumes,
                    std::vector<std::string>& removed);
    // The phone went: its record is closed.
    void CloseRecord() { FUploadRecord.reset(); }
    // The phone's record while one is open, for the served files to share.
    files::UploadRecord* Record() const { return FUploadRecord.get(); }
    // The mirror in cwd names the record it is built with in its drives
    // folder, so that the teardown of a mirror a killed run left judges the
    // user's files by what that run sent.
    void NameRecordInMirror(const std::string& cwd);
    // At the start, before a mirror an earlier run left is taken down: its
    // record, when the mirror names one. False when it names none.
    bool OpenLeftoverRecord(const std::string& cwd);
    // The mirror is gone: so is the name of its record.
    void ForgetRecordInMirror(const std::string& cwd);
    // Whether the open record says that the mirror file `path` (known by its
    // drive path) reached the phone with the bytes it holds now.
    bool RecordSaysReached(const std::string& drivePath, const std::string& path);

    // How long an upload waits for a file that another program still holds
    // open (the Windows shell reports a copy before it is complete).
    std::uint32_t StartTimeoutMs = 10'000;

private:
    // Opens a file for the upload, waiting while another program holds it.
    enum class OpenResult { Opened, Vanished, Busy };
    OpenResult OpenForUpload(const std::string& drivePath, std::unique_ptr<IInputStream>& stream);

    Platform& FPlatform;
    TMotoP2KMode& FPhones;
    PlaceholderRecord& FRecord;
    TP2KProgressCallback FProgress;
    std::deque<QueuedFile> FQueue;
    std::shared_ptr<files::ItemFiles> FPhoneFiles;
    std::unique_ptr<files::UploadRecord> FUploadRecord;
    std::string FRecordName;  // the record's file name in the record folder
    std::optional<std::uint32_t> FLastNoRoom;
};

}  // namespace korvane
