#pragma once
// The shell's change notifications over inotify. Each registration watches
// its folders (recursively when the entry asks so: folders made later
// anywhere below are watched too) and posts the registered message to its
// window, WParam addressing a pair of item id lists (kept alive by the
// message) and LParam holding one SHCNE_* bit. What is reported when is
// decided by the portable ChangeTracker (see platform/ChangeTracker.h for
// the whole contract): files are reported created (SHCNE_CREATE) or updated
// (SHCNE_UPDATEITEM) only once complete and quiet for the settle time;
// temporary names renamed or deleted before that are never reported;
// renames, deletes and folder changes are reported at once. This file only
// feeds the tracker inotify's events and runs its scans and its timer.
// Only the bits of the registered mask are posted. Paths are given back in
// the form of the registered folder (a real path or a drive-letter path).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ChangeTracker.h"
#include "platform/MessageWindows.h"
#include "platform/ShellNotifications.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/UniqueFd.h"

namespace korvane {

struct ShellPidl;

class InotifyShellNotifications : public IShellNotifications {
public:
    // The settle time: how long a file must stay untouched after its last
    // close before it is reported.
    static constexpr std::uint32_t kDefaultSettleMs = 300;
    InotifyShellNotifications(IMessageWindows& windows, const DriveLetterLookup* drives,
                              std::uint32_t settleMs = kDefaultSettleMs);
    ~InotifyShellNotifications() override;
    InotifyShellNotifications(const InotifyShellNotifications&) = delete;
    InotifyShellNotifications& operator=(const InotifyShellNotifications&) = delete;

    // Fails (error = errno) for a path that cannot be mapped or does not exist.
    PidlResult SHILCreateFromPath(const std::string& ansiPath) override;
    void ILFree(ItemIdList pidl) override;
    // An entry without an item id list (the whole desktop) watches nothing
    // here. Fails with the OS error when a folder cannot be watched.
    std::uint32_t SHChangeNotifyRegister(WindowHandle window, std::uint32_t sources, std::int32_t events,
                                         std::uint32_t msg, const std::vector<SHChangeNotifyEntry>& entries) override;
    bool SHChangeNotifyDeregister(std::uint32_t id) override;
    // False for an unknown item id list. The path may be of any length the
    // kernel takes: a file deep in the mirror is reported like any other, and
    // whether the phone can hold its name is the program's to judge.
    bool SHGetPathFromIDListA(ItemIdList pidl, std::string& path) override;
    std::size_t MaxPathLength() const override;
    std::uint32_t GetLastError() override { return FLastError; }
    std::string SysErrorMessage(std::uint32_t error) override;

    // One descriptor for every registration; call Dispatch when it is readable.
    int Fd() const { return FEpoll.Get(); }
    void Dispatch();
    EventSource Source() {
        return {Fd(), [this] { Dispatch(); }};
    }

    struct Registration;

private:
    void Post(Registration& reg, std::uint32_t event, const std::string& path1, const std::string& path2 = {});
    void ReadEvents(Registration& reg);
    void SettleDue(Registration& reg);

    IMessageWindows& FWindows;
    const DriveLetterLookup* FDrives;
    std::uint32_t FSettleMs;
    UniqueFd FEpoll;
    std::map<const void*, std::unique_ptr<ShellPidl>> FPidls;
    std::map<std::uint32_t, std::unique_ptr<Registration>> FRegistrations;
    std::uint32_t FNextId = 1;
    std::uint32_t FLastError = 0;
    // Room for thousands of events per read (256 KiB), aligned for inotify_event.
    static constexpr std::size_t kReadBufferWords = 32768;
    std::unique_ptr<std::uint64_t[]> FBuffer;
};

}  // namespace korvane
