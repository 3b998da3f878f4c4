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

std::int32_t TMotoP2KModemItem::FileRead(std::int32_t ALength, std::span<std::uint8_t> ABuffer) {
    if (!IsOpen()) {
        DoDebug("File Read is Failed - Phone isn`t open", dtError);
        return -1;
    }
    if (ALength < 1 || ALength > kFsacMaxRead || static_cast<std::size_t>(ALength) > ABuffer.size()) {
        DoDebug("File Read is Failed - Length isn`t normal", dtError);
        return -1;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpRead);
    request.resize(8);
    be::Put32(request, 4, static_cast<std::uint32_t>(ALength));

    // The data lands straight in the caller's buffer; a longer reply is cut to
    // the length asked for.
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, ABuffer.first(static_cast<std::size_t>(ALength)), length)) {
        DoDebug("File Read is Failed - Read Command is Error", dtError);
        return -1;
    }
    if (ALength > 1 && length == 1 && ABuffer[0] == kFsacRefusal) {
        DoDebug("File Read is Failed - Phone refused to read", dtError);
        return -1;
    }
    DoDebug("File Read", dtInfo);
    return length;
}

bool TMotoP2KModemItem::FileSeek(std::int32_t AOffset, TP2KSeekOrigin AOrigin) {
    if (!IsOpen()) {
        DoDebug("File Seek is Failed - Phone isn`t open", dtError);
        return false;
    }
    if (AOrigin > soFromEnd) {
        DoDebug("File Seek is Failed - Origin isn`t normal", dtError);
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
        DoDebug("File Seek is Failed - Read Command is Error", dtError);
        return false;
    }
    if (length != 0) {
        DoDebug("File Seek is Failed - Phone refused to seek", dtError);
        return false;
    }
    DoDebug("File Seek", dtInfo);
    return true;
}

bool TMotoP2KModemItem::DownloadStream(IOutputStream* AStream, const TP2KFile& AFile, std::int32_t ABlockSize,
                                       const TP2KProgressCallback& ACallback) {
    if (!IsOpen()) {
        DoDebug("File Download is Failed - Phone isn`t open", dtError);
        return false;
    }
    // The progress callback lets messages run, and one of them may ask for
    // another transfer on this phone: its requests would land in the open file.
    if (FTransferring) {
        DoDebug("File Download is Failed - another transfer is running", dtError);
        return false;
    }
    if (!AStream || AFile.FileName.empty() || AFile.FileName.size() > kFsacMaxOpenName ||
        AFile.Size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        DoDebug("File Download is Failed - FileName isn`t normal", dtError);
        return false;
    }
    if (ABlockSize < 1 || ABlockSize > kFsacMaxRead) {
        DoDebug("File Download is Failed - Block size isn`t normal", dtError);
        return false;
    }
    const auto total = static_cast<std::int32_t>(AFile.Size);
    TransferMark mark(FTransferring);

    if (!FileOpen(AFile.FileName, AFile.Attributes & kReadModeBits)) {
        DoDebug("File Download is Failed - file isn`t opened", dtError);
        return false;
    }

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int32_t>(ABlockSize, 2)), 0);
    std::int32_t done = 0;
    bool failed = !FileSeek(0);
    while (!failed && done < total) {
        const std::int32_t want = std::min(ABlockSize, total - done);
        // A refusal is the single byte 01, which a read of one byte cannot
        // tell from data. A last byte alone is therefore read as the last two.
        const bool lastByteAlone = want == 1 && done > 0 && ABlockSize > 1;
        if (lastByteAlone && !FileSeek(done - 1)) {
            failed = true;
            break;
        }
        const std::int32_t asked = lastByteAlone ? 2 : want;
        const std::int32_t got = FileRead(asked, buffer);
        if (got != asked) {
            // A refused read, or a file shorter than its listing said.
            if (got >= 0) DoDebug("File Download is Failed - file is shorter than listed", dtError);
            failed = true;
            break;
        }
        const auto fresh =
            std::span<const std::uint8_t>(buffer).subspan(lastByteAlone ? 1 : 0, static_cast<std::size_t>(want));
        try {
            AStream->Write(fresh);
        } catch (...) {
            DoDebug("File Download is Failed - local file isn`t written", dtError);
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
        if (!goOn) break;
    }

    // The phone's one open file is given back on every path.
    if (!FileClose()) DoDebug("File Download is Failed - file isn`t close", dtError, true);
    if (!failed && done == total) {
        DoDebug("File Download", dtInfo);
        return true;
    }
    DoDebug("File Download is Failed", dtError);
    return false;
}

bool TMotoP2KModemItem::DownloadFile(const TP2KFile& AFile, const std::string& ALocalFileName, std::int32_t ABlockSize,
                                     const TP2KProgressCallback& ACallback, bool AReplace) {
    if (!IsOpen()) {
        DoDebug("File Download is Failed - Phone isn`t open", dtError);
        return false;
    }
    if (!FFiles) {
        DoDebug("File Download is Failed - no local file service", dtError);
        return false;
    }
    std::unique_ptr<IPendingFile> target;
    try {
        target = FFiles->CreatePendingFile(ALocalFileName, AReplace);
    } catch (const std::exception& e) {
        DoDebug(std::string("File Download is Failed - local file isn`t created: ") + e.what(), dtError);
        return false;
    }
    if (!target) {
        DoDebug("File Download is Failed - local file isn`t created", dtError);
        return false;
    }
    // The temporary file takes the bytes; only a complete download is put in
    // place, and an unfinished one goes away with `target`.
    if (!DownloadStream(target.get(), AFile, ABlockSize, ACallback)) return false;
    try {
        target->Commit();
    } catch (const std::exception& e) {
        DoDebug(std::string("File Download is Failed - local file isn`t saved: ") + e.what(), dtError);
        return false;
    }
    return true;
}

}  // namespace korvane
