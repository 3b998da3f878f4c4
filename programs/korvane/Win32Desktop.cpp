#include "programs/korvane/Win32Desktop.h"

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <iostream>
#include <string>

#include "app/Language.h"
#include "app/Texts.h"
#include "platform/win32/Win32Text.h"
#include "programs/korvane/DesktopSettings.h"

namespace korvane {

namespace {

constexpr DWORD kLargestSettingsFile = 1 << 20;

// The settings' folder; empty where the system names none.
std::wstring SettingsFolder() {
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData))) return {};
    return std::wstring(appData) + L"\\Korvane";
}

}  // namespace

PhoneWindowSettings LoadPhoneWindowSettings() {
    const std::wstring folder = SettingsFolder();
    if (folder.empty()) return {};
    HANDLE file = ::CreateFileW((folder + L"\\settings").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text(kLargestSettingsFile, '\0');
    DWORD read = 0;
    if (!::ReadFile(file, text.data(), kLargestSettingsFile, &read, nullptr)) read = 0;
    ::CloseHandle(file);
    text.resize(read);
    return ParsePhoneWindowSettings(text);
}

void SavePhoneWindowSettings(const PhoneWindowSettings& settings) {
    const std::wstring folder = SettingsFolder();
    if (folder.empty()) return;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring target = folder + L"\\settings";
    // Written beside and moved into place: a settings file is whole or the old one.
    const std::wstring temporary = target + L".new";
    const std::string text = FormatPhoneWindowSettings(settings);
    HANDLE file =
        ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size() && ::FlushFileBuffers(file);
        ::CloseHandle(file);
    }
    if (ok) ok = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        std::cerr << "korvane: the settings could not be written to " << WideToUtf8(target) << std::endl;
    }
}

std::unique_ptr<Win32OnlyInstance> TakeOnlyInstance(IDialogs& dialogs, int& exitCode) {
    const std::wstring key = Win32OnlyInstance::FolderKey(L".");
    auto instance = Win32OnlyInstance::Take(key);
    if (instance) return instance;
    if (Win32OnlyInstance::AskToOpen(key)) {
        std::cerr << "korvane: Korvane already runs in this folder; its Phone window is opened" << std::endl;
        exitCode = 0;
        return nullptr;
    }
    // The first one's mirror and drive letters are its own: this one ends
    // before touching any of them.
    std::cerr << "korvane: Korvane already runs in this folder (" << WideToUtf8(key) << ")" << std::endl;
    exitCode = 1;
    dialogs.ShowMessage(Tr(texts::kAlreadyRunning));
    return nullptr;
}

}  // namespace korvane
