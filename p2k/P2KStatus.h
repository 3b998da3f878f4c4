#pragma once
// Why a phone operation failed, as a code the fronts can decide on. The debug
// texts stay for people; no caller reads them to decide.
#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

enum class TP2KStatus : std::uint8_t {
    Ok,
    NotFound,      // no file, folder or volume of that name
    Refused,       // the phone answered and said no (see the refusal reason)
    Gone,          // the phone left the bus
    Transport,     // no answer, or an answer that does not fit (time-out, broken reply)
    BadRequest,    // the request was not sent: a name or a length the phone cannot take
    Busy,          // another program holds the phone, or another transfer runs
    AccessDenied,  // the system does not let this user open the phone
    NotOpen,       // the phone handle is closed
    LocalFile,     // the local side of a transfer failed (read or write of a host file)
    Cancelled,     // the caller's progress callback stopped the transfer
    // Refusals whose cause is known on the host side: the fronts that answer
    // through errno values (the served files, korvane-mount) tell them apart.
    Exists,    // a file or folder of that name is there already
    NoSpace,   // the volume has no room for it
    NotEmpty,  // the folder still holds files or folders
};

// The reasons a P2K reply's result byte gives for a refusal: its high four
// bits, where 8 (with data) and 6 (without) mean success.
inline constexpr std::uint8_t kP2KResultOkData = 0x8;
inline constexpr std::uint8_t kP2KResultOkNoData = 0x6;

// A short English name of a status, for messages ("refused by the phone").
const char* DescribeStatus(TP2KStatus AStatus);
// What a refusal reason (the high nibble of the result byte) means, in English;
// nullptr for a value no reason is known for.
const char* DescribeRefusalReason(std::uint8_t AReason);
// A status with its reason where the phone gave one: "refused by the phone
// (security level too low)".
std::string DescribeFailure(TP2KStatus AStatus, std::optional<std::uint8_t> AReason);

}  // namespace korvane
