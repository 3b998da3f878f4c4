// The one table from the phone's statuses to errno values and back, and the
// words a user reads: a refusal told through the mount and read back by the
// served-folder client is still a refusal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "files/StatusCodes.h"

namespace korvane::files {
namespace {

TEST(StatusCodes, EveryStatusGoesThroughItsErrnoAndBack) {
    struct Row {
        TP2KStatus Status;
        int Errno;
        TP2KStatus ReadBack;  // while the folder still serves the phone
    };
    const Row rows[] = {
        {TP2KStatus::NotFound, ENOENT, TP2KStatus::NotFound},
        {TP2KStatus::Refused, EPERM, TP2KStatus::Refused},
        {TP2KStatus::Exists, EEXIST, TP2KStatus::Exists},
        {TP2KStatus::NoSpace, ENOSPC, TP2KStatus::NoSpace},
        {TP2KStatus::NotEmpty, ENOTEMPTY, TP2KStatus::NotEmpty},
        // A phone that went and one that stopped answering are both an I/O
        // error; the folder's going tells the first.
        {TP2KStatus::Gone, EIO, TP2KStatus::Transport},
        {TP2KStatus::Transport, EIO, TP2KStatus::Transport},
        {TP2KStatus::BadRequest, EINVAL, TP2KStatus::BadRequest},
        {TP2KStatus::Busy, EBUSY, TP2KStatus::Busy},
        // Behind the served files it is the phone that says no, not its node.
        {TP2KStatus::AccessDenied, EACCES, TP2KStatus::Refused},
        {TP2KStatus::NotOpen, EIO, TP2KStatus::Transport},
        {TP2KStatus::LocalFile, EIO, TP2KStatus::Transport},
        {TP2KStatus::Cancelled, ECANCELED, TP2KStatus::Cancelled},
        // A failure that noted no status is an I/O error too.
        {TP2KStatus::Ok, EIO, TP2KStatus::Transport},
    };
    for (const Row& row : rows) {
        const int error = ErrnoOfFailure(row.Status);
        EXPECT_EQ(error, row.Errno) << DescribeStatus(row.Status);
        EXPECT_EQ(StatusOfErrno(error, true), row.ReadBack) << DescribeStatus(row.Status);
    }
    EXPECT_EQ(StatusOfErrno(0, true), TP2KStatus::Ok);
    EXPECT_EQ(StatusOfErrno(EIO, false), TP2KStatus::Gone);
    // What the served files answer beside the phone's own statuses.
    const std::pair<int, TP2KStatus> others[] = {
        {ENOTDIR, TP2KStatus::NotFound},    {EROFS, TP2KStatus::Refused},           {EISDIR, TP2KStatus::Refused},
        {EFBIG, TP2KStatus::NoSpace},       {ENOTCONN, TP2KStatus::Gone},           {ENODEV, TP2KStatus::Gone},
        {ETIMEDOUT, TP2KStatus::Transport}, {ENAMETOOLONG, TP2KStatus::BadRequest}, {EILSEQ, TP2KStatus::BadRequest},
        {EPIPE, TP2KStatus::Transport},
    };
    for (const auto& [error, status] : others) EXPECT_EQ(StatusOfErrno(error, true), status) << std::strerror(error);
}

TEST(StatusCodes, ARefusalIsToldAsThePhonesWord) {
    EXPECT_EQ(DescribeFailedAction("delete /a/x/del.txt", TP2KStatus::Refused, 0x7),
              "the phone refused to delete /a/x/del.txt (generic failure)");
    // Through the served files the reason does not travel.
    EXPECT_EQ(DescribeFailedAction("delete /a/x/del.txt", TP2KStatus::Refused, std::nullopt),
              "the phone refused to delete /a/x/del.txt");
    EXPECT_EQ(DescribeFailedAction("delete /a/x/del.txt", TP2KStatus::Transport, std::nullopt),
              "cannot delete /a/x/del.txt (the phone did not answer)");
    EXPECT_EQ(DescribeFailedAction("remove the folder /a/x", TP2KStatus::NotEmpty, std::nullopt),
              "cannot remove the folder /a/x (the folder is not empty)");
}

}  // namespace
}  // namespace korvane::files
