#include "mount/P2KPhoneFiles.h"

#include <limits>

#include "platform/Cp1251.h"

namespace korvane::mount {

P2KPhoneFiles::P2KPhoneFiles(TMotoP2KMode& component, std::function<void()> pump,
                             std::function<std::string(const std::string&)> openFailure)
    : FComponent(component), FPump(std::move(pump)), FOpenFailure(std::move(openFailure)) {}

bool P2KPhoneFiles::Ready() {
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
        FProblem = "no P2K phone found";
        return false;
    }
    if (!first->IsOpen() && !first->Open()) {
        FProblem = "cannot open the phone at " + Cp1251ToUtf8(first->FDevice.DevicePath);
        const std::string reason = FOpenFailure ? FOpenFailure(first->FDevice.DevicePath) : std::string();
        if (!reason.empty()) FProblem += ": " + reason;
        return false;
    }
    FProblem.clear();
    FItem = std::move(first);
    ++FConnection;
    return true;
}

std::optional<std::vector<std::string>> P2KPhoneFiles::Volumes() {
    if (!FItem) return std::nullopt;
    const std::string drives = FItem->GetDrives();
    if (!Note(!drives.empty())) return std::nullopt;
    return SplitVolumes(drives);
}

bool P2KPhoneFiles::List(const std::string& volume, const std::function<void(const PhoneEntry&)>& each) {
    if (!FItem) return false;
    const std::uint16_t count = FItem->GetFileCount(volume + "/|*");
    // A failed search answers 0 as an empty volume does: a phone that still
    // answers the volume request has an empty volume.
    if (count == 0) return Note(!FItem->GetDrives().empty());
    // The listing asks for batches of three until told to stop: stop once
    // every counted file arrived, or it would ask once per file.
    std::uint32_t seen = 0;
    return Note(FItem->GetFileList(count, nullptr, [&](const TP2KFile& file) {
        each(PhoneEntry{file.FileName, file.Size, file.Attributes});
        return ++seen < count;
    }));
}

bool P2KPhoneFiles::OpenRead(const std::string& path, std::uint16_t attributes) {
    return Note(FItem && FItem->FileOpen(path, attributes));
}

bool P2KPhoneFiles::OpenWrite(const std::string& path) {
    return Note(FItem && FItem->FileOpen(path, 0));
}

bool P2KPhoneFiles::Seek(std::uint32_t offset) {
    if (!FItem || offset > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return false;
    return Note(FItem->FileSeek(static_cast<std::int32_t>(offset), soFromBeginning));
}

std::int32_t P2KPhoneFiles::Read(std::span<std::uint8_t> buffer) {
    if (!FItem || buffer.empty() || buffer.size() > kPhoneBlock) return -1;
    const std::int32_t got = FItem->FileRead(static_cast<std::int32_t>(buffer.size()), buffer);
    Note(got >= 0);
    return got;
}

bool P2KPhoneFiles::Write(std::span<const std::uint8_t> buffer) {
    if (!FItem || buffer.empty() || buffer.size() > kPhoneBlock) return false;
    return Note(FItem->FileWrite(static_cast<std::int32_t>(buffer.size()), buffer));
}

bool P2KPhoneFiles::Close() {
    return Note(FItem && FItem->FileClose());
}

bool P2KPhoneFiles::Delete(const std::string& path) {
    return Note(FItem && FItem->FileDelete(path));
}

bool P2KPhoneFiles::MakeFolder(const std::string& path) {
    return Note(FItem && FItem->CreateFolder(path));
}

bool P2KPhoneFiles::RemoveFolder(const std::string& path) {
    return Note(FItem && FItem->RemoveFolder(path));
}

std::optional<std::uint32_t> P2KPhoneFiles::FreeSpace(const std::string& volume) {
    if (!FItem) return std::nullopt;
    auto free = FItem->GetFreeSpace(volume);
    Note(free.has_value());
    return free;
}

}  // namespace korvane::mount
