#pragma once
// Text at the edge of the wide Windows calls: the system's own strings are
// Windows-1251 bytes, the seam's user-facing texts are UTF-8, and the wide
// calls take UTF-16. Converting through code page 1251 explicitly keeps
// Cyrillic names intact whatever ANSI code page the machine runs with.
#include <string>
#include <string_view>

namespace korvane {

// Windows-1251 <-> UTF-16.
std::wstring AnsiToWide(std::string_view ansi);
// Characters without a Windows-1251 form become '?'.
std::string WideToAnsi(std::wstring_view wide);

// A path or a file name of the system's form <-> UTF-16, without loss: a
// character Windows-1251 lacks travels in the system's form as the escape
// HostNameToCp1251 writes (platform/Cp1251.h), so every name a folder holds
// leads back to its own file. Backslashes and slashes stay separators; an
// escape that would read as one is no escape here.
std::wstring PathToWide(std::string_view systemPath);
std::string WideToPath(std::wstring_view wide);

// UTF-8 <-> UTF-16.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The system's text for an error code, Windows-1251, without the trailing
// line break and full stop, as message boxes show it.
std::string SystemErrorText(unsigned long error);
// The same text in UTF-8, for the seam's user-facing texts.
std::string SystemErrorTextUtf8(unsigned long error);

}  // namespace korvane
