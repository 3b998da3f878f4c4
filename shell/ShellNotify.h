#pragma once
// The shell change notifier: one shell registration over a list of folders,
// whose notifications come back as OnNotify events with up to two paths.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MessageWindows.h"
#include "platform/ShellNotifications.h"
#include "platform/Types.h"

namespace korvane {

enum TShellNotifyEvent : std::uint8_t {
    neAssocChanged,
    neAttributes,
    neCreate,
    neDelete,
    neDriveAdd,
    neDriveAddGUI,
    neDriveRemoved,
    neMediaInserted,
    neMediaRemoved,
    neMkDir,
    neNetShare,
    neNetUnshare,
    neRenameFolder,
    neRenameItem,
    neRmDir,
    neServerDisconnect,
    neUpdateDir,
    neUpdateImage,
    neUpdateItem,
    neOther,
};
inline constexpr int kShellNotifyEventCount = neOther + 1;

// A set of events; bit n stands for the event of ordinal n.
class TShellNotifyEvents {
public:
    static constexpr std::uint32_t kAllBits = (1u << kShellNotifyEventCount) - 1;
    // {neCreate, neDelete, neMkDir, neRenameFolder, neRenameItem, neRmDir}
    static constexpr std::uint32_t kDefault = 0x720C;

    constexpr TShellNotifyEvents() = default;
    constexpr explicit TShellNotifyEvents(std::uint32_t bits) : FBits(bits & kAllBits) {}
    constexpr TShellNotifyEvents(std::initializer_list<TShellNotifyEvent> events) {
        for (auto e : events) Include(e);
    }
    static constexpr TShellNotifyEvents Default() { return TShellNotifyEvents(kDefault); }

    constexpr bool Contains(TShellNotifyEvent e) const { return (FBits >> e) & 1u; }
    constexpr void Include(TShellNotifyEvent e) { FBits |= 1u << e; }
    constexpr void Exclude(TShellNotifyEvent e) { FBits &= ~(1u << e); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint32_t Value() const { return FBits; }
    friend constexpr bool operator==(TShellNotifyEvents, TShellNotifyEvents) = default;

private:
    std::uint32_t FBits = 0;
};

class TShellNotify;
using TSHNotifyEvent = std::function<void(TShellNotify& Sender, TShellNotifyEvent Event, const std::string& Path1,
                                          const std::string& Path2)>;

// Activation refused: a folder the shell cannot resolve, a refused
// registration (with the OS error code and its text), or a folder list past
// the registration's limits (code 0).
class EShellNotifyError : public std::runtime_error {
public:
    EShellNotifyError(const std::string& message, std::uint32_t errorCode)
        : std::runtime_error(message), FErrorCode(errorCode) {}
    std::uint32_t ErrorCode() const { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

inline constexpr std::int32_t kShcneAllEvents = 0x7FFFFFFF;
inline constexpr std::uint32_t kShcneInterrupt = 0x80000000;
// One registration carries at most this many folders, each a path of at most
// the shell's own length (IShellNotifications::MaxPathLength).
inline constexpr std::size_t kMaxNotifyFolders = 1024;

std::uint32_t EventsToMask(TShellNotifyEvents events);
TShellNotifyEvent MaskToEvent(std::uint32_t shellEvent);
std::string PidlToPath(IShellNotifications& shell, ItemIdList pidl);

class TShellNotify {
public:
    TShellNotify(IMessageWindows& windows, IShellNotifications& shell);
    virtual ~TShellNotify();
    TShellNotify(const TShellNotify&) = delete;
    TShellNotify& operator=(const TShellNotify&) = delete;

    bool Active() const { return FActive; }
    // Throws EShellNotifyError when activation is refused; the notifier then stays inactive.
    void SetActive(bool value);

    TShellNotifyEvents NotifyEvents() const { return FNotifyEvents; }
    // A different set deactivates; the same set changes nothing.
    void SetNotifyEvents(TShellNotifyEvents value);

    // Lines changed through the list itself take effect at the next activation.
    std::vector<std::string>& PathList() { return FPathList; }
    const std::vector<std::string>& PathList() const { return FPathList; }
    // Always deactivates, then copies the lines.
    void SetPathList(const std::vector<std::string>& lines);
    // Every line followed by CR LF.
    std::string PathListText() const;

    TSHNotifyEvent OnNotify;

    WindowHandle WindowHandleOf() const { return FWindowHandle; }
    std::uint32_t NotifyId() const { return FNotifyId; }

protected:
    void Register();
    void Unregister();
    void WndProc(Message& message);

private:
    void CheckPathListLimits() const;
    std::vector<SHChangeNotifyEntry> BuildEntries();
    [[noreturn]] void RaiseOSError(std::uint32_t error);

    IMessageWindows& FWindows;
    IShellNotifications& FShell;
    bool FActive = false;
    WindowHandle FWindowHandle = 0;
    TShellNotifyEvents FNotifyEvents = TShellNotifyEvents::Default();
    std::vector<std::string> FPathList;
    std::uint32_t FNotifyId = 0;
};

}  // namespace korvane
