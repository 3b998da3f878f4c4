#include "files/Transfers.h"

#include <algorithm>
#include <memory>

#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane::files {

namespace {

TransferResult Failure(IPhoneFiles& phone, TransferResult::Step step, std::int32_t done = 0) {
    TransferResult result;
    result.Status = phone.LastStatus() == TP2KStatus::Ok ? TP2KStatus::Transport : phone.LastStatus();
    result.Reason = phone.LastReason();
    result.FailedAt = step;
    result.Done = done;
    return result;
}

// Makes every level of folder below its volume that is not known to exist.
// A level the phone refuses to make may exist already (the phone lists files
// only, so an empty folder cannot be seen): whether it is there shows when
// the file is opened in it. Only a phone that is gone stops it here.
bool MakeFolders(IPhoneFiles& phone, const std::string& folder, KnownFolders& known) {
    const std::vector<std::string> levels = SplitPhonePath(folder);
    std::string path = levels.empty() ? std::string() : levels[0];
    for (std::size_t i = 1; i < levels.size(); ++i) {
        path = JoinPhonePath(path, levels[i]);
        if (known.Has(path)) continue;
        if (!phone.MakeFolder(path) && phone.LastStatus() == TP2KStatus::Gone) return false;
        known.Add(path);
    }
    return true;
}

// Keeps the reason of a local write that failed, for the message.
class ReasonKeeper : public IOutputStream {
public:
    explicit ReasonKeeper(IOutputStream& target) : FTarget(target) {}
    void Write(std::span<const std::uint8_t> data) override {
        try {
            FTarget.Write(data);
        } catch (const FileError& error) {
            Reason = error.Reason().empty() ? error.what() : error.Reason();
            throw;
        }
    }
    std::string Reason;

private:
    IOutputStream& FTarget;
};

// The source as the upload reads it, hashed on the way.
class HashingStream : public IInputStream {
public:
    explicit HashingStream(IInputStream& source) : FSource(source) {}
    std::int64_t Size() override { return FSource.Size(); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t got = FSource.Read(buffer);
        Hash = HashBytes(buffer.first(std::min(got, buffer.size())), Hash);
        return got;
    }
    std::uint64_t Hash = kHashStart;

private:
    IInputStream& FSource;
};

TransferResult LocalFailure(const FileError& error) {
    TransferResult result;
    result.Status = TP2KStatus::LocalFile;
    result.FailedAt = TransferResult::Step::Local;
    result.LocalReason = error.Reason().empty() ? error.what() : error.Reason();
    return result;
}

// After a delete that failed: whether the name holds nothing all the same.
// The phone refuses to delete what is not there, so only a refusal is looked
// into; a phone that is gone or silent may still hold the file.
bool NothingUnder(IPhoneFiles& phone, const std::string& path) {
    return phone.LastStatus() == TP2KStatus::Refused && LookUp(phone, path).Status == TP2KStatus::NotFound;
}

// After the open and close of an empty upload: whether the phone holds the
// name with size 0.
TransferResult CheckEmptyFileStands(IPhoneFiles& phone, const std::string& path) {
    const LookUpResult found = LookUp(phone, path);
    TransferResult result;
    if (found.File && found.File->Size == 0) return result;
    result.FailedAt = TransferResult::Step::EmptyCheck;
    if (found.Status != TP2KStatus::Ok && found.Status != TP2KStatus::NotFound) {
        // The look-up itself failed: nothing is known of the file.
        result.Status = found.Status;
        return result;
    }
    result.Status = TP2KStatus::Refused;
    result.EmptyNotKept = true;
    // Something else under the name is not the empty file: it must not pass for it.
    if (found.File) result.PartialLeft = !phone.Delete(path) && !NothingUnder(phone, path);
    return result;
}

}  // namespace

bool KnownFolders::Has(const std::string& folder) const {
    return FFolders.count(AnsiUpperCase(folder)) != 0;
}

void KnownFolders::Add(const std::string& folder) {
    for (std::string path = folder; SplitPhonePath(path).size() > 1; path = PhoneParent(path))
        if (!FFolders.insert(AnsiUpperCase(path)).second) break;
}

namespace {

TransferResult PutOnce(IPhoneFiles& phone, IInputStream& source, const std::string& phonePath,
                       const PutOptions& options) {
    if (options.Folders && !MakeFolders(phone, PhoneParent(phonePath), *options.Folders))
        return Failure(phone, TransferResult::Step::Folder);
    // A file believed to be there that the phone no longer holds is no
    // reason to fail: only one that stays under the name is.
    if (options.Exists && !phone.Delete(phonePath)) {
        const TransferResult failed = Failure(phone, TransferResult::Step::Replace);
        if (!NothingUnder(phone, phonePath)) return failed;
    }

    const auto size = static_cast<std::uint32_t>(std::max<std::int64_t>(source.Size(), 0));
    if (options.Record) options.Record->Sending(phonePath, size);
    HashingStream hashed(source);
    TP2KTransferReport report;
    if (phone.WriteFile(phonePath, hashed, options.Progress, report)) {
        if (size == 0) {
            // The phone lists empty files, but an open and a close are not
            // known to leave one: the file counts only once it is seen there.
            const TransferResult check = CheckEmptyFileStands(phone, phonePath);
            if (!check.Ok()) {
                if (options.Record) options.Record->Forget(phonePath);
                return check;
            }
        }
        TransferResult done;
        done.Done = report.Done;
        done.Hash = hashed.Hash;
        if (options.Record) options.Record->Reached(phonePath, size, hashed.Hash);
        return done;
    }
    TransferResult result =
        Failure(phone, report.Opened ? TransferResult::Step::Transfer : TransferResult::Step::Open, report.Done);
    // A refused open wrote nothing: the file of that name, if any, is not
    // this upload's and stays. After an open the file under the name is this
    // upload's (a new one, or the old one deleted above), and a part of it
    // must not pass for the file.
    if (report.Opened) {
        // A close the phone never confirmed may have left the file open, and
        // the phone neither deletes an open file nor opens another: it is
        // closed once more first (refused when nothing is open).
        if (result.Status != TP2KStatus::Gone) phone.Close();
        result.PartialLeft = !phone.Delete(phonePath) && !NothingUnder(phone, phonePath);
    }
    // A part left behind stays in flight, for the next connection to remove.
    if (options.Record && !result.PartialLeft) options.Record->Forget(phonePath);
    return result;
}

// A replace in an order that always leaves one whole file under one of the
// two names: new content beside, old deleted, new under the name, the copy
// beside deleted.
TransferResult PutReplacing(IPhoneFiles& phone, IInputStream& source, const std::string& phonePath,
                            const PutOptions& options) {
    const std::string beside = ReplacementName(phonePath);
    PutOptions step = options;
    step.ReadAgain = nullptr;
    // A copy left there by an earlier replace that failed is of no use now
    // (its content was kept on the host too); a refusal says there is none.
    phone.Delete(beside);
    step.Exists = false;
    TransferResult first = PutOnce(phone, source, beside, step);
    if (!first.Ok()) {
        first.OldLeft = true;
        return first;
    }
    step.Folders = nullptr;
    step.Progress = nullptr;
    if (!phone.Delete(phonePath)) {
        // Told by the delete's own status: the look-up that follows has one of its own.
        TransferResult failed = Failure(phone, TransferResult::Step::Replace);
        if (!NothingUnder(phone, phonePath)) {
            failed.OldLeft = true;
            // A phone that refuses to delete the old file (one it protects)
            // will not take the new content under its name: the copy beside
            // is of no use, and the content is still the caller's.
            if (failed.Status == TP2KStatus::Refused && (phone.Delete(beside) || NothingUnder(phone, beside))) {
                if (options.Record) options.Record->Forget(beside);
            } else {
                failed.NewLeftAt = beside;
            }
            return failed;
        }
    }
    std::unique_ptr<IInputStream> again = options.ReadAgain();
    TransferResult second = again ? PutOnce(phone, *again, phonePath, step) : TransferResult{};
    if (!again) {
        second.Status = TP2KStatus::LocalFile;
        second.FailedAt = TransferResult::Step::Local;
    }
    if (!second.Ok() || second.Hash != first.Hash) {
        if (second.Ok()) second.Status = TP2KStatus::LocalFile;  // the source changed between the readings
        second.NewLeftAt = beside;
        return second;
    }
    // The copy beside is the same content: one left there costs room, not data.
    if (phone.Delete(beside) || NothingUnder(phone, beside)) {
        if (options.Record) options.Record->Forget(beside);
    } else {
        second.NewLeftAt = beside;
    }
    return second;
}

}  // namespace

ReplacePolicy ReplaceFor(std::optional<std::uint32_t> free, std::uint64_t size, std::uint32_t oldSize) {
    if (!free) return ReplacePolicy::KeepOldUntilWhole;
    const std::uint64_t room = *free;
    return size <= room && 2 * size <= room + oldSize ? ReplacePolicy::KeepOldUntilWhole : ReplacePolicy::DeleteFirst;
}

std::string ReplacementName(const std::string& phonePath) {
    return JoinPhonePath(PhoneParent(phonePath), "~korvane.new");
}

TransferResult PutFile(IPhoneFiles& phone, IInputStream& source, const std::string& phonePath,
                       const PutOptions& options) {
    // The temporary name itself has no name beside it to go to: a file
    // under it is a copy an earlier replace left, and gives way at once.
    const bool keepOld = options.Exists && options.Replace == ReplacePolicy::KeepOldUntilWhole &&
                         AnsiUpperCase(phonePath) != AnsiUpperCase(ReplacementName(phonePath));
    if (keepOld && !options.ReadAgain) {
        TransferResult refused;
        refused.Status = TP2KStatus::BadRequest;
        refused.FailedAt = TransferResult::Step::Replace;
        refused.OldLeft = true;
        return refused;
    }
    // A file bigger than the room the phone says its volume has is refused
    // before a byte is sent. A replace that deletes the old file first is
    // not judged: the room the old file frees is not known here.
    if (!options.Exists || keepOld) {
        const std::size_t slash = phonePath.find('/', 1);
        const std::int64_t size = source.Size();
        const auto free = slash == std::string::npos ? std::nullopt : phone.FreeSpace(phonePath.substr(0, slash));
        if (free && size > static_cast<std::int64_t>(*free)) {
            TransferResult refused;
            refused.Status = TP2KStatus::NoSpace;
            refused.FailedAt = TransferResult::Step::Open;
            refused.NoRoom = *free;
            refused.OldLeft = options.Exists;
            return refused;
        }
    }
    if (!keepOld) return PutOnce(phone, source, phonePath, options);
    return PutReplacing(phone, source, phonePath, options);
}

TransferResult GetFile(IPhoneFiles& phone, const PhoneEntry& file, IFileSystem& local, const std::string& localPath,
                       bool replace, const TP2KProgressCallback& progress, bool throughLinks) {
    std::unique_ptr<IPendingFile> target;
    try {
        target = local.CreateDestination(localPath, replace, throughLinks);
    } catch (const FileError& error) {
        return LocalFailure(error);
    }
    TransferResult result;
    if (!target) {
        result.Status = TP2KStatus::LocalFile;
        result.FailedAt = TransferResult::Step::Local;
        return result;
    }
    ReasonKeeper keeper(*target);
    TP2KTransferReport report;
    if (!phone.ReadFile(file, keeper, progress, report)) {
        result =
            Failure(phone, report.Opened ? TransferResult::Step::Transfer : TransferResult::Step::Open, report.Done);
        if (!keeper.Reason.empty()) {
            result.Status = TP2KStatus::LocalFile;
            result.FailedAt = TransferResult::Step::Local;
            result.LocalReason = keeper.Reason;
        }
        return result;
    }
    // An unfinished download goes away with `target`; only a complete one is put in place.
    try {
        target->Commit();
    } catch (const FileError& error) {
        return LocalFailure(error);
    }
    result.Done = report.Done;
    return result;
}

}  // namespace korvane::files
