#pragma once
// FSAC reading: where a seek counts from and the largest read the phone takes.
#include <cstdint>

namespace korvane {

enum TP2KSeekOrigin : std::uint8_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// One read request delivers at most this many bytes.
inline constexpr std::int32_t kFsacMaxRead = 1024;

// How to read Want (1 .. 1024) bytes at Offset of a phone file of Size bytes.
// The phone refuses a read with the single byte 01, which a read of one byte
// cannot tell from data: every read asks for at least two bytes, so a one-byte
// answer 01 is always a refusal. A lone last byte is read together with the
// byte before it (Skip 1). A file of exactly one byte that holds 01 therefore
// cannot be read; that fails rather than passing a refusal off as data.
struct TP2KReadPlan {
    std::uint32_t Start = 0;  // where the phone's read position must be
    std::int32_t Ask = 0;     // the count to ask for
    std::int32_t Skip = 0;    // leading bytes of the answer that are not wanted
};
TP2KReadPlan PlanRead(std::uint32_t AOffset, std::int32_t AWant, std::uint32_t ASize);

}  // namespace korvane
