#include "mount/linux/FuseServedFiles.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "files/ItemFiles.h"
#include "platform/Cp1251.h"
#include "platform/linux/HostPaths.h"

namespace korvane::mount {

namespace {

// How many requests a stop answers at most before it unmounts.
constexpr int kDrainRounds = 64;
// How long a stop waits for a reader's next request.
constexpr int kDrainWaitMs = 50;

// The phone item behind the phone's files, where they are an item's.
TMotoP2KModemItem* ItemOf(const files::IPhoneFiles* phone) {
    const auto* files = dynamic_cast<const files::ItemFiles*>(phone);
    return files ? files->Phone().get() : nullptr;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

FuseServedFiles::FuseServedFiles(IClock& clock, HostLoop loop, std::function<void(const std::string&)> tell)
    : FClock(clock), FLoop(std::move(loop)), FTell(std::move(tell)) {}

FuseServedFiles::~FuseServedFiles() {
    FinishStop();
}

std::string FuseServedFiles::DefaultPlace() {
    return DefaultMountPoint(std::getenv("XDG_RUNTIME_DIR"), ::getuid()).Path();
}

std::string FuseServedFiles::WhyNotServed() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not there or not usable";
    // A user's mount is made and taken away through it.
    if (!OnPath("fusermount3")) return "fusermount3 is not installed";
    return {};
}

void FuseServedFiles::Tell(const std::string& text, const files::IPhoneFiles* phone) {
    if (FTold) return;
    FTold = true;
    if (FTell) FTell(text);
    // Told among the program's debug events too, beside its other words about the phone.
    if (TMotoP2KModemItem* item = ItemOf(phone)) item->DoDebug(Utf8ToCp1251(text), dtError);
}

void FuseServedFiles::ClearStale() {
    if (!WhyNotServed().empty()) return;
    // Only a dead mount (its program gone) answers ENOTCONN.
    struct stat st {};
    const std::string place = DefaultPlace();
    if (::stat(place.c_str(), &st) == 0 || errno != ENOTCONN) return;
    std::string error;
    if (!ClearDeadMount(place, error)) Tell(error);
}

bool FuseServedFiles::Start(std::shared_ptr<files::IPhoneFiles> phone, const std::string& model,
                            const std::string& device, files::UploadRecord* record) {
    if (FStopPending) {
        if (FInHandler > 0 || FAnswering) return false;
        FinishStop();
    }
    if (FMount) return true;
    if (!phone) return false;
    if (const std::string why = WhyNotServed(); !why.empty()) {
        Tell("the phone's files are not served (" + why + "); the mirror works as before", phone.get());
        return false;
    }
    const OwnFolder folder = DefaultMountPoint(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
    std::string error;
    if (!MakeOwnFolder(folder, ::getuid(), error) || !CheckMountPoint(folder.Path(), error)) {
        Tell("the phone's files are not served: " + error, phone.get());
        return false;
    }
    FPhone = std::move(phone);
    FWaitingForPhone = false;
    FModel = model;
    FDevice = device;
    // Asked once, while the phone is free: the tools read it from the root.
    FFirmware.clear();
    if (TMotoP2KModemItem* item = ItemOf(FPhone.get())) FFirmware = item->GetFirmwareVersion();
    FAssembly = std::make_unique<PhoneMount>(*FPhone, FClock);
    FFiles = &FAssembly->Files();
    // Every file that did not reach the phone is told with where its bytes
    // are: among the debug events, on the error stream and to the program.
    FFiles->OnNotSent = [this](const std::string& phonePath, const KeptFile& kept) {
        // The kept path is made of the phone name's own characters.
        const std::string at = Cp1251ToTerminal(Utf8ToCp1251(kept.Where));
        const std::string where = kept.Problem.empty() ? "its content is kept in " + at
                                                       : "its content could not be kept in " + at + ": " + kept.Problem;
        const std::string text = Cp1251ToTerminal(phonePath) + " did not reach the phone; " + where;
        if (FTell) FTell(text);
        if (TMotoP2KModemItem* item = ItemOf(FPhone.get())) item->DoDebug(Utf8ToCp1251(text), dtError);
        if (OnNotSent) OnNotSent(phonePath, kept.Where, kept.Problem.empty());
    };
    FFiles->OnSent = [this](const std::string& phonePath, std::uint32_t size) {
        if (OnSent) OnSent(phonePath, size);
    };
    FFiles->OnDeleted = [this](const std::string& phonePath) {
        if (OnDeleted) OnDeleted(phonePath);
    };
    FFiles->OnFolderMade = [this](const std::string& phoneFolder) {
        if (OnFolderMade) OnFolderMade(phoneFolder);
    };
    FFiles->OnFolderRemoved = [this](const std::string& phoneFolder) {
        if (OnFolderRemoved) OnFolderRemoved(phoneFolder);
    };
    FFiles->OnRenamed = [this](const std::string& from, const std::string& to, std::uint32_t size) {
        if (OnRenamed) OnRenamed(from, to, size);
    };
    KeepTimes(record);
    PhoneMountOptions options;
    options.Loop = MountLoop::Host;
    options.Model = [this] { return FModel; };
    options.Device = [this] { return FDevice; };
    options.Firmware = [this] { return FFirmware; };
    if (!FAssembly->Mount(folder.Path(), options, error)) {
        Tell("the phone's files are not served: " + error, FPhone.get());
        FFiles = nullptr;
        FAssembly.reset();
        FRecord.reset();
        FPhone.reset();
        return false;
    }
    FMount = FAssembly->Session();
    FPlace = folder.Path();
    FFd = FMount->Fd();
    FLoop.Watch(FFd, [this] { Readable(); });
    // Whoever waited for the phone goes from the loop, not from inside the
    // use that freed it.
    if (FLoop.Later) FPhone->Lease().SetLater(FLoop.Later);
    return true;
}

void FuseServedFiles::KeepTimes(files::UploadRecord* shared) {
    FRecord.reset();
    if (shared) {
        FFiles->Record = shared;
        return;
    }
    std::vector<std::string> volumes;
    if (FFiles->Tree().Volumes(volumes) != 0) return;
    FRecord = std::make_unique<files::UploadRecord>(
        FHostFiles, HostToSystemPath(UserStateFolder() + "/" + ServedRecordName(FModel, volumes)));
    FRecord->Load();
    FFiles->Record = FRecord.get();
}

std::string FuseServedFiles::VolumeFolder(const std::string& volume) const {
    if (volume.size() < 2 || volume[0] != '/') return {};
    return HostToSystemPath((FPlace.empty() ? DefaultPlace() : FPlace) + "/" + Cp1251ToUtf8(volume.substr(1)));
}

void FuseServedFiles::Readable() {
    if (!FMount) return;
    ++FInHandler;
    const bool open = FMount->Receive();
    if (!open) {
        // Taken away from outside (fusermount3 -u): there is nothing to serve.
        FStopPending = true;
    } else if (!FAnswerPosted) {
        // One request a turn: when answers are already put off to the
        // loop, this one waits its turn behind them.
        AnswerWaiting();
    }
    --FInHandler;
    if (FStopPending && FInHandler == 0) FLoop.Later([this] { TryStop(); });
}

void FuseServedFiles::AnswerWaiting() {
    if (!FMount || FAnswering || FMount->Waiting() == 0) return;
    {
        // The mirror uses the phone: the requests wait for it, in order.
        std::optional<files::PhoneLease::Use> use = FFiles->ForRequest();
        if (!use) {
            WaitForPhone();
            return;
        }
        FAnswering = true;
        FMount->AnswerNext();
        FAnswering = false;
    }
    if (FStopPending) {
        if (FInHandler == 0) FLoop.Later([this] { TryStop(); });
        return;
    }
    // The next request waits for the loop's next turn; the mirror's work that
    // waited for this one may go now.
    if (FMount->Waiting() > 0 && !FAnswerPosted) {
        FAnswerPosted = true;
        FLoop.Later([this] {
            FAnswerPosted = false;
            AnswerWaiting();
        });
    }
}

void FuseServedFiles::WaitForPhone() {
    if (FWaitingForPhone || !FPhone) return;
    FWaitingForPhone = true;
    FPhone->Lease().WhenFree([this] {
        FWaitingForPhone = false;
        AnswerWaiting();
    });
}

void FuseServedFiles::Stop() {
    if (!FMount) return;
    // A request under way (the phone's wait lets the loop run the unplug's
    // handler) ends first; the handler that answers it must not lose its
    // descriptor's watch in the middle.
    if (FInHandler > 0 || FAnswering) {
        FStopPending = true;
        return;
    }
    FinishStop();
}

void FuseServedFiles::TryStop() {
    if (!FStopPending || FInHandler > 0 || FAnswering) return;
    FinishStop();
}

void FuseServedFiles::FinishStop() {
    FStopPending = false;
    if (FMount) {
        // Requests already sent, and those a reader sends right after, are
        // answered first: a read the unplug cut fails with EIO, not with a
        // vanished mount. Without the phone they end at once.
        for (int round = 0; round < kDrainRounds && !FMount->Ended(); ++round) {
            while (FMount->AnswerNext()) {
            }
            pollfd ready{FFd, POLLIN, 0};
            if (FFd < 0 || ::poll(&ready, 1, kDrainWaitMs) <= 0 || !(ready.revents & POLLIN) || !FMount->Receive())
                break;
        }
        if (FFd >= 0 && FLoop.Unwatch) FLoop.Unwatch(FFd);
        FFd = -1;
        FMount = nullptr;
        FAssembly->Unmount();
    }
    // The phone is left with no file of the served reads open.
    if (FFiles && FPhone && FPhone->Ready()) FFiles->Reader().Release();
    FFiles = nullptr;
    FAssembly.reset();
    FRecord.reset();
    FPhone.reset();
    FPlace.clear();
}

std::string ServedRecordName(const std::string& model, const std::vector<std::string>& volumes) {
    return "served-" + files::RecordFileName(model, volumes);
}

}  // namespace korvane::mount
