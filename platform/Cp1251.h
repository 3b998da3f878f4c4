#pragma once
// Windows-1251 <-> UTF-8 at the platform's edges: Linux file names, toolkit
// text and terminal output are UTF-8, the system's own strings are 1251 bytes.
#include <string>
#include <string_view>

namespace korvane {

std::string Cp1251ToUtf8(std::string_view ansi);
// A name that came from outside (the phone, a file system) as terminal text:
// UTF-8 with every control character and the backslash escaped the way `ls -b`
// writes them (\n, \t, \033, \\), so no name can move the cursor, retitle the
// window or change colours.
std::string Cp1251ToTerminal(std::string_view ansi);
// Characters without a Windows-1251 form become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);
// True when every character of the UTF-8 text has a Windows-1251 form.
bool Utf8FitsCp1251(std::string_view utf8);

// Upper/lower case by the Windows-1251 letters (Latin and Cyrillic), as the
// system's ANSI rules do for the Russian code page.
char AnsiUpperChar(char c);
std::string AnsiUpperCase(std::string_view ansi);
// Case-insensitive comparison of two Windows-1251 strings; <0, 0, >0.
int AnsiCompareTextIgnoreCase(std::string_view a, std::string_view b);
// Whether a name matches a mask of '*' (any run) and '?' (any one
// character), ignoring case as AnsiUpperChar does.
bool AnsiMatchesMask(std::string_view name, std::string_view mask);

}  // namespace korvane
