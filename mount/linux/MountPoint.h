#pragma once
// Where the mount goes. The default folder is made as per-user runtime
// folders are made: every level a real folder of the user's (no symbolic link
// followed on the way), the first one private. A mount point is checked
// before the mount: a dead mount that a killed run left there is cleared, a
// folder that is not empty is refused (its files would be hidden).
#include <sys/types.h>

#include <string>
#include <vector>

namespace korvane::mount {

// A folder below a base that is trusted as it is (/tmp, $XDG_RUNTIME_DIR).
struct OwnFolder {
    std::string Base;
    std::vector<std::string> Levels;
    std::string Path() const;
};

// $XDG_RUNTIME_DIR/korvane/phone, else /tmp/korvane-<uid>/korvane/phone.
OwnFolder DefaultMountPoint(const char* runtimeDir, uid_t uid);

// Makes (or finds) every level of `folder`: each must be a folder owned by
// uid, reached without following a symbolic link; the first is made or set
// private (0700). False with the problem, naming the level, in error.
bool MakeOwnFolder(const OwnFolder& folder, uid_t uid, std::string& error);

// Unmounts the dead mount at path (a FUSE mount whose program is gone:
// every look at it fails with ENOTCONN) with fusermount3 -u; false, with the
// command to run in error, when that failed.
bool ClearDeadMount(const std::string& path, std::string& error);

// The mount point is an empty folder with nothing mounted on it (a dead
// mount is cleared first); false with the problem in error.
bool CheckMountPoint(const std::string& path, std::string& error);

}  // namespace korvane::mount
