#include "files/StatusCodes.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <iterator>

namespace korvane::files {

namespace {

// One row a status: the errno a front answers with, and the errno values read
// back as that status. Gone and Transport both answer EIO (the error programs
// expect of a device that failed them); AccessDenied answers EACCES, which is
// read back as a refusal, since through the served files it is the phone, not
// its device node, that said no; a phone handle that is not open is to a
// program a device that failed it, and LocalFile is the host's own side:
// both EIO.
struct StatusRow {
    TP2KStatus Status;
    int Answer;
    std::initializer_list<int> ReadBack;
};

constexpr StatusRow kRows[] = {
    {TP2KStatus::NotFound, ENOENT, {ENOENT, ENOTDIR}},
    {TP2KStatus::Refused, EPERM, {EPERM, EACCES, EROFS, EISDIR}},
    {TP2KStatus::Exists, EEXIST, {EEXIST}},
    {TP2KStatus::NoSpace, ENOSPC, {ENOSPC, EFBIG}},
    {TP2KStatus::NotEmpty, ENOTEMPTY, {ENOTEMPTY}},
    {TP2KStatus::Gone, EIO, {ENODEV, ENXIO, ENOTCONN}},
    {TP2KStatus::Transport, EIO, {EIO, ETIMEDOUT}},
    {TP2KStatus::BadRequest, EINVAL, {EINVAL, ENAMETOOLONG, EILSEQ}},
    {TP2KStatus::Busy, EBUSY, {EBUSY}},
    {TP2KStatus::AccessDenied, EACCES, {}},
    {TP2KStatus::NotOpen, EIO, {EBADF}},
    {TP2KStatus::LocalFile, EIO, {}},
    {TP2KStatus::Cancelled, ECANCELED, {ECANCELED}},
};

}  // namespace

int ErrnoOfFailure(TP2KStatus status) {
    const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [status](const StatusRow& each) { return each.Status == status; });
    return row == std::end(kRows) ? EIO : row->Answer;
}

TP2KStatus StatusOfErrno(int error, bool stillServed) {
    if (error == 0) return TP2KStatus::Ok;
    // The served files fail every request once the phone went, and are taken
    // away soon after.
    if (error == EIO && !stillServed) return TP2KStatus::Gone;
    for (const StatusRow& row : kRows)
        if (std::find(row.ReadBack.begin(), row.ReadBack.end(), error) != row.ReadBack.end()) return row.Status;
    return TP2KStatus::Transport;
}

std::string DescribeFailedAction(const std::string& doing, TP2KStatus status, std::optional<std::uint8_t> reason) {
    if (status == TP2KStatus::Refused) {
        std::string text = "the phone refused to " + doing;
        if (reason)
            if (const char* why = DescribeRefusalReason(*reason)) text += std::string(" (") + why + ")";
        return text;
    }
    return "cannot " + doing + " (" + DescribeFailure(status, std::nullopt) + ")";
}

}  // namespace korvane::files
