#pragma once
// What a start from the desktop's menu needs on Linux: a working folder of
// the program's own under the user's data folder, and one running program
// per user.
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/UniqueFd.h"

namespace korvane {

// $XDG_DATA_HOME/korvane, or ~/.local/share/korvane without that variable.
std::string DesktopDataFolder();

// Makes the folder and its "drives" subfolder where missing and makes the
// folder the working directory. False with the reason in error otherwise.
bool EnterWorkingFolder(const std::string& folder, std::string& error);

// The per-user lock: an exclusive flock on a file in $XDG_RUNTIME_DIR
// (~/.cache/korvane without it), held for as long as this object lives and
// let go by the kernel when the process ends however it ends.
class InstanceLock {
public:
    // Nothing when another process holds the lock; a lock file that cannot
    // be made at all does not keep the program from running (empty lock).
    static std::optional<InstanceLock> Take(const std::string& lockFile = {});
    static std::string DefaultLockFile();
    bool Held() const { return FFd.Valid(); }

private:
    explicit InstanceLock(UniqueFd fd) : FFd(std::move(fd)) {}
    UniqueFd FFd;
};

// What a second start asks of the running program (open its Phone window),
// through a named pipe beside the lock that only the lock's holder reads.
class StartRequests {
public:
    // The holder's end: the pipe made anew (a stale one replaced); invalid
    // when it cannot be made, and then a second start shows its box as before.
    static StartRequests Listen(const std::string& pipeFile = {});
    static std::string DefaultPipeFile();
    // A second start's request; false when no running program reads the pipe.
    static bool Send(const std::string& request, const std::string& pipeFile = {});

    StartRequests(StartRequests&&) = default;
    StartRequests& operator=(StartRequests&&) = default;
    ~StartRequests();
    bool Valid() const { return FRead.Valid(); }
    int Fd() const { return FRead.Get(); }
    // The requests that arrived whole since the last call, one a line.
    std::vector<std::string> Take();

private:
    StartRequests() = default;
    UniqueFd FRead;
    UniqueFd FKeepOpen;  // a writer of our own, so the pipe never reads as ended
    std::string FFile;
    std::string FPartial;
};

}  // namespace korvane
