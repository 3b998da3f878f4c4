// FSAC file writing: open, write, close, and the uploads built on them.
#include <algorithm>
#include <limits>

#include "p2k/MotoP2KItem.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::uint16_t kOpOpen = 0x0000;
constexpr std::uint16_t kOpWrite = 0x0002;
constexpr std::uint16_t kOpClose = 0x0004;

// The phone's open mode for attribute bits 0..7: each bit maps to the flag
// pattern that the listing decodes back to the same bit; bit 7 asks for all.
std::uint32_t OpenMode(TP2KAttributes AFlags) {
    if (AFlags & 0x0080) return 0xFF;
    static constexpr std::uint8_t kContribution[7] = {0x01, 0x02, 0x04, 0x08, 0x0A, 0x14, 0x28};
    std::uint32_t mode = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (AFlags & (1u << bit)) mode |= kContribution[bit];
    return mode;
}

// Clears the upload mark on every way out of an upload.
class UploadMark {
public:
    explicit UploadMark(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    ~UploadMark() { FFlag = false; }
    UploadMark(const UploadMark&) = delete;
    UploadMark& operator=(const UploadMark&) = delete;

private:
    bool& FFlag;
};

}  // namespace

bool TMotoP2KModemItem::FileOpen(const std::string& AName, TP2KAttributes AFlags) {
    if (!IsOpen()) {
        Fail("File Open is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    if (AName.size() > kFsacMaxOpenName) {
        Fail("File Open is Failed - FileName isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpOpen);
    request.resize(8);
    be::Put32(request, 4, OpenMode(AFlags));
    // The name goes as its 8-bit bytes, without a terminating zero.
    request.insert(request.end(), AName.begin(), AName.end());

    std::uint8_t reply[1] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("File Open is Failed - Read Command is Error", TP2KStatus::Ok);
        return false;
    }
    DoDebug("File Open", dtInfo);
    // The phone refuses an open with data (the byte 01), accepts it with none.
    if (length != 0) NoteRefusal();
    return length == 0;
}

bool TMotoP2KModemItem::FileWrite(std::int32_t ALength, std::span<const std::uint8_t> ABuffer) {
    if (!IsOpen()) {
        Fail("File Write is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    // A length the buffer does not hold is refused too, so nothing is read past it.
    if (ALength < 0 || ALength > kFsacMaxWrite || static_cast<std::size_t>(ALength) > ABuffer.size()) {
        Fail("File Write is Failed - Length isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpWrite);
    request.resize(8);
    be::Put32(request, 4, static_cast<std::uint32_t>(ALength));
    request.insert(request.end(), ABuffer.begin(), ABuffer.begin() + ALength);

    std::uint8_t reply[1] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("File Write is Failed - Read Command is Error", TP2KStatus::Ok);
        return false;
    }
    if (length == 1 && reply[0] == 0x01) {
        NoteRefusal();
        DoDebug("File Write is Failed - Phone refused data", dtError);
        return false;
    }
    DoDebug("File Write", dtInfo);
    return true;
}

bool TMotoP2KModemItem::FileClose() {
    if (!IsOpen()) {
        Fail("File Close is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    const std::vector<std::uint8_t> request = FsacRequest(kOpClose);
    std::uint8_t reply[1] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("File Close is Failed - Read Command is Error", TP2KStatus::Ok);
        return false;
    }
    DoDebug("File Close", dtInfo);
    if (length != 0) NoteRefusal();
    return length == 0;
}

bool TMotoP2KModemItem::UploadStream(IInputStream* AStream, const std::string& APhonePath, std::int32_t ABlockSize,
                                     const TP2KProgressCallback& ACallback) {
    if (!IsOpen()) {
        Fail("File Upload is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    // The progress callback lets messages run, and one of them may ask for
    // another upload on this phone: its requests would land in the open file.
    if (FTransferring) {
        Fail("File Upload is Failed - upload is already running", TP2KStatus::Busy);
        return false;
    }
    const std::int64_t size = AStream ? AStream->Size() : 0;
    // Progress is reported in 32-bit counts, so a larger source is refused as well.
    if (APhonePath.empty() || APhonePath.size() > kFsacMaxUploadPath || size <= 0 ||
        size > std::numeric_limits<std::int32_t>::max()) {
        Fail("File Upload is Failed - FileName isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    const auto total = static_cast<std::int32_t>(size);
    UploadMark mark(FTransferring);
    FLastTransfer = {};

    if (!FileOpen(APhonePath, 0)) {
        DoDebug("File Upload is Failed - file isn`t opened", dtError);
        return false;
    }

    FLastTransfer.Opened = true;

    const std::int32_t blockLength = std::clamp(ABlockSize, std::int32_t{0}, total);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(blockLength), 0);
    std::int32_t done = 0;
    // The first thing that went wrong is the reason; the close that follows
    // may well succeed.
    TP2KStatus failure = TP2KStatus::Ok;
    std::optional<std::uint8_t> reason;
    for (;;) {
        std::size_t got = 0;
        try {
            got = blockLength > 0 ? AStream->Read(buffer) : 0;
        } catch (...) {
            // A source that cannot be read further ends the upload short; the
            // phone's file is still closed below.
            got = 0;
        }
        if (got == 0) {
            if (done < total) failure = TP2KStatus::LocalFile;
            break;
        }
        got = std::min(got, buffer.size());
        // More bytes than the size the upload began with: the source grew
        // while it was sent, and the phone would hold neither its old
        // content nor its new one.
        if (got > static_cast<std::size_t>(total - done)) {
            failure = TP2KStatus::LocalFile;
            break;
        }
        const bool written =
            FileWrite(static_cast<std::int32_t>(got), std::span<const std::uint8_t>(buffer).first(got));
        if (written) done += static_cast<std::int32_t>(got);
        FLastTransfer.Done = done;
        if (!written) {
            failure = FLastStatus;
            reason = FLastReason;
        }
        bool goOn = true;
        if (ACallback) {
            try {
                goOn = ACallback(done, total);
            } catch (...) {
            }
        }
        if (written && !goOn && done < total) failure = TP2KStatus::Cancelled;
        // A refused block leaves a hole in the phone's file: the writes carry
        // no offset, so writing on would shift every later byte. Stop here.
        if (!written || !goOn || done >= total) break;
    }

    // A phone keeps a written file only once it is closed: an unconfirmed
    // close means the file may not be there, so the upload has not succeeded.
    const bool closed = FileClose();
    if (!closed) {
        DoDebug("File Upload is Failed - file isn`t close", dtError, true);
        if (failure == TP2KStatus::Ok) {
            failure = FLastStatus;
            reason = FLastReason;
        }
    }
    if (closed && done == total) {
        DoDebug("File Upload", dtInfo);
        return true;
    }
    FLastStatus = failure == TP2KStatus::Ok ? TP2KStatus::Transport : failure;
    FLastReason = reason;
    DoDebug("File Upload is Failed", dtError);
    return false;
}

bool TMotoP2KModemItem::UploadFile(const std::string& ALocalFileName, const std::string& APhonePath,
                                   std::int32_t ABlockSize, const TP2KProgressCallback& ACallback) {
    if (!FFiles) throw FileError("No file service to open " + ALocalFileName);
    const std::unique_ptr<IInputStream> stream = FFiles->OpenReadUnshared(ALocalFileName);
    return UploadStream(stream.get(), APhonePath, ABlockSize, ACallback);
}

}  // namespace korvane
