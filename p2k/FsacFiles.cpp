// FSAC housekeeping: deleting a file, making and removing folders, and the
// free space of a volume.
#include "p2k/MotoP2KItem.h"
#include "p2k/MotoSysUtils.h"
#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr std::uint16_t kOpDelete = 0x0005;
constexpr std::uint16_t kOpFreeSpace = 0x000B;
constexpr std::uint16_t kOpCreateFolder = 0x000E;
constexpr std::uint16_t kOpRemoveFolder = 0x000F;
// The attribute word that folder requests carry: the folder bit.
constexpr std::uint32_t kFolderAttribute = 0x10;
// The phone takes the free-space request padded with zeros to this size.
constexpr std::size_t kFreeSpaceRequestSize = 256;
// Header, two zero bytes and the closing zero character leave room for this
// many characters of the volume name.
constexpr std::size_t kMaxVolumeName = (kFreeSpaceRequestSize - 8) / 2;

}  // namespace

bool TMotoP2KModemItem::FsacNoDataRequest(const std::string& AName, const std::vector<std::uint8_t>& ARequest) {
    std::uint8_t reply[1] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, ARequest, reply, length)) {
        Fail(AName + " is Failed - Read Command is Error", TP2KStatus::Ok);
        return false;
    }
    // The phone answers a refusal with data (the byte 01) and success with none.
    if (length != 0) {
        NoteRefusal();
        DoDebug(AName + " is Failed - Phone refused it", dtError);
        return false;
    }
    DoDebug(AName, dtInfo);
    return true;
}

bool TMotoP2KModemItem::FileDelete(const std::string& AName) {
    if (!IsOpen()) {
        Fail("File Delete is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    if (AName.empty() || AName.size() > kFsacMaxOpenName) {
        Fail("File Delete is Failed - FileName isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpDelete);
    request.insert(request.end(), AName.begin(), AName.end());
    return FsacNoDataRequest("File Delete", request);
}

bool TMotoP2KModemItem::FolderRequest(const std::string& AName, std::uint16_t AOpcode, const std::string& APath) {
    if (!IsOpen()) {
        Fail(AName + " is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return false;
    }
    // A folder path is sent like a file name; a trailing slash would name an
    // empty last level.
    if (APath.empty() || APath.size() > kFsacMaxOpenName || APath.back() == '/') {
        Fail(AName + " is Failed - FolderName isn`t normal", TP2KStatus::BadRequest);
        return false;
    }
    std::vector<std::uint8_t> request = FsacRequest(AOpcode);
    be::Append32(request, kFolderAttribute);
    request.insert(request.end(), APath.begin(), APath.end());
    return FsacNoDataRequest(AName, request);
}

bool TMotoP2KModemItem::CreateFolder(const std::string& AName) {
    return FolderRequest("Create Folder", kOpCreateFolder, AName);
}

bool TMotoP2KModemItem::RemoveFolder(const std::string& AName) {
    return FolderRequest("Remove Folder", kOpRemoveFolder, AName);
}

std::optional<std::uint32_t> TMotoP2KModemItem::GetFreeSpace(const std::string& AVolume) {
    if (!IsOpen()) {
        Fail("Get Free Space is Failed - Phone isn`t open", TP2KStatus::NotOpen);
        return std::nullopt;
    }
    if (AVolume.empty() || AVolume.size() > kMaxVolumeName) {
        Fail("Get Free Space is Failed - Volume isn`t normal", TP2KStatus::BadRequest);
        return std::nullopt;
    }
    std::vector<std::uint8_t> request = FsacRequest(kOpFreeSpace);
    request.insert(request.end(), {0x00, 0x00});
    // The volume name as 16-bit characters, closed by a zero character.
    const std::vector<std::uint8_t> name = HexToBytes(TextToHex(AVolume) + "0000");
    request.insert(request.end(), name.begin(), name.end());
    request.resize(kFreeSpaceRequestSize, 0x00);

    std::uint8_t reply[8] = {};
    std::uint16_t length = 0;
    if (!SendCommand(kP2KCommandFsac, request, reply, length)) {
        Fail("Get Free Space is Failed - Read Command is Error", TP2KStatus::Ok);
        return std::nullopt;
    }
    if (length != 4) {
        Fail("Get Free Space is Failed - Recv Data is Error", TP2KStatus::Transport);
        return std::nullopt;
    }
    DoDebug("Get Free Space", dtInfo);
    return be::Get32(reply, 0);
}

}  // namespace korvane
