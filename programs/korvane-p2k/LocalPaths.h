#pragma once
// Rules for local paths in the file services' form (Windows-1251, levels
// joined by backslashes, "c:\" or "\" at the root) and for names typed on
// the command line.
#include <string>

#include "files/FolderFetch.h"
#include "platform/FileSystem.h"

namespace korvane::tool {

// The names Windows reserves and the joining of local paths are the phone
// layer's, which every front that fills a local folder shares.
using files::IsWindowsReservedName;
using files::LocalJoin;

// "c:\dir\f" -> "c:\dir"; "c:\f" -> "c:\"; "\f" -> "\"; "f" -> ""
std::string LocalParent(const std::string& path);

// "dir\" names the folder itself: "c:\dir\" -> "c:\dir"; a root ("\",
// "c:\") keeps its backslash.
std::string WithoutTrailingBackslash(std::string path);

// A name as typed, for messages: "backup/" -> "backup"; "/" stays.
std::string WithoutTrailingSlash(std::string text);

// The last level of a name as typed: "photos/sun.jpg" -> "sun.jpg", "dir/" -> "dir".
std::string LocalBaseName(std::string typed);

// Why a local file failed, for a message that names the file as the user
// typed it: the system's reason alone ("No space left on device") where the
// file service gives it, else its whole message.
std::string LocalReason(const FileError& error);

}  // namespace korvane::tool
