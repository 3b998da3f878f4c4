#include "platform/win32/Win32ShellNotifications.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/win32/Win32Text.h"

namespace korvane {

namespace {

// SHChangeNotifyEntry as the shell reads it: packed to one byte, so 12 bytes
// apart on 64-bit Windows (the compiler's own header leaves it at 16).
#pragma pack(push, 1)
struct NotifyEntry {
    LPCITEMIDLIST pidl;
    BOOL fRecursive;
};
#pragma pack(pop)
static_assert(sizeof(NotifyEntry) == sizeof(void*) + sizeof(BOOL));
using RegisterProc = ULONG(WINAPI*)(HWND, int, LONG, UINT, int, const NotifyEntry*);
using DeregisterProc = BOOL(WINAPI*)(ULONG);
using CreateFromPathProc = HRESULT(WINAPI*)(LPCWSTR, LPITEMIDLIST*, DWORD*);

template <class T>
T Proc(void* p) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
}

void* Ordinal(HMODULE module, int n) {
    return reinterpret_cast<void*>(::GetProcAddress(module, MAKEINTRESOURCEA(n)));
}

// The longest path the shell takes, and the buffer it reports paths in.
constexpr std::size_t kMaxPath = MAX_PATH;

}  // namespace

Win32ShellNotifications::Win32ShellNotifications() {
    HMODULE shell32 = ::LoadLibraryA("shell32.dll");
    FShell32 = shell32;
    if (shell32 == nullptr) return;
    FRegister = Ordinal(shell32, 2);
    FDeregister = Ordinal(shell32, 4);
    FCreateFromPath = Ordinal(shell32, 28);
}

Win32ShellNotifications::~Win32ShellNotifications() {
    if (FShell32 != nullptr) ::FreeLibrary(static_cast<HMODULE>(FShell32));
}

PidlResult Win32ShellNotifications::SHILCreateFromPath(const std::string& ansiPath) {
    if (FCreateFromPath == nullptr) return PidlResult{nullptr, FLastError = ERROR_PROC_NOT_FOUND};
    std::wstring wide = PathToWide(ansiPath);
    LPITEMIDLIST pidl = nullptr;
    ::SetLastError(ERROR_SUCCESS);
    const HRESULT hr = Proc<CreateFromPathProc>(FCreateFromPath)(wide.c_str(), &pidl, nullptr);
    FLastError = ::GetLastError();
    if (hr == S_OK && pidl != nullptr) return PidlResult{pidl, 0};
    if (pidl != nullptr) ::ILFree(pidl);
    if (FLastError == 0) FLastError = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_FILE_NOT_FOUND;
    return PidlResult{nullptr, FLastError};
}

void Win32ShellNotifications::ILFree(ItemIdList pidl) {
    if (pidl != nullptr) ::ILFree(static_cast<LPITEMIDLIST>(const_cast<void*>(pidl)));
}

std::uint32_t Win32ShellNotifications::SHChangeNotifyRegister(WindowHandle window, std::uint32_t sources,
                                                              std::int32_t events, std::uint32_t msg,
                                                              const std::vector<SHChangeNotifyEntry>& entries) {
    if (FRegister == nullptr) {
        FLastError = ERROR_PROC_NOT_FOUND;
        return 0;
    }
    std::vector<NotifyEntry> native;
    native.reserve(entries.size());
    for (const auto& e : entries) native.push_back({static_cast<LPCITEMIDLIST>(e.pidl), e.fRecursive ? TRUE : FALSE});
    ::SetLastError(ERROR_SUCCESS);
    const ULONG id = Proc<RegisterProc>(FRegister)(reinterpret_cast<HWND>(window), static_cast<int>(sources), events,
                                                   msg, static_cast<int>(native.size()), native.data());
    FLastError = ::GetLastError();
    return id;
}

bool Win32ShellNotifications::SHChangeNotifyDeregister(std::uint32_t id) {
    if (FDeregister == nullptr) {
        FLastError = ERROR_PROC_NOT_FOUND;
        return false;
    }
    const BOOL ok = Proc<DeregisterProc>(FDeregister)(id);
    FLastError = ::GetLastError();
    return ok != 0;
}

bool Win32ShellNotifications::SHGetPathFromIDListA(ItemIdList pidl, std::string& path) {
    wchar_t buffer[kMaxPath + 1] = {};
    if (pidl == nullptr || !::SHGetPathFromIDListW(static_cast<LPCITEMIDLIST>(pidl), buffer)) {
        FLastError = ::GetLastError();
        return false;
    }
    path = WideToPath(buffer);
    return true;
}

std::uint32_t Win32ShellNotifications::GetLastError() {
    return FLastError;
}

std::string Win32ShellNotifications::SysErrorMessage(std::uint32_t error) {
    return SystemErrorText(error);
}

void Win32ShellNotifications::SHChangeNotify(std::int32_t event, const std::string& ansiPath1,
                                             const std::string& ansiPath2) {
    const std::wstring p1 = PathToWide(ansiPath1);
    const std::wstring p2 = PathToWide(ansiPath2);
    ::SHChangeNotify(event, SHCNF_PATHW | SHCNF_FLUSH, p1.c_str(), ansiPath2.empty() ? nullptr : p2.c_str());
}

}  // namespace korvane
