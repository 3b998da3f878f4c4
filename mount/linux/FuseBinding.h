#pragma once
// The phone file system mounted through libfuse3. It is served one request
// at a time, either on the calling thread's own loop (Serve) or on a host's
// event loop that watches Fd() and takes the requests in (Receive) and
// answers them (AnswerNext) when the phone is free for them.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mount/PhoneFileSystem.h"

namespace korvane::mount {

// The extended attributes of the mount's root (name, value), such as
// "user.korvane.model": asked at each look, so they follow the phone.
using RootAttributes = std::function<std::vector<std::pair<std::string, std::string>>()>;

struct FuseOptions {
    // Every failed operation told on standard error.
    bool Verbose = false;
    // The most bytes the kernel asks in one read (0: its own limit). A host
    // loop that turns between requests stays responsive with a small one.
    std::size_t MaxRead = 0;
    RootAttributes Attributes;
};

class FuseMount {
public:
    // Mounts `files` at mountPoint; null with `error` set on failure.
    static std::unique_ptr<FuseMount> Start(PhoneFileSystem& files, const std::string& mountPoint,
                                            const FuseOptions& options, std::string& error);
    static std::unique_ptr<FuseMount> Start(PhoneFileSystem& files, const std::string& mountPoint, bool verbose,
                                            std::string& error) {
        FuseOptions options;
        options.Verbose = verbose;
        return Start(files, mountPoint, options, error);
    }
    // Unmounts (when still mounted) and releases the session; requests still
    // waiting are dropped (the kernel fails them).
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // SIGINT, SIGTERM and SIGHUP end Serve.
    void HandleSignals();
    // Answers requests until the mount is unmounted or a signal ends it;
    // onExtra runs whenever extraFd (-1: none) is readable. 0 on a clean end.
    int Serve(int extraFd, const std::function<void()>& onExtra);

    // ---- On a host's loop ----
    // The descriptor the kernel's requests arrive on.
    int Fd() const;
    // Takes one request from the kernel (call when Fd() is readable) and
    // keeps it to be answered. False once the session ended: the mount was
    // taken away from outside, or the descriptor failed.
    bool Receive();
    // Answers the oldest request kept; false when none waits. Not to be
    // called again while it runs (the phone takes one command at a time).
    bool AnswerNext();
    std::size_t Waiting() const;
    bool Ended() const;

private:
    FuseMount();
    struct State;
    std::unique_ptr<State> FState;
};

}  // namespace korvane::mount
