#pragma once
// The phone's file system assembled once, for every front that mounts it
// (korvane-mount, the desktop program's served files): the spool files its
// writes gather in, the folder where what did not reach the phone is kept,
// the portable file system over the phone, and its FUSE session with the
// options and the root's attributes, served on the loop the front names.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "files/PhoneFiles.h"
#include "mount/PhoneFileSystem.h"
#include "mount/linux/FileSpoolStore.h"
#include "mount/linux/FuseBinding.h"
#include "mount/linux/UnsentFolder.h"
#include "platform/Clock.h"

namespace korvane::mount {

// The read size the kernel asks at most of a mount served on a host's loop:
// a few of the phone's blocks, so the loop turns between requests often
// enough for the windows to stay alive.
inline constexpr std::size_t kHostLoopMaxRead = 16 * 1024;

// Where the mount's requests are answered.
enum class MountLoop {
    // On the calling thread (FuseMount::Serve), which SIGINT, SIGTERM and
    // SIGHUP end: korvane-mount.
    Own,
    // On a host's event loop, which watches FuseMount::Fd and takes the
    // requests in and answers them in turn: the desktop program.
    Host,
};

struct PhoneMountOptions {
    MountLoop Loop = MountLoop::Own;
    // Every failed operation told on standard error.
    bool Verbose = false;
    // The phone's model, device path and firmware version (model and
    // firmware in Windows-1251), asked at each look at the root.
    std::function<std::string()> Model;
    std::function<std::string()> Device;
    std::function<std::string()> Firmware;
};

class PhoneMount {
public:
    // The file system over `phone`, not mounted yet: a front sets its hooks
    // and record on Files() first.
    PhoneMount(files::IPhoneFiles& phone, IClock& clock);
    PhoneMount(const PhoneMount&) = delete;
    PhoneMount& operator=(const PhoneMount&) = delete;

    PhoneFileSystem& Files() { return FFiles; }
    // Mounts at mountPoint; false with `error` set.
    bool Mount(const std::string& mountPoint, const PhoneMountOptions& options, std::string& error);
    // The session once mounted, else null.
    FuseMount* Session() { return FSession.get(); }
    // Unmounts (requests still waiting are dropped: the kernel fails them);
    // a file still open for writing is kept, not sent.
    void Unmount() {
        if (!FSession) return;
        FSession.reset();
        FFiles.KeepUnfinished();
    }

    // Where the spool files go: TMPDIR, else /var/tmp.
    static std::string SpoolFolder();

private:
    FileSpoolStore FSpools;
    UnsentFolder FUnsent;
    PhoneFileSystem FFiles;
    std::unique_ptr<FuseMount> FSession;
};

// The root's extended attributes the tools read in place of asking the phone:
// user.korvane.model, user.korvane.device, user.korvane.volumes (the
// volumes as the phone names them, "/a /b", separated by blanks) and, where
// the phone gives it, user.korvane.firmware, UTF-8.
RootAttributes PhoneAttributes(PhoneFileSystem& files, std::function<std::string()> model,
                               std::function<std::string()> device, std::function<std::string()> firmware = {});

}  // namespace korvane::mount
