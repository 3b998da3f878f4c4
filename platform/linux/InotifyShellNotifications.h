#pragma once
// The shell's change notifications over inotify. Each registration watches
// its folders recursively and posts the registered message to its window,
// WParam addressing a pair of item id lists (kept alive by the message) and
// LParam holding one SHCNE_* bit:
//   a file created      SHCNE_CREATE once it is complete: closed after
//                       writing, moved in, linked; never while still open,
//                       so an upload never reads a half-copied file
//   a file deleted      SHCNE_DELETE (also when moved out of the folders)
//   a file renamed      SHCNE_RENAMEITEM with the old and the new path
//   a file rewritten    SHCNE_UPDATEITEM
//   a folder made       SHCNE_MKDIR (also when moved in); it is watched at
//                       once and what arrived in it before the watch is
//                       reported too
//   a folder removed    SHCNE_RMDIR (also when moved out)
//   a folder renamed    SHCNE_RENAMEFOLDER
// Only the bits of the registered mask are posted. Paths are given back in
// the form of the registered folder (a real path or a drive-letter path).
// What is reported when is decided by the portable ChangeTracker; this file
// only feeds it inotify's events and runs its scans and its timer.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ChangeTracker.h"
#include "platform/linux/EventSources.h"
#include "platform/linux/HostPaths.h"
#include "platform/linux/UniqueFd.h"
#include "platform/MessageWindows.h"
#include "platform/ShellNotifications.h"

namespace korvane {

struct ShellPidl;

class InotifyShellNotifications : public IShellNotifications {
public:
    // settleMs: how long a file found in a freshly watched folder must stay
    // untouched before it counts as complete (it may have been open for
    // writing when the folder was scanned).
    InotifyShellNotifications(IMessageWindows& windows, const DriveLetterLookup* drives, std::uint32_t settleMs = 100);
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
    // False for an unknown item id list and for a path of 260 bytes or more.
    bool SHGetPathFromIDListA(ItemIdList pidl, std::string& path) override;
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
