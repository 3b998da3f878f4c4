#include "platform/win32/Win32Text.h"

#include <windows.h>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

constexpr UINT kCodePage1251 = 1251;

std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    // CP_UTF8 refuses a default character; code page 1251 takes '?'.
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        defaultChar, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, defaultChar, nullptr);
    return out;
}

}  // namespace

std::wstring AnsiToWide(std::string_view ansi) {
    return ToWide(kCodePage1251, ansi);
}
std::string WideToAnsi(std::wstring_view wide) {
    return FromWide(kCodePage1251, wide);
}
namespace {

// Calls each(level, separator) for every level of a path, the separator
// after it (0 for the last).
template <typename Char, typename Each>
void ForEachLevel(std::basic_string_view<Char> path, Each each) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != Char('\\') && path[i] != Char('/')) continue;
        each(path.substr(start, i - start), i < path.size() ? path[i] : Char(0));
        start = i + 1;
    }
}

}  // namespace

std::wstring PathToWide(std::string_view systemPath) {
    std::wstring out;
    out.reserve(systemPath.size());
    ForEachLevel(systemPath, [&out](std::string_view level, char separator) {
        std::wstring name = Utf8ToWide(Cp1251ToHostName(level));
        // A backslash is a name's character on other hosts only: here it
        // would split the name, so the level reads without escapes.
        if (name.find_first_of(L"\\/") != std::wstring::npos) name = Utf8ToWide(Cp1251ToUtf8(level));
        out += name;
        if (separator != 0) out += static_cast<wchar_t>(separator);
    });
    return out;
}

std::string WideToPath(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    ForEachLevel(wide, [&out](std::wstring_view level, wchar_t separator) {
        out += HostNameToCp1251(WideToUtf8(level));
        if (separator != 0) out += static_cast<char>(separator);
    });
    return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}
std::string WideToUtf8(std::wstring_view wide) {
    return FromWide(CP_UTF8, wide);
}

namespace {

std::wstring SystemErrorWide(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n != 0 && buffer != nullptr) text.assign(buffer, n);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
    if (text.empty()) return L"System error " + std::to_wstring(error);
    return text;
}

}  // namespace

std::string SystemErrorText(unsigned long error) {
    return WideToAnsi(SystemErrorWide(error));
}

std::string SystemErrorTextUtf8(unsigned long error) {
    return WideToUtf8(SystemErrorWide(error));
}

}  // namespace korvane
