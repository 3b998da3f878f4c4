#pragma once
// The phone's files served by the desktop program while it mirrors the
// phone: korvane-mount's file system, at korvane-mount's default place and
// under its rules, answered on the program's own event loop. The loop
// watches the session's descriptor; each readiness takes one request in, and
// requests are answered one at a time, each in a use of the phone's lease,
// never while another front (the mirror's upload) uses the phone nor while
// another request runs (the phone item lets the loop turn while it waits for
// the phone, so a request can arrive in the middle of one).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ServedFiles.h"
#include "files/UploadRecord.h"
#include "mount/PhoneFileSystem.h"
#include "mount/linux/FuseBinding.h"
#include "mount/linux/MountPoint.h"
#include "mount/linux/PhoneMount.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/linux/PosixFileSystem.h"

namespace korvane::mount {

// What the served files need of the program's event loop.
struct HostLoop {
    std::function<void(int fd, std::function<void()> onReadable)> Watch;
    std::function<void(int fd)> Unwatch;
    // Runs the function from the loop, soon, outside the current handler.
    std::function<void(std::function<void()>)> Later;
};

class FuseServedFiles : public IServedFiles {
public:
    // tell hears, once, why no files are served (UTF-8, without the program's
    // name); the phone item's debug hook hears it too.
    FuseServedFiles(IClock& clock, HostLoop loop, std::function<void(const std::string&)> tell);
    ~FuseServedFiles() override;
    FuseServedFiles(const FuseServedFiles&) = delete;
    FuseServedFiles& operator=(const FuseServedFiles&) = delete;

    // The loop's hooks, given once the loop is there (before Start).
    void SetLoop(HostLoop loop) { FLoop = std::move(loop); }
    // The default place, as korvane-mount puts it.
    static std::string DefaultPlace();
    // A mount a killed run left at the default place is taken away.
    void ClearStale();

    bool Start(std::shared_ptr<files::IPhoneFiles> phone, const std::string& model, const std::string& device,
               files::UploadRecord* record = nullptr) override;
    void Stop() override;
    std::string VolumeFolder(const std::string& volume) const override;

    bool Serving() const override { return FMount != nullptr && !FStopPending; }
    // The place served at (empty when nothing is served).
    const std::string& Place() const { return FPlace; }

private:
    // Why files cannot be served here (empty: they can).
    static std::string WhyNotServed();
    void Readable();
    // Answers the oldest waiting request when nothing else uses the phone;
    // the rest follow, one per turn of the loop.
    void AnswerWaiting();
    // The phone is in another front's use: the requests are answered once it is free.
    void WaitForPhone();
    void TryStop();
    void FinishStop();
    // Says why no files are served, once: to the program (tell) and, where
    // the phone is at hand, among its debug events.
    void Tell(const std::string& text, const files::IPhoneFiles* phone = nullptr);
    // The times and modes programs set through the served files are kept in
    // the phone's record on the host, as korvane-mount keeps them: the one
    // the mirror keeps open where it shares it, else one of their own.
    void KeepTimes(files::UploadRecord* shared);

    IClock& FClock;
    HostLoop FLoop;
    std::function<void(const std::string&)> FTell;
    bool FTold = false;

    std::shared_ptr<files::IPhoneFiles> FPhone;
    PosixFileSystem FHostFiles{nullptr};
    std::unique_ptr<files::UploadRecord> FRecord;
    // The mounted file system; FFiles and FMount are its parts while it stands.
    std::unique_ptr<PhoneMount> FAssembly;
    PhoneFileSystem* FFiles = nullptr;
    FuseMount* FMount = nullptr;
    std::string FPlace;
    std::string FModel;
    std::string FDevice;
    std::string FFirmware;
    int FFd = -1;

    // Re-entrance: the readiness handler (nested when the loop turns inside
    // it), a request being answered, a wait for the phone's lease, a stop
    // asked for while one of those ran.
    int FInHandler = 0;
    bool FAnswering = false;
    bool FWaitingForPhone = false;
    bool FStopPending = false;
    bool FAnswerPosted = false;
};

// The file name of the record the served files keep for a phone. It is their
// own, beside the phone's record that the mirror's uploads and korvane-mount
// keep: the mirror holds that one open the whole time the phone is served,
// and two keepers of one file would each write over what the other noted.
// What the served files note there never deletes anything on the phone.
std::string ServedRecordName(const std::string& model, const std::vector<std::string>& volumes);

}  // namespace korvane::mount
