#pragma once
// The content lines that vCard and iCalendar share: text escaping, folding
// at 75 octets and unfolding.
#include <string>
#include <string_view>
#include <vector>

namespace korvane::phonedata {

// Escapes a TEXT value: backslash, comma, semicolon and line ends (CRLF, LF
// or CR each become \n). Other control characters become U+FFFD.
std::string EscapeText(std::string_view text);
// Reads escapes back (\\ \, \; \n \N); an unknown escape keeps its character.
std::string UnescapeText(std::string_view text);

// One content line, folded so no physical line passes 75 octets without its
// CRLF, never inside a UTF-8 sequence; CRLF at its end.
std::string FoldLine(std::string_view line);

// A physical line as read, numbered from 1, for the reports.
struct ContentLine {
    std::string Text;
    int Number = 0;
};
// Splits a file into logical lines: CRLF, LF or CR ends a line, and a line
// that starts with a space or a tab continues the one before (one white
// character dropped). Empty lines are dropped.
std::vector<ContentLine> UnfoldLines(std::string_view file);

}  // namespace korvane::phonedata
