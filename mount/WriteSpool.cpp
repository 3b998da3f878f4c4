#include "mount/WriteSpool.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/Transfers.h"

namespace korvane::mount {

namespace {

// The spool read from its start, as the upload reads a local file.
class SpoolStream : public IInputStream {
public:
    explicit SpoolStream(ISpoolFile& file) : FFile(file) {}
    std::int64_t Size() override { return static_cast<std::int64_t>(FFile.Size()); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::int64_t got = FFile.ReadAt(FPosition, buffer);
        if (got < 0) throw FileError("the spool cannot be read");
        FPosition += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }

private:
    ISpoolFile& FFile;
    std::uint64_t FPosition = 0;
};

}  // namespace

int WriteSpool::Write(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (FBroken) return FBroken;
    MarkDirty();
    if (const int error = FFile->WriteAt(offset, data)) Break(error);
    return FBroken;
}

int WriteSpool::Resize(std::uint64_t size) {
    if (FBroken) return FBroken;
    MarkDirty();
    if (const int error = FFile->Resize(size)) Break(error);
    return FBroken;
}

files::TransferResult WriteSpool::Upload(IPhoneFiles& phone, bool existsOnPhone, files::UploadRecord* record,
                                         bool keepOld) {
    files::TransferResult refused;
    refused.Status = TP2KStatus::Refused;
    refused.OldLeft = existsOnPhone;
    if (FBroken) return refused;
    FFailed = true;
    if (FFile->Size() > kPhoneMaxFileSize) return refused;
    if (!phone.Ready()) {
        refused.Status = TP2KStatus::Gone;
        return refused;
    }
    SpoolStream source(*FFile);
    files::PutOptions options;
    options.Exists = existsOnPhone;
    options.Record = record;
    options.Replace = keepOld ? files::ReplacePolicy::KeepOldUntilWhole : files::ReplacePolicy::DeleteFirst;
    options.ReadAgain = [this]() -> std::unique_ptr<IInputStream> { return std::make_unique<SpoolStream>(*FFile); };
    files::TransferResult result = files::PutFile(phone, source, FPath, options);
    if (!result.Ok()) return result;
    FDirty = false;
    FFailed = false;
    return result;
}

}  // namespace korvane::mount
