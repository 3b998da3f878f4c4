// FSAC volume list, search and search results.
#include "p2k/FsacListing.h"

#include <algorithm>

#include "p2k/MotoP2KItem.h"
#include "p2k/MotoSysUtils.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"

namespace korvane {

namespace {

constexpr std::uint16_t kOpSearchResults = 0x0008;
constexpr std::uint16_t kOpVolumes = 0x000A;

constexpr std::size_t kVolumeReplySize = 256;
constexpr std::size_t kCountReplySize = 255;
constexpr std::size_t kBatchHeaderSize = 4;
constexpr std::size_t kBatchReplySize = kBatchHeaderSize + kFsacEntriesPerBatch * kFsacEntrySize;  // 808

// Entry layout.
constexpr std::size_t kEntryNameSize = 260;
constexpr std::size_t kEntryFlagA = 260;
constexpr std::size_t kEntryFlagB = 261;
constexpr std::size_t kEntryTypeC = 262;
constexpr std::size_t kEntryTypeD = 263;
constexpr std::size_t kEntrySize = 264;

std::string TrimControlsAndBlanks(std::string AText) {
    const auto keep = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    const auto first = std::find_if(AText.begin(), AText.end(), keep);
    const auto last = std::find_if(AText.rbegin(), AText.rend(), keep).base();
    if (first >= last) return {};
    return std::string(first, last);
}

TP2KFile DecodeEntry(std::span<const std::uint8_t> AEntry) {
    TP2KFile file;
    const auto name = AEntry.first(kEntryNameSize);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    file.FileName = TrimControlsAndBlanks(std::string(name.begin(), end));
    // The phone packs flags and type as two nibble-wide bytes each.
    const auto flags = static_cast<std::uint16_t>(AEntry[kEntryFlagA] * 16 + AEntry[kEntryFlagB]);
    const auto type = static_cast<std::uint16_t>(AEntry[kEntryTypeC] * 16 + AEntry[kEntryTypeD]);
    file.Attributes = DecodeAttributes(flags, type);
    file.Size = be::Get32(AEntry, kEntrySize);
    return file;
}

}  // namespace

TP2KAttributes DecodeAttributes(std::uint16_t AFlags, std::uint16_t AType) {
    TP2KAttributes result = 0;
    const auto has = [AFlags](std::uint16_t bits) { return (AFlags & bits) == bits; };
    if (has(0x01)) result |= 0x0001;
    if (has(0x02)) result |= 0x0002;
    if (has(0x04)) result |= 0x0004;
    if (has(0x08)) result |= 0x0008;
    if (has(0x0A)) result |= 0x0010;
    if (has(0x14)) result |= 0x0020;
    if (has(0x28)) result |= 0x0040;
    if (AType == 2) result |= 0x0100;
    if (AType == 14) result |= 0x0200;
    if (AType == 17) result |= 0x0400;
    if (AType == 12) result |= 0x0800;
    return result;
}

int AddOrUpdateFile(std::vector<TP2KFile>& AList, TP2KFile AFile) {
    for (std::size_t i = 0; i < AList.size(); ++i) {
        if (AnsiCompareTextIgnoreCase(AList[i].FileName, AFile.FileName) == 0) {
            AList[i].Attributes = AFile.Attributes;
            AList[i].Size = AFile.Size;
            return static_cast<int>(i);
        }
    }
    AList.push_back(std::move(AFile));
    return static_cast<int>(AList.size() - 1);
}

const TP2KFile* GetP2KFile(const std::vector<TP2KFile>& AList, int AIndex) {
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= AList.size()) return nullptr;
    return &AList[static_cast<std::size_t>(AIndex)];
}

std::string TMotoP2KModemItem::GetDrives() {
    if (!IsOpen()) {
        Fail("Get Drives is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return {};
    }
    // The volume list is the one request that always addresses the BP.
    const std::uint8_t request[] = {0x00, 0x00, 0x00, kOpVolumes};
    std::vector<std::uint8_t> reply(kVolumeReplySize, 0);
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("Get Drives Failed - Read Command is Error", TP2KStatus::Ok);
        return {};
    }
    DoDebug("Get Drives", dtInfo);

    // Names arrive as 16-bit characters separated by FF FE; their high bytes
    // (and any 00 or FE) drop out and every separator becomes a line break.
    std::string hex;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = reply[i];
        if (b == 0x00 || b == 0xFE) continue;
        if (b == 0xFF && i + 1 < length && reply[i + 1] == 0xFE) {
            hex += ToHex(0x0D, 4);
            hex += ToHex(0x0A, 4);
            continue;
        }
        hex += ToHex(b, 4);
    }
    return HexToText(hex);
}

std::uint16_t TMotoP2KModemItem::GetFileCount(const std::string& APattern) {
    if (!IsOpen()) {
        Fail("Get File Count is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return 0;
    }
    const std::string hex = (FFSACOptions == fsacAP ? "00010007" : "00000007") + TextToHex(APattern) + "0000";
    const std::vector<std::uint8_t> request = HexToBytes(hex);
    std::vector<std::uint8_t> reply(kCountReplySize, 0);
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("Get File Count is Failed - Read Command is Error", TP2KStatus::Ok);
        return 0;
    }
    if (length != 2) {
        Fail("Get File Count is Failed - Recv Data is Error", TP2KStatus::Transport);
        return 0;
    }
    DoDebug("Get File Count Phone", dtInfo);
    return be::Get16(reply, 0);
}

bool TMotoP2KModemItem::GetFileList(std::int32_t ACount, std::vector<TP2KFile>* AList,
                                    const TP2KFileListCallback& ACallback) {
    if (!IsOpen()) {
        Fail("Get File List is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    if (ACount <= 0) {
        FLastStatus = TP2KStatus::BadRequest;
        return false;
    }

    std::vector<std::uint8_t> request = FsacRequest(kOpSearchResults);
    request.push_back(kFsacEntriesPerBatch);
    std::vector<std::uint8_t> reply(kBatchReplySize);

    bool failed = false;
    bool goOn = true;
    std::int64_t delivered = 0;
    // The search announced ACount files: once that many have come, the
    // listing is complete and no further request is sent.
    for (std::int32_t requestNo = 0; requestNo < ACount && delivered < ACount; ++requestNo) {
        std::fill(reply.begin(), reply.end(), std::uint8_t{0});
        std::uint16_t length = 0;
        if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
            Fail("Get File List is Failed - Read Command is Error", TP2KStatus::Ok);
            failed = true;
            break;
        }
        // A batch never holds more than the three entries asked for; a larger
        // count would point past the reply buffer.
        const int entries = std::min<int>(reply[1], kFsacEntriesPerBatch);
        for (int i = 0; i < entries; ++i) {
            TP2KFile file = DecodeEntry(
                std::span<const std::uint8_t>(reply).subspan(kBatchHeaderSize + i * kFsacEntrySize, kFsacEntrySize));
            ++delivered;
            if (ACallback) {
                try {
                    goOn = ACallback(file);
                } catch (...) {
                    // The previous answer stays in force.
                }
            }
            if (AList) AddOrUpdateFile(*AList, std::move(file));
        }
        if (!goOn) break;
    }

    if (failed) {
        DoDebug("Get File List is Failed", dtError);
        return false;
    }
    DoDebug("Get File List", dtInfo);
    return true;
}

std::vector<std::string> SplitVolumes(const std::string& ADrives) {
    std::vector<std::string> volumes;
    std::size_t start = 0;
    while (start < ADrives.size()) {
        std::size_t end = ADrives.find("\r\n", start);
        if (end == std::string::npos) end = ADrives.size();
        if (end > start) volumes.push_back(ADrives.substr(start, end - start));
        start = end + 2;
    }
    return volumes;
}

}  // namespace korvane
