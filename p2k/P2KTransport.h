#pragma once
// The P2K command exchange: the command ids the phone access sends, the sizes
// of the transport's buffers and the limits and waits that follow from them.
#include <cstddef>
#include <cstdint>

namespace korvane {

// The command id that carries every FSAC request.
inline constexpr std::uint16_t kP2KCommandFsac = 0x004A;
// The command that reads one record of a phone setting.
inline constexpr std::uint16_t kP2KCommandReadSetting = 0x0020;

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
