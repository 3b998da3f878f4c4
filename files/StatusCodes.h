#pragma once
// The phone's statuses as the system's error numbers and as words, one table
// for every front: the mount answers a failed operation with the errno of its
// status, the served-folder client reads the status back from the errno it
// gets, and the tools say the phone's reason. A refusal stays a refusal, a
// missing file a missing file, on every way from the phone to the user.
#include <cstdint>
#include <optional>
#include <string>

#include "p2k/P2KStatus.h"

namespace korvane::files {

// The errno that tells a failure with this status. A failure that noted no
// status (Ok) is an I/O error: nothing better is known of it.
int ErrnoOfFailure(TP2KStatus status);

// The status an errno from the served files stands for; Ok for 0. EIO is the
// errno of both a phone that went and one that stopped answering: stillServed
// (the folder still serves a phone) tells them apart, as the served files are
// taken away soon after the phone left.
TP2KStatus StatusOfErrno(int error, bool stillServed);

// What the user reads when `doing` ("delete /a/x/del.txt") failed with this
// status: "the phone refused to delete /a/x/del.txt (generic failure)", or
// "cannot delete /a/x/del.txt (the phone did not answer)".
std::string DescribeFailedAction(const std::string& doing, TP2KStatus status, std::optional<std::uint8_t> reason);

}  // namespace korvane::files
