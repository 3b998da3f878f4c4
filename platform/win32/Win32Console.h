#pragma once
// What a command-line program needs of Windows at its edges: the command line
// in full Unicode, UTF-8 output on the console, and local file names in the
// system's Windows-1251 form.
#include <string>
#include <vector>

namespace korvane {

// The program's arguments (without its name) as UTF-8, whatever the ANSI code page.
std::vector<std::string> Utf8Arguments();
// Makes the console show the UTF-8 text the program writes.
void UseUtf8Console();
// True when standard error is a console window (not a file or a pipe).
bool StandardErrorIsConsole();
// The absolute path of a local file name (UTF-8) in the system's form, a
// character Windows-1251 lacks kept as its escape (WideToPath).
std::string LocalFilePath(const std::string& utf8);

}  // namespace korvane
