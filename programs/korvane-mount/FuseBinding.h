#pragma once
// The phone file system mounted through libfuse3 and served on the calling
// thread, one request at a time.
#include <functional>
#include <memory>
#include <string>

#include "mount/PhoneFileSystem.h"

namespace korvane::mount {

class FuseMount {
public:
    // Mounts `files` at mountPoint; null with `error` set on failure.
    static std::unique_ptr<FuseMount> Start(PhoneFileSystem& files, const std::string& mountPoint, bool verbose,
                                            std::string& error);
    // Unmounts (when still mounted) and releases the session.
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // SIGINT, SIGTERM and SIGHUP end Serve.
    void HandleSignals();
    // Answers requests until the mount is unmounted or a signal ends it;
    // onExtra runs whenever extraFd (-1: none) is readable. 0 on a clean end.
    int Serve(int extraFd, const std::function<void()>& onExtra);

private:
    FuseMount();
    struct State;
    std::unique_ptr<State> FState;
};

}  // namespace korvane::mount
