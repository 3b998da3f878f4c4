#pragma once
// The shell's change notifications, reached through shell32's exports by
// ordinal (2 register, 4 deregister, 28 SHILCreateFromPath).
#include "platform/ShellNotifications.h"

namespace korvane {

class Win32ShellNotifications : public IShellNotifications {
public:
    Win32ShellNotifications();
    ~Win32ShellNotifications() override;
    Win32ShellNotifications(const Win32ShellNotifications&) = delete;
    Win32ShellNotifications& operator=(const Win32ShellNotifications&) = delete;

    PidlResult SHILCreateFromPath(const std::string& ansiPath) override;
    void ILFree(ItemIdList pidl) override;
    std::uint32_t SHChangeNotifyRegister(WindowHandle window, std::uint32_t sources, std::int32_t events,
                                         std::uint32_t msg, const std::vector<SHChangeNotifyEntry>& entries) override;
    bool SHChangeNotifyDeregister(std::uint32_t id) override;
    // SHGetPathFromIDListW, then Windows-1251: Cyrillic names survive whatever
    // the machine's ANSI code page is.
    bool SHGetPathFromIDListA(ItemIdList pidl, std::string& path) override;
    // The error of the last call made through this object.
    std::uint32_t GetLastError() override;
    std::string SysErrorMessage(std::uint32_t error) override;

    // A notification as the shell itself would raise it (SHChangeNotify with
    // path names), for checks on a machine without Explorer.
    static void SHChangeNotify(std::int32_t event, const std::string& ansiPath1, const std::string& ansiPath2 = {});

private:
    void* FShell32 = nullptr;
    void* FRegister = nullptr;
    void* FDeregister = nullptr;
    void* FCreateFromPath = nullptr;
    std::uint32_t FLastError = 0;
};

}  // namespace korvane
