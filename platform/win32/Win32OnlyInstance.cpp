#include "platform/win32/Win32OnlyInstance.h"

#include <cstdint>
#include <vector>

namespace korvane {

namespace {

constexpr const wchar_t* kClass = L"KorvaneOnlyInstance";
constexpr UINT kOpenAsked = WM_APP + 0x3F10;

void RegisterClassOnce() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpfnWndProc = &Win32OnlyInstance::Proc;
        wc.lpszClassName = kClass;
        return ::RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

// The mutex's and the window's name: the key's hash, as a name may not hold every character of a path.
std::wstring NameOf(const std::wstring& key) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : key) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t text[40];
    ::wsprintfW(text, L"Korvane-%08lx%08lx", static_cast<unsigned long>(hash >> 32),
                static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return text;
}

}  // namespace

std::wstring Win32OnlyInstance::FolderKey(const std::wstring& folder) {
    std::wstring full = folder;
    const DWORD n = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    if (n != 0) {
        std::vector<wchar_t> buffer(n + 1);
        const DWORD m = ::GetFullPathNameW(folder.c_str(), n + 1, buffer.data(), nullptr);
        if (m != 0 && m <= n) full.assign(buffer.data(), m);
    }
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    if (!full.empty()) ::CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

std::unique_ptr<Win32OnlyInstance> Win32OnlyInstance::Take(const std::wstring& key) {
    const std::wstring name = NameOf(key);
    // Local: one per desktop session, as the windows it shows are.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex == nullptr) return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    RegisterClassOnce();
    std::unique_ptr<Win32OnlyInstance> instance(new Win32OnlyInstance);
    instance->FMutex = mutex;
    instance->FHwnd = ::CreateWindowExW(0, kClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), instance.get());
    return instance;
}

bool Win32OnlyInstance::AskToOpen(const std::wstring& key) {
    HWND first = ::FindWindowExW(HWND_MESSAGE, nullptr, kClass, NameOf(key).c_str());
    if (first == nullptr) return false;
    // The first start may be the foreground window's owner only when this one lets it.
    DWORD process = 0;
    ::GetWindowThreadProcessId(first, &process);
    ::AllowSetForegroundWindow(process);
    return ::PostMessageW(first, kOpenAsked, 0, 0) != FALSE;
}

Win32OnlyInstance::~Win32OnlyInstance() {
    if (FHwnd != nullptr) {
        ::SetWindowLongPtrW(FHwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(FHwnd);
    }
    if (FMutex != nullptr) ::CloseHandle(FMutex);
}

LRESULT CALLBACK Win32OnlyInstance::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (msg == kOpenAsked) {
        auto* self = reinterpret_cast<Win32OnlyInstance*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && self->FOnOpenAsked) {
            const auto handler = self->FOnOpenAsked;
            handler();
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace korvane
