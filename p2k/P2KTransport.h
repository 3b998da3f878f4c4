#pragma once
// The P2K command exchange: the command ids the phone access sends, the sizes
// of the transport's buffers and the limits and waits that follow from them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
