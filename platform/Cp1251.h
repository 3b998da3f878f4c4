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

// One host file name (UTF-8, or any bytes) in the system's form without
// loss, so that the name leads back to the same file: a character that
// Windows-1251 lacks, and the backslash that would split the name there,
// become the byte 0x98 (which Windows-1251 leaves undefined, so no
// character reads as it) followed by the code point in hex and ';'
// ("😀" -> "\x98" "u1F600;"); a byte that is no part of a UTF-8 character
// becomes 0x98, 'x' and its two hex digits.
std::string HostNameToCp1251(std::string_view name);
// The host name back from that form; any other 0x98 reads as U+FFFD, as in
// Cp1251ToUtf8. Also right for text holding no such name.
std::string Cp1251ToHostName(std::string_view ansi);
// The first character of a name in that form that has no Windows-1251 form
// (or the separator), as UTF-8; empty when there is none.
std::string FirstForeignCharacter(std::string_view ansi);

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
