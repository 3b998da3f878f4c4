#include "files/P2KPhoneFiles.h"

#include <algorithm>
#include <limits>

#include "platform/Cp1251.h"

namespace korvane::files {

TP2KStatus ItemFiles::LastStatus() const {
    if (FOwnStatus != TP2KStatus::Ok || !FItem) return FItem ? FOwnStatus : TP2KStatus::Gone;
    return FItem->LastStatus();
}

std::optional<std::uint8_t> ItemFiles::LastReason() const {
    return FItem && FOwnStatus == TP2KStatus::Ok ? FItem->LastRefusalReason() : std::nullopt;
}

std::optional<std::vector<std::string>> ItemFiles::Volumes() {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return std::nullopt;
    const std::string drives = FItem->GetDrives();
    if (!Note(FItem->LastStatus() == TP2KStatus::Ok)) return std::nullopt;
    return SplitVolumes(drives);
}

bool ItemFiles::Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return false;
    const std::uint16_t count = FItem->GetFileCount(pattern);
    // No file found and a failed search both answer 0; the status tells them apart.
    if (count == 0) return Note(FItem->LastStatus() == TP2KStatus::Ok);
    // The listing asks for batches of three until told to stop: stop once
    // every counted file arrived, or it would ask once per file.
    std::uint32_t seen = 0;
    return Note(FItem->GetFileList(count, nullptr, [&](const TP2KFile& file) {
        each(PhoneEntry{file.FileName, file.Size, file.Attributes});
        return ++seen < count;
    }));
}

bool ItemFiles::OpenRead(const std::string& path, std::uint16_t attributes) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->FileOpen(path, attributes));
}

bool ItemFiles::OpenWrite(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->FileOpen(path, 0));
}

bool ItemFiles::Seek(std::uint32_t offset) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return false;
    if (offset > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        FOwnStatus = TP2KStatus::BadRequest;
        return false;
    }
    return Note(FItem->FileSeek(static_cast<std::int32_t>(offset), soFromBeginning));
}

std::int32_t ItemFiles::Read(std::span<std::uint8_t> buffer) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return -1;
    if (buffer.empty() || buffer.size() > kPhoneBlock) {
        FOwnStatus = TP2KStatus::BadRequest;
        return -1;
    }
    const std::int32_t got = FItem->FileRead(static_cast<std::int32_t>(buffer.size()), buffer);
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
    return Note(FItem->FileWrite(static_cast<std::int32_t>(buffer.size()), buffer));
}

bool ItemFiles::Close() {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->FileClose());
}

bool ItemFiles::WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                          TP2KTransferReport& report) {
    FOwnStatus = TP2KStatus::Ok;
    report = {};
    if (!FItem) return false;
    // An empty file is an open and a close; the block loop takes files with bytes.
    if (source.Size() == 0) {
        report.Opened = FItem->FileOpen(path, 0);
        if (!report.Opened) return Note(false);
        return Note(FItem->FileClose());
    }
    const bool ok = FItem->UploadStream(&source, path, static_cast<std::int32_t>(kPhoneBlock), progress);
    report = FItem->LastTransfer();
    return Note(ok);
}

bool ItemFiles::ReadFile(const PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                         TP2KTransferReport& report) {
    FOwnStatus = TP2KStatus::Ok;
    report = {};
    if (!FItem) return false;
    const bool ok = FItem->DownloadStream(&target, TP2KFile{file.Size, file.Attributes, file.Path},
                                          static_cast<std::int32_t>(kPhoneBlock), progress);
    report = FItem->LastTransfer();
    // A local file that could not be written is no fault of the phone's.
    return FItem->LastStatus() == TP2KStatus::LocalFile ? ok : Note(ok);
}

bool ItemFiles::Delete(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->FileDelete(path));
}

bool ItemFiles::MakeFolder(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->CreateFolder(path));
}

bool ItemFiles::RemoveFolder(const std::string& path) {
    FOwnStatus = TP2KStatus::Ok;
    return Note(FItem && FItem->RemoveFolder(path));
}

std::optional<std::uint32_t> ItemFiles::FreeSpace(const std::string& volume) {
    FOwnStatus = TP2KStatus::Ok;
    if (!FItem) return std::nullopt;
    auto free = FItem->GetFreeSpace(volume);
    Note(free.has_value());
    return free;
}

PhoneSession::PhoneSession(TMotoP2KMode& component, std::function<void()> pump,
                           std::function<std::string(const std::string&)> openFailure)
    : FComponent(component), FPump(std::move(pump)), FOpenFailure(std::move(openFailure)) {}

bool PhoneSession::Ready() {
    if (FPump) FPump();
    if (FItem) {
        bool present = FComponent.DeviceList().FindItem(FItem->FDevice.DevInst) == FItem && FItem->IsOpen();
        if (present && FFailed) {
            // The last operation failed: a refusal, or a phone that left the
            // bus before the news of it arrived. Only a gone phone cannot be
            // opened again.
            FFailed = false;
            FItem->Close();
            present = FItem->Open();
        }
        if (present) return true;
        // Gone from the bus: whatever was known of it is stale from now on.
        FItem.reset();
        ++FConnection;
    }
    auto first = FComponent.DeviceList().First();
    if (!first) {
        FOwnStatus = TP2KStatus::NotFound;
        FProblem = "no P2K phone found";
        return false;
    }
    if (!first->IsOpen() && !first->Open()) {
        FOwnStatus = first->LastStatus();
        FProblem = "cannot open the phone at " + Cp1251ToUtf8(first->FDevice.DevicePath);
        const std::string reason = FOpenFailure ? FOpenFailure(first->FDevice.DevicePath) : std::string();
        if (!reason.empty()) FProblem += ": " + reason;
        return false;
    }
    // A run that was killed mid-command may have left replies queued and a
    // file open on the phone: both go before this session's first command.
    first->DrainReplies();
    first->FileClose();
    FOwnStatus = TP2KStatus::Ok;
    FProblem.clear();
    FItem = std::move(first);
    ++FConnection;
    return true;
}

}  // namespace korvane::files
