#pragma once
// The shell's change notifications on a list of folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace korvane {

// An item id list; owned by the platform, released with ILFree.
using ItemIdList = const void*;

struct SHChangeNotifyEntry {
    ItemIdList pidl = nullptr;
    bool fRecursive = false;
};

inline constexpr std::uint32_t kShcnrfInterruptLevel = 0x0001;
inline constexpr std::uint32_t kShcnrfShellLevel = 0x0002;

struct PidlResult {
    ItemIdList pidl = nullptr;
    std::uint32_t error = 0;  // 0: success; otherwise the OS error code
};

class IShellNotifications {
public:
    virtual ~IShellNotifications() = default;
    // SHILCreateFromPath on an ANSI (Windows-1251) path.
    virtual PidlResult SHILCreateFromPath(const std::string& ansiPath) = 0;
    virtual void ILFree(ItemIdList pidl) = 0;
    // SHChangeNotifyRegister; the id, or 0 on failure (then GetLastError).
    // Notifications arrive as `msg` at the window: WParam addresses a pair of
    // item id lists, LParam holds the event bits.
    virtual std::uint32_t SHChangeNotifyRegister(WindowHandle window, std::uint32_t sources, std::int32_t events,
                                                 std::uint32_t msg,
                                                 const std::vector<SHChangeNotifyEntry>& entries) = 0;
    virtual bool SHChangeNotifyDeregister(std::uint32_t id) = 0;
    // SHGetPathFromIDListA; false when no path.
    virtual bool SHGetPathFromIDListA(ItemIdList pidl, std::string& path) = 0;
    // The longest folder path, in characters, a registration can carry:
    // MAX_PATH where the shell's ANSI calls carry paths in 260-byte buffers.
    // A host without that shell sets its own.
    virtual std::size_t MaxPathLength() const { return 260; }
    virtual std::uint32_t GetLastError() = 0;
    // The system's text for an OS error code.
    virtual std::string SysErrorMessage(std::uint32_t error) = 0;
};

}  // namespace korvane
