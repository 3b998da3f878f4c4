#pragma once
// FSAC reading: where a seek counts from and the largest read the phone takes.
#include <cstdint>

namespace korvane {

enum TP2KSeekOrigin : std::uint8_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// One read request delivers at most this many bytes.
inline constexpr std::int32_t kFsacMaxRead = 1024;

}  // namespace korvane
