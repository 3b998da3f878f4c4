#include "p2k/P2KStatus.h"

namespace korvane {

const char* DescribeStatus(TP2KStatus AStatus) {
    switch (AStatus) {
        case TP2KStatus::Ok:
            return "done";
        case TP2KStatus::NotFound:
            return "not found on the phone";
        case TP2KStatus::Refused:
            return "refused by the phone";
        case TP2KStatus::Gone:
            return "the phone is gone";
        case TP2KStatus::Transport:
            return "the phone did not answer";
        case TP2KStatus::BadRequest:
            return "a name or length the phone cannot take";
        case TP2KStatus::Busy:
            return "another program holds the phone";
        case TP2KStatus::AccessDenied:
            return "no permission to open the phone";
        case TP2KStatus::NotOpen:
            return "the phone is not open";
        case TP2KStatus::LocalFile:
            return "the local file could not be read or written";
        case TP2KStatus::Cancelled:
            return "stopped";
        case TP2KStatus::Exists:
            return "it exists already on the phone";
        case TP2KStatus::NoSpace:
            return "the phone has no room for it";
        case TP2KStatus::NotEmpty:
            return "the folder is not empty";
    }
    return "failed";
}

const char* DescribeRefusalReason(std::uint8_t AReason) {
    switch (AReason) {
        case 0x0:
            return "invalid data length";
        case 0x1:
            return "security level too low";
        case 0x2:
            return "not supported by this protocol";
        case 0x3:
            return "not supported in this mode";
        case 0x4:
            return "invalid opcode";
        case 0x5:
            return "invalid parameter";
        case 0x7:
            return "generic failure";
        case 0xA:
            return "the phone is out of memory";
        case 0xB:
            return "internal task error";
        case 0xC:
            return "task time-out";
        case 0xF:
            return "the phone is powering down";
        default:
            return nullptr;
    }
}

std::string DescribeFailure(TP2KStatus AStatus, std::optional<std::uint8_t> AReason) {
    std::string text = DescribeStatus(AStatus);
    if (AStatus == TP2KStatus::Refused && AReason)
        if (const char* reason = DescribeRefusalReason(*AReason)) text += std::string(" (") + reason + ")";
    return text;
}

}  // namespace korvane
