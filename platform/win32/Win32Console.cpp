#include "platform/win32/Win32Console.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/Cp1251.h"
#include "platform/win32/Win32Text.h"

namespace korvane {

std::vector<std::string> Utf8Arguments() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(WideToUtf8(argv[i]));
    if (argv != nullptr) ::LocalFree(argv);
    return args;
}

void UseUtf8Console() {
    ::SetConsoleOutputCP(CP_UTF8);
}

bool StandardErrorIsConsole() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string LocalFilePath(const std::string& utf8) {
    if (utf8.empty()) return {};
    const std::wstring name = Utf8ToWide(utf8);
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    const DWORD m = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return {};
    full.resize(m);
    return WideToPath(full);
}

}  // namespace korvane
