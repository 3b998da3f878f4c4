#pragma once
// The P2K command exchange: the command ids the phone access sends, the sizes
// of the transport's buffers and the limits and waits that follow from them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The command id that carries every FSAC request.
inline constexpr std::uint16_t kP2KCommandFsac = 0x004A;
// The command that reads one record of a phone setting.
inline constexpr std::uint16_t kP2KCommandReadSetting = 0x0020;
// The phone's own commands: restart (it leaves the bus and comes back), the
// version text of a part (BE16 type, 0xFFFF the firmware) and ping.
inline constexpr std::uint16_t kP2KCommandRestart = 0x0022;
inline constexpr std::uint16_t kP2KCommandVersion = 0x0039;
inline constexpr std::uint16_t kP2KVersionFirmware = 0xFFFF;
inline constexpr std::uint16_t kP2KCommandPing = 0x0FFF;
// Commands that destroy the user's data or leave the phone in a mode only a
// flasher leaves: master clear, flash mode, and the FSAC operations that clear
// files by class and format a volume. The transport never sends them.
inline constexpr std::uint16_t kP2KCommandMasterClear = 0x0012;
inline constexpr std::uint16_t kP2KCommandFlashMode = 0x000D;
inline constexpr std::uint16_t kFsacOpClearByClass = 0x0006;
inline constexpr std::uint16_t kFsacOpFormat = 0x0010;
// P2K05 framing (3G phones, bulk pipes on the command interface). A request:
// BE16 packet id (12 bits), BE16 command, six zero bytes, BE16 data length,
// the data. A reply: 12 header bytes, byte 0 0x80 or 0x82, bytes 10-11 the
// BE16 data length, then the data; bytes 1-9 are not known and not read.
inline constexpr std::size_t kP2K05HeaderSize = 12;
inline constexpr std::size_t kP2K05ReplyBufferSize = 4096;
inline constexpr std::size_t kP2K05MaxData = 4083;
// The result byte every P2K05 reply is taken to carry: an answer with data.
inline constexpr std::uint8_t kP2K05ResultOfEveryReply = 0x80;
struct P2K05Reply {
    std::uint8_t Result = 0;
    std::vector<std::uint8_t> Data;
};
std::vector<std::uint8_t> P2K05Request(std::uint16_t APacketId, std::uint16_t ACommand,
                                       std::span<const std::uint8_t> AData);
// The reply in one bulk IN transfer; nothing when it is no P2K05 reply (too
// short, an unknown first byte, a length past what arrived).
std::optional<P2K05Reply> ParseP2K05Reply(std::span<const std::uint8_t> AReply);

// True for a command (with its request data) that must never leave the host.
bool IsForbiddenCommand(std::uint16_t ACommand, std::span<const std::uint8_t> ARequest);
// The version text in a reply to command 0x0039: the longest printable run
// after the header bytes, without blanks around it.
std::string FirmwareVersionText(std::span<const std::uint8_t> AReply);

// The vendor request that sends a phone from P2K back to modem (AT) mode: a
// control transfer 0x40/0x01, wValue 0, wIndex 1, no data.
inline constexpr std::uint8_t kP2KModemModeRequestType = 0x40;
inline constexpr std::uint8_t kP2KModemModeRequest = 0x01;
inline constexpr std::uint16_t kP2KModemModeIndex = 1;

// Sizes of the transport's buffers and the limits that follow from them.
inline constexpr std::size_t kP2KRequestBufferSize = 4112;
inline constexpr std::size_t kP2KSetupBufferSize = 12;
inline constexpr std::size_t kP2KReplyBufferSize = 4101;
inline constexpr std::size_t kP2KMaxRequestData = kP2KRequestBufferSize - 24;  // 4088
inline constexpr std::size_t kP2KReplyDataOffset = 18;
inline constexpr std::size_t kP2KMaxReplyData = kP2KReplyBufferSize - kP2KReplyDataOffset;  // 4083
// The transfer wait of the driver's I/O control and the status poll deadline.
inline constexpr std::uint32_t kP2KTransferTimeoutMs = 5000;
inline constexpr std::uint32_t kP2KPollDeadlineMs = 2000;

}  // namespace korvane
