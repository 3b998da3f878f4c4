#include "shell/ShellNotify.h"

#include <array>
#include <utility>

namespace korvane {

namespace {

// The shell event bit of each event, in the order of the enumeration; neOther has none.
constexpr std::array<std::uint32_t, kShellNotifyEventCount> kEventBits = {
    0x8000000,  // neAssocChanged: SHCNE_ASSOCCHANGED
    0x800,      // neAttributes: SHCNE_ATTRIBUTES
    0x2,        // neCreate: SHCNE_CREATE
    0x4,        // neDelete: SHCNE_DELETE
    0x100,      // neDriveAdd: SHCNE_DRIVEADD
    0x10000,    // neDriveAddGUI: SHCNE_DRIVEADDGUI
    0x80,       // neDriveRemoved: SHCNE_DRIVEREMOVED
    0x20,       // neMediaInserted: SHCNE_MEDIAINSERTED
    0x40,       // neMediaRemoved: SHCNE_MEDIAREMOVED
    0x8,        // neMkDir: SHCNE_MKDIR
    0x200,      // neNetShare: SHCNE_NETSHARE
    0x400,      // neNetUnshare: SHCNE_NETUNSHARE
    0x20000,    // neRenameFolder: SHCNE_RENAMEFOLDER
    0x1,        // neRenameItem: SHCNE_RENAMEITEM
    0x10,       // neRmDir: SHCNE_RMDIR
    0x4000,     // neServerDisconnect: SHCNE_SERVERDISCONNECT
    0x1000,     // neUpdateDir: SHCNE_UPDATEDIR
    0x8000,     // neUpdateImage: SHCNE_UPDATEIMAGE
    0x2000,     // neUpdateItem: SHCNE_UPDATEITEM
    0,          // neOther
};

constexpr std::uint32_t kShcnrfSources = kShcnrfInterruptLevel | kShcnrfShellLevel;

bool HasSecondPath(TShellNotifyEvent event) {
    return event == neRenameFolder || event == neRenameItem || event == neUpdateImage;
}

// The item id lists built for one registration; the shell keeps copies of
// its own, so ours are freed once the registration is made or refused.
class EntryList {
public:
    explicit EntryList(IShellNotifications& shell) : FShell(shell) {}
    ~EntryList() {
        for (const auto& entry : FEntries)
            if (entry.pidl) FShell.ILFree(entry.pidl);
    }
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    void Add(ItemIdList pidl) { FEntries.push_back({pidl, true}); }
    const std::vector<SHChangeNotifyEntry>& Entries() const { return FEntries; }

private:
    IShellNotifications& FShell;
    std::vector<SHChangeNotifyEntry> FEntries;
};

}  // namespace

std::uint32_t EventsToMask(TShellNotifyEvents events) {
    std::uint32_t mask = 0;
    for (int e = 0; e < kShellNotifyEventCount; ++e)
        if (events.Contains(static_cast<TShellNotifyEvent>(e))) mask |= kEventBits[static_cast<std::size_t>(e)];
    return mask;
}

TShellNotifyEvent MaskToEvent(std::uint32_t shellEvent) {
    if (shellEvent == 0) return neOther;
    for (int e = 0; e < neOther; ++e)
        if (kEventBits[static_cast<std::size_t>(e)] == shellEvent) return static_cast<TShellNotifyEvent>(e);
    return neOther;
}

std::string PidlToPath(IShellNotifications& shell, ItemIdList pidl) {
    if (!pidl) return {};
    std::string path;
    if (!shell.SHGetPathFromIDListA(pidl, path)) return {};
    // The path was read into a MAX_PATH buffer: it ends at its first zero byte.
    return path.substr(0, path.find('\0'));
}

TShellNotify::TShellNotify(IMessageWindows& windows, IShellNotifications& shell) : FWindows(windows), FShell(shell) {}

TShellNotify::~TShellNotify() {
    try {
        SetActive(false);
    } catch (...) {
    }
}

void TShellNotify::SetActive(bool value) {
    if (value == FActive) return;
    if (value)
        Register();
    else
        Unregister();
    FActive = value;
}

void TShellNotify::SetNotifyEvents(TShellNotifyEvents value) {
    if (value == FNotifyEvents) return;
    SetActive(false);
    FNotifyEvents = value;
}

void TShellNotify::SetPathList(const std::vector<std::string>& lines) {
    SetActive(false);
    if (&lines != &FPathList) FPathList = lines;
}

std::string TShellNotify::PathListText() const {
    std::string text;
    for (const auto& line : FPathList) text += line + "\r\n";
    return text;
}

void TShellNotify::CheckPathListLimits() const {
    // Past these limits the registration would drop folders or cut paths without a word.
    if (FPathList.size() > kMaxNotifyFolders)
        throw EShellNotifyError("Too many folders to watch: " + std::to_string(FPathList.size()) + ", at most " +
                                    std::to_string(kMaxNotifyFolders),
                                0);
    for (const auto& line : FPathList) {
        if (line.size() > FShell.MaxPathLength())
            throw EShellNotifyError("Folder path too long to watch: " + std::to_string(line.size()) +
                                        " characters, at most " + std::to_string(FShell.MaxPathLength()) + ": " + line,
                                    0);
        if (line.find('\0') != std::string::npos)
            throw EShellNotifyError("Folder path with a zero character cannot be watched", 0);
    }
}

void TShellNotify::RaiseOSError(std::uint32_t error) {
    throw EShellNotifyError("System Error. Code: " + std::to_string(error) + ".\r\n" + FShell.SysErrorMessage(error),
                            error);
}

void TShellNotify::Register() {
    CheckPathListLimits();
    const std::int32_t mask =
        FNotifyEvents.Empty() ? kShcneAllEvents : static_cast<std::int32_t>(EventsToMask(FNotifyEvents));
    FWindowHandle = FWindows.AllocateHWnd([this](Message& message) { WndProc(message); });
    try {
        EntryList entries(FShell);
        if (FPathList.empty()) {
            // No folder named: the whole shell namespace.
            entries.Add(nullptr);
        } else {
            for (const auto& line : FPathList) {
                const PidlResult result = FShell.SHILCreateFromPath(line);
                if (result.error != 0 || !result.pidl) {
                    if (result.pidl) FShell.ILFree(result.pidl);
                    RaiseOSError(result.error != 0 ? result.error : FShell.GetLastError());
                }
                entries.Add(result.pidl);
            }
        }
        FNotifyId =
            FShell.SHChangeNotifyRegister(FWindowHandle, kShcnrfSources, mask, kWmShellNotify, entries.Entries());
        if (FNotifyId == 0) RaiseOSError(FShell.GetLastError());
    } catch (...) {
        Unregister();
        throw;
    }
}

void TShellNotify::Unregister() {
    if (FNotifyId != 0) FShell.SHChangeNotifyDeregister(FNotifyId);
    if (FWindowHandle != 0) FWindows.DeallocateHWnd(FWindowHandle);
    FNotifyId = 0;
    FWindowHandle = 0;
}

void TShellNotify::WndProc(Message& message) {
    if (message.Msg != kWmShellNotify) {
        message.Result = FWindows.DefWindowProcA(FWindowHandle, message.Msg, message.WParam, message.LParam);
        return;
    }
    message.Result = 0;
    const auto bits = static_cast<std::uint32_t>(message.LParam) & ~kShcneInterrupt;
    const TShellNotifyEvent event = MaskToEvent(bits);
    // Both paths are taken from the message before the handler runs.
    std::string path1;
    std::string path2;
    if (const auto* pidls = reinterpret_cast<const ItemIdList*>(message.WParam)) {
        path1 = PidlToPath(FShell, pidls[0]);
        if (HasSecondPath(event)) path2 = PidlToPath(FShell, pidls[1]);
    }
    // A copy, so that a handler that replaces OnNotify does not pull its own code from under it.
    if (const TSHNotifyEvent handler = OnNotify) handler(*this, event, path1, path2);
}

}  // namespace korvane
