#include "platform/win32/Win32Language.h"

#include <windows.h>

#include "platform/win32/Win32Text.h"

namespace korvane {

std::optional<std::string> UserUiLanguage() {
    // The display language the user chose, not the locale of formats: a
    // Russian user with German number formats still reads Russian.
    const LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    wchar_t code[16] = {};
    if (::GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, code, 16) == 0 || code[0] == L'\0') return std::nullopt;
    return WideToUtf8(code);
}

}  // namespace korvane
