#include "files/ItemFiles.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace korvane::files {

namespace {

// The source of a file being written, kept as it is read (up to
// kResendLimit), so that it can be sent again from its start.
class ResendableSource : public IInputStream {
public:
    explicit ResendableSource(IInputStream& source) : FSource(source) {}
    std::int64_t Size() override { return FSource.Size(); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        if (FAt < FKept.size()) {
            const std::size_t n = std::min(buffer.size(), FKept.size() - FAt);
            std::copy_n(FKept.begin() + static_cast<std::ptrdiff_t>(FAt), n, buffer.begin());
            FAt += n;
            return n;
        }
        const std::size_t got = std::min(FSource.Read(buffer), buffer.size());
        if (FKeeping && FKept.size() + got > kResendLimit) {
            FKeeping = false;
            std::vector<std::uint8_t>().swap(FKept);
        }
        if (FKeeping) FKept.insert(FKept.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        FAt = FKept.size();
        return got;
    }
    // From the start again; false when the bytes read were too many to keep.
    bool Rewind() {
        if (!FKeeping) return false;
        FAt = 0;
        return true;
    }

private:
    IInputStream& FSource;
    std::vector<std::uint8_t> FKept;
    std::size_t FAt = 0;
    bool FKeeping = true;
};

// The target of a file being read: counts what was handed on, and after a
// recovery, when the file is read again from its start, passes over as many
// bytes as the target holds already.
class ResumingTarget : public IOutputStream {
public:
    ResumingTarget(IOutputStream& target, std::uint64_t handed) : FTarget(target), FSkip(handed), FHanded(handed) {}
    void Write(std::span<const std::uint8_t> data) override {
        const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(FSkip, data.size()));
        FSkip -= skip;
        if (skip == data.size()) return;
        FTarget.Write(data.subspan(skip));
        FHanded += data.size() - skip;
    }
    std::uint64_t Handed() const { return FHanded; }

private:
    IOutputStream& FTarget;
    std::uint64_t FSkip;
    std::uint64_t FHanded;
};

}  // namespace

bool ItemFiles::OnTheBus() {
    return !FList || (FItem && FList->FindItem(FItem->FDevice.DevInst) == FItem);
}

bool ItemFiles::Recover() {
    if (!FItem || !FItem->IsOpen() || !FItem->LastExchangeUnanswered()) return false;
    // A front that has ended waits for no reset.
    if (Stopped()) {
        FOwnStatus = TP2KStatus::Cancelled;
        return false;
    }
    // A phone that left the bus is gone, whatever it last failed to answer.
    if (FItem->LastStatus() == TP2KStatus::Gone) return false;
    if (!OnTheBus()) {
        FOwnStatus = TP2KStatus::Gone;
        return false;
    }
    // One command without an answer may be one the phone dropped while it
    // answers others: only a phone that answers nothing is reset.
    if (FItem->SilentExchanges() < 2 && FItem->Ping()) return false;
    const std::uint32_t now = FItem->Clock().GetTickCount();
    const auto recent = std::count_if(FItem->ResetTicks().begin(), FItem->ResetTicks().end(),
                                      [now](std::uint32_t tick) { return now - tick < kRecoveryWindowMs; });
    if (recent >= kRecoveriesPerWindow) {
        // A phone that keeps hanging is no use: the user is told as of an unplug.
        FOpen.reset();
        FItem->GiveUp();
        return false;
    }
    const std::optional<OpenFile> open = std::exchange(FOpen, std::nullopt);
    if (!FItem->ResetAndReopen()) return false;
    // The reset closed the phone's file: one being read is opened again where it was.
    if (open && !open->ForWriting) {
        if (!FItem->FileOpen(open->Path, open->Attributes)) return false;
        FOpen = open;
        if (!FItem->FileSeek(static_cast<std::int32_t>(open->Position), soFromBeginning)) return false;
    }
    return true;
}

TP2KStatus ItemFiles::LastStatus() const {
    // Without an item the phone is gone for every caller, unless it is there
    // and its open was refused: held by another program, or not ours to open.
    if (!FItem)
        return FOwnStatus == TP2KStatus::Busy || FOwnStatus == TP2KStatus::AccessDenied ? FOwnStatus : TP2KStatus::Gone;
    if (FOwnStatus != TP2KStatus::Ok) return FOwnStatus;
    return FItem->LastStatus();
}

std::optional<std::uint8_t> ItemFiles::LastReason() const {
    return FItem && FOwnStatus == TP2KStatus::Ok ? FItem->LastRefusalReason() : std::nullopt;
}

bool ItemFiles::OpenClean() {
    FOwnStatus = TP2KStatus::Ok;
    FOpen.reset();
    if (!FItem) return false;
    if (!FItem->Open()) return false;
    FItem->DrainReplies();
    FItem->FileClose();
    return true;
}

std::optional<std::string> ItemFiles::Drives() {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return std::nullopt;
    std::string drives = FItem->GetDrives();
    if (FItem->LastStatus() != TP2KStatus::Ok && Recover()) drives = FItem->GetDrives();
    if (!Note(FItem->LastStatus() == TP2KStatus::Ok)) return std::nullopt;
    return drives;
}

std::optional<std::vector<std::string>> ItemFiles::Volumes() {
    const std::optional<std::string> drives = Drives();
    if (!drives) return std::nullopt;
    return SplitVolumes(*drives);
}

bool ItemFiles::Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return false;
    // A search that the phone stopped answering is made again after a
    // recovery: the entries handed on before are not handed on twice.
    std::set<std::string> handed;
    const auto search = [&] {
        const std::uint16_t count = FItem->GetFileCount(pattern);
        // No file found and a failed search both answer 0; the status tells them apart.
        if (count == 0) return FItem->LastStatus() == TP2KStatus::Ok;
        // The listing asks for batches of three until told to stop: stop once
        // every counted file arrived, or it would ask once per file.
        std::uint32_t seen = 0;
        const bool listed = FItem->GetFileList(count, nullptr, [&](const TP2KFile& file) {
            if (handed.insert(file.FileName).second) each(PhoneEntry{file.FileName, file.Size, file.Attributes});
            return ++seen < count && !Stopped();
        });
        if (seen < count && Stopped()) {
            FOwnStatus = TP2KStatus::Cancelled;
            return false;
        }
        return listed;
    };
    const bool ok = search();
    return Note(ok || (FOwnStatus != TP2KStatus::Cancelled && Recover() && search()));
}

bool ItemFiles::OpenRead(const std::string& path, std::uint16_t attributes) {
    FOwnStatus = TP2KStatus::Ok;
    FOpen.reset();
    if (!FItem) return false;
    const bool ok = FItem->FileOpen(path, attributes) || (Recover() && FItem->FileOpen(path, attributes));
    if (ok) FOpen = OpenFile{path, attributes, false, 0};
    return Note(ok);
}

bool ItemFiles::OpenWrite(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    FOpen.reset();
    if (!FItem) return false;
    const bool ok = FItem->FileOpen(path, 0) || (Recover() && FItem->FileOpen(path, 0));
    if (ok) FOpen = OpenFile{path, 0, true, 0};
    return Note(ok);
}

bool ItemFiles::Seek(std::uint32_t offset) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return false;
    if (offset > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        FOwnStatus = TP2KStatus::BadRequest;
        return false;
    }
    const auto seek = [&] { return FItem->FileSeek(static_cast<std::int32_t>(offset), soFromBeginning); };
    // A file open for writing cannot be taken up again after a recovery.
    const bool ok = seek() || (FOpen && !FOpen->ForWriting && Recover() && seek());
    if (ok && FOpen) FOpen->Position = offset;
    return Note(ok);
}

std::int32_t ItemFiles::Read(std::span<std::uint8_t> buffer) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return -1;
    if (buffer.empty() || buffer.size() > kPhoneBlock) {
        FOwnStatus = TP2KStatus::BadRequest;
        return -1;
    }
    const auto read = [&] { return FItem->FileRead(static_cast<std::int32_t>(buffer.size()), buffer); };
    std::int32_t got = read();
    if (got < 0 && FOpen && !FOpen->ForWriting && Recover()) got = read();
    if (got > 0 && FOpen) FOpen->Position += static_cast<std::uint32_t>(got);
    Note(got >= 0);
    return got;
}

bool ItemFiles::Write(std::span<const std::uint8_t> buffer) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return false;
    if (buffer.empty() || buffer.size() > kPhoneBlock) {
        FOwnStatus = TP2KStatus::BadRequest;
        return false;
    }
    // The blocks written before a recovery cannot be taken up again: the
    // phone is brought back, and the file reported.
    const bool ok = FItem->FileWrite(static_cast<std::int32_t>(buffer.size()), buffer);
    if (!ok && Recover()) FOwnStatus = TP2KStatus::Transport;
    return Note(ok);
}

bool ItemFiles::Close() {
    FOwnStatus = TP2KStatus::Ok;
    const std::optional<OpenFile> open = std::exchange(FOpen, std::nullopt);
    if (!FItem) return false;
    if (FItem->FileClose()) return Note(true);
    // After a recovery the phone holds no open file: one read is closed all
    // the same, one written may not stand whole.
    return Note(Recover() && open && !open->ForWriting);
}

bool ItemFiles::SendFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                         TP2KTransferReport& report) {
    report = {};
    // An empty file is an open and a close; the block loop takes files with bytes.
    if (source.Size() == 0) {
        report.Opened = FItem->FileOpen(path, 0);
        return report.Opened && FItem->FileClose();
    }
    // The front's end stops the upload as its own callback would.
    const TP2KProgressCallback goOn = [this, &progress](std::int32_t done, std::int32_t total) {
        if (progress && !progress(done, total)) return false;
        return !Stopped();
    };
    const bool ok = FItem->UploadStream(&source, path, static_cast<std::int32_t>(kPhoneBlock), goOn);
    report = FItem->LastTransfer();
    if (!ok && Stopped()) FOwnStatus = TP2KStatus::Cancelled;
    return ok;
}

bool ItemFiles::WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                          TP2KTransferReport& report) {
    FOwnStatus = TP2KStatus::Ok;
    FOpen.reset();
    report = {};
    if (!FItem) return false;
    ResendableSource resendable(source);
    if (SendFile(path, resendable, progress, report)) return Note(true);
    const bool opened = report.Opened;
    if (FOwnStatus == TP2KStatus::Cancelled || !Recover()) return Note(false);
    // The phone stopped answering in the middle of the file: what it took of
    // it is deleted (refused when it kept nothing), and the file sent again
    // from its start.
    if (opened && !FItem->FileDelete(path) && FItem->LastStatus() != TP2KStatus::Refused) return Note(false);
    if (!resendable.Rewind()) {
        FOwnStatus = TP2KStatus::Transport;
        return Note(false);
    }
    const bool ok = SendFile(path, resendable, progress, report);
    report.Opened = report.Opened || opened;
    return Note(ok);
}

bool ItemFiles::ReadFile(const PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                         TP2KTransferReport& report) {
    FOwnStatus = TP2KStatus::Ok;
    FOpen.reset();
    report = {};
    if (!FItem) return false;
    const TP2KFile listed{file.Size, file.Attributes, file.Path};
    ResumingTarget first(target, 0);
    bool ok = FItem->DownloadStream(&first, listed, static_cast<std::int32_t>(kPhoneBlock), progress);
    report = FItem->LastTransfer();
    // A local file that could not be written is no fault of the phone's.
    if (FItem->LastStatus() == TP2KStatus::LocalFile) return ok;
    if (!ok && Recover()) {
        // Read again from its start; the target has the bytes it took already.
        ResumingTarget again(target, first.Handed());
        ok = FItem->DownloadStream(&again, listed, static_cast<std::int32_t>(kPhoneBlock), progress);
        report = FItem->LastTransfer();
        report.Opened = true;
        if (FItem->LastStatus() == TP2KStatus::LocalFile) return ok;
    }
    return Note(ok);
}

bool ItemFiles::Delete(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && (FItem->FileDelete(path) || (Recover() && FItem->FileDelete(path))));
}

bool ItemFiles::MakeFolder(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && (FItem->CreateFolder(path) || (Recover() && FItem->CreateFolder(path))));
}

bool ItemFiles::RemoveFolder(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && (FItem->RemoveFolder(path) || (Recover() && FItem->RemoveFolder(path))));
}

std::optional<std::uint32_t> ItemFiles::FreeSpace(const std::string& volume) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return std::nullopt;
    auto free = FItem->GetFreeSpace(volume);
    if (!free && Recover()) free = FItem->GetFreeSpace(volume);
    Note(free.has_value());
    return free;
}

}  // namespace korvane::files
