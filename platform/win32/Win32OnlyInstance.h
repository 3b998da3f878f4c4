#pragma once
// One Korvane per working folder on Windows (the folder holds the mirror):
// the first start holds a named mutex and a hidden window; a second start
// finds the window and asks it to open the Phone window, then ends.
// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>

namespace korvane {

class Win32OnlyInstance {
public:
    // The key of the working folder: its full name, whatever its case.
    static std::wstring FolderKey(const std::wstring& folder);
    // None when another start holds the key.
    static std::unique_ptr<Win32OnlyInstance> Take(const std::wstring& key);
    // Asks the start holding the key to open its Phone window; false when
    // none listens (it is still starting, or is not a Korvane that listens).
    static bool AskToOpen(const std::wstring& key);

    ~Win32OnlyInstance();
    Win32OnlyInstance(const Win32OnlyInstance&) = delete;
    Win32OnlyInstance& operator=(const Win32OnlyInstance&) = delete;
    // What an asking start gets done, on this thread's message loop.
    void SetOnOpenAsked(std::function<void()> handler) { FOnOpenAsked = std::move(handler); }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    Win32OnlyInstance() = default;
    HANDLE FMutex = nullptr;
    HWND FHwnd = nullptr;
    std::function<void()> FOnOpenAsked;
};

}  // namespace korvane
