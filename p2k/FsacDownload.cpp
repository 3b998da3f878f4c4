// FSAC file reading: read and seek on the open file, and the downloads built
// on them.
#include "p2k/FsacDownload.h"

#include <algorithm>
#include <limits>

#include "p2k/MotoP2KItem.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::uint16_t kOpRead = 0x0001;
constexpr std::uint16_t kOpSeek = 0x0003;
constexpr std::uint8_t kFsacRefusal = 0x01;
// The open mode of a download: the second of the four attribute bytes of the
// file's listing entry, which the listing decodes into attribute bits 0..3.
constexpr TP2KAttributes kReadModeBits = 0x000F;

// Marks the phone's single open file as taken for as long as a transfer runs.
class TransferMark {
public:
    explicit TransferMark(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TransferMark() { FFlag = false; }
    TransferMark(const TransferMark&) = delete;
    TransferMark& operator=(const TransferMark&) = delete;

private:
    bool& FFlag;
};

}  // namespace

TP2KReadPlan PlanRead(std::uint32_t AOffset, std::int32_t AWant, std::uint32_t ASize) {
    if (AWant >= 2) return {AOffset, AWant, 0};
    if (AOffset > 0 && AOffset + 1 >= ASize) return {AOffset - 1, 2, 1};
    return {AOffset, 2, 0};
}

std::int32_t TMotoP2KModemItem::FileRead(std::int32_t ALength, std::span<std::uint8_t> ABuffer) {
    if (!IsOpen()) {
        Fail("File Read is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return -1;
    }
    if (ALength < 1 || ALength > kFsacMaxRead || static_cast<std::size_t>(ALength) > ABuffer.size()) {
        Fail("File Read is Failed - Length isn`t normal", TP2KStatus::BadRequest);
        return -1;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpRead);
    request.resize(8);
    be::Put32(request, 4, static_cast<std::uint32_t>(ALength));

    // The data lands straight in the caller's buffer; a longer reply is cut to
    // the length asked for.
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, ABuffer.first(static_cast<std::size_t>(ALength)), length)) {
        Fail("File Read is Failed - Read Command is Error", TP2KStatus::Ok);
        return -1;
    }
    if (ALength > 1 && length == 1 && ABuffer[0] == kFsacRefusal) {
        NoteRefusal();
        DoDebug("File Read is Failed - Phone refused to read", dtError);
        return -1;
    }
    DoDebug("File Read", dtInfo);
    return length;
}

bool TMotoP2KModemItem::FileSeek(std::int32_t AOffset, TP2KSeekOrigin AOrigin) {
    if (!IsOpen()) {
        Fail("File Seek is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    if (AOrigin > soFromEnd) {
        Fail("File Seek is Failed - Origin isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpSeek);
    request.resize(8);
    // A negative offset travels in two's complement.
    be::Put32(request, 4, static_cast<std::uint32_t>(AOffset));
    request.push_back(static_cast<std::uint8_t>(AOrigin));

    std::uint8_t reply[1] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("File Seek is Failed - Read Command is Error", TP2KStatus::Ok);
        return false;
    }
    if (length != 0) {
        NoteRefusal();
        DoDebug("File Seek is Failed - Phone refused to seek", dtError);
        return false;
    }
    DoDebug("File Seek", dtInfo);
    return true;
}

bool TMotoP2KModemItem::DownloadStream(IOutputStream* AStream, const TP2KFile& AFile, std::int32_t ABlockSize,
                                       const TP2KProgressCallback& ACallback) {
    if (!IsOpen()) {
        Fail("File Download is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    // The progress callback lets messages run, and one of them may ask for
    // another transfer on this phone: its requests would land in the open file.
    if (FTransferring) {
        Fail("File Download is Failed - another transfer is running", TP2KStatus::Busy);
        return false;
    }
    if (!AStream || AFile.FileName.empty() || AFile.FileName.size() > kFsacMaxOpenName ||
        AFile.Size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        Fail("File Download is Failed - FileName isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    if (ABlockSize < 1 || ABlockSize > kFsacMaxRead) {
        Fail("File Download is Failed - Block size isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    const auto total = static_cast<std::int32_t>(AFile.Size);
    TransferMark mark(FTransferring);
    FLastTransfer = {};

    if (!FileOpen(AFile.FileName, AFile.Attributes & kReadModeBits)) {
        DoDebug("File Download is Failed - file isn`t opened", dtError);
        return false;
    }

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int32_t>(ABlockSize, 2)), 0);
    FLastTransfer = {true, 0};
    std::int32_t done = 0;
    bool failed = !FileSeek(0);
    std::uint32_t position = 0;
    TP2KStatus failure = FLastStatus;
    std::optional<std::uint8_t> reason = FLastReason;
    while (!failed && done < total) {
        const std::int32_t want = std::min(ABlockSize, total - done);
        const TP2KReadPlan plan = PlanRead(static_cast<std::uint32_t>(done), want, AFile.Size);
        if (plan.Start != position) {
            if (!FileSeek(static_cast<std::int32_t>(plan.Start))) {
                failure = FLastStatus;
                reason = FLastReason;
                failed = true;
                break;
            }
            position = plan.Start;
        }
        const std::int32_t got = FileRead(plan.Ask, buffer);
        if (got < plan.Skip + want) {
            // A refused read, or a file shorter than its listing said.
            if (got >= 0) Fail("File Download is Failed - file is shorter than listed", TP2KStatus::Transport);
            failure = FLastStatus;
            reason = FLastReason;
            failed = true;
            break;
        }
        position += static_cast<std::uint32_t>(got);
        const auto fresh = std::span<const std::uint8_t>(buffer).subspan(static_cast<std::size_t>(plan.Skip),
                                                                         static_cast<std::size_t>(want));
        try {
            AStream->Write(fresh);
        } catch (...) {
            Fail("File Download is Failed - local file isn`t written", TP2KStatus::LocalFile);
            failure = FLastStatus;
            failed = true;
            break;
        }
        done += want;
        bool goOn = true;
        if (ACallback) {
            try {
                goOn = ACallback(done, total);
            } catch (...) {
            }
        }
        FLastTransfer.Done = done;
        if (!goOn) {
            if (done < total) failure = TP2KStatus::Cancelled;
            break;
        }
    }

    // The phone's one open file is given back on every path.
    if (!FileClose()) DoDebug("File Download is Failed - file isn`t close", dtError, true);
    if (!failed && done == total) {
        // Every byte arrived: the data stand even when the close was not confirmed.
        FLastStatus = TP2KStatus::Ok;
        FLastReason.reset();
        DoDebug("File Download", dtInfo);
        return true;
    }
    FLastStatus = failure == TP2KStatus::Ok ? TP2KStatus::Transport : failure;
    FLastReason = reason;
    DoDebug("File Download is Failed", dtError);
    return false;
}

bool TMotoP2KModemItem::DownloadFile(const TP2KFile& AFile, const std::string& ALocalFileName, std::int32_t ABlockSize,
                                     const TP2KProgressCallback& ACallback, bool AReplace) {
    if (!IsOpen()) {
        Fail("File Download is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    if (!FFiles) {
        Fail("File Download is Failed - no local file service", TP2KStatus::LocalFile);
        return false;
    }
    std::unique_ptr<IPendingFile> target;
    try {
        target = FFiles->CreateDestination(ALocalFileName, AReplace, /*throughLinks=*/true);
    } catch (const std::exception& e) {
        Fail(std::string("File Download is Failed - local file isn`t created: ") + e.what(), TP2KStatus::LocalFile);
        return false;
    }
    if (!target) {
        Fail("File Download is Failed - local file isn`t created", TP2KStatus::LocalFile);
        return false;
    }
    // The temporary file takes the bytes; only a complete download is put in
    // place, and an unfinished one goes away with `target`.
    if (!DownloadStream(target.get(), AFile, ABlockSize, ACallback)) return false;
    try {
        target->Commit();
    } catch (const std::exception& e) {
        Fail(std::string("File Download is Failed - local file isn`t saved: ") + e.what(), TP2KStatus::LocalFile);
        return false;
    }
    return true;
}

}  // namespace korvane
