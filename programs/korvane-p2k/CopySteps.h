#pragma once
// The steps the copying commands share (put, get and sync): the local files
// below a folder, one upload and one download with their messages, the local
// path a phone name becomes, and the check of a phone path against the
// volumes the phone itself lists.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "programs/korvane-p2k/Tool.h"

namespace korvane::tool {

// A local file or folder inside a folder being copied.
struct LocalEntry {
    std::string Path;      // in the file services' form
    std::string Relative;  // Windows-1251, levels joined by '/'
};

// What lies below a local folder.
struct LocalTree {
    std::vector<LocalEntry> Files;     // folder by folder, names in the phone's order
    std::vector<LocalEntry> Folders;   // every folder, each before the folders inside it
    std::vector<std::string> Skipped;  // linked folders (relative), which may lead anywhere
};

// Every file and folder below a local folder; folders through links are left out.
LocalTree WalkLocal(IFileSystem& files, const std::string& folder);

// PutCommands.cpp: one upload through the phone-file layer, which makes the
// missing folders (with known), replaces a file that exists without ever
// leaving the name with neither file, and leaves no part of a failed upload
// under the name; prints the file's line, or a message naming it and false.
bool UploadOne(Tool& tool, const std::string& local, const std::string& localUtf8, const std::string& phonePath,
               std::int64_t size, bool replace, bool exists, files::KnownFolders* known = nullptr);

// GetCommands.cpp: one download through the phone-file layer, which shows the
// file under its local name only once every byte arrived; prints the file's
// line, or a message naming it and false.
bool DownloadOne(Tool& tool, const TP2KFile& file, const std::string& local, const std::string& localUtf8,
                 bool replace);

// The local levels of a phone file's path below a folder ("x/y.jpg" ->
// {"x", "y.jpg"}); empty when a level cannot be a local name here, so that
// nothing lands outside the target folder.
std::vector<std::string> LocalLevels(const Tool& tool, const std::string& relative);

// The local path of levels below top, its folders made where missing (made
// remembers them); empty when a folder cannot be made, or is a link that
// may lead outside top.
std::string MakeLocalFolders(Tool& tool, const std::string& top, const std::vector<std::string>& levels,
                             std::set<std::string>& made);

// Once the phone is open: -1 when the phone lists the volume of path (a
// checked phone path), else the exit status of a message that names the
// volumes it has. A phone whose volumes cannot be read is let through: the
// operation itself then says what failed.
int CheckVolume(Tool& tool, const std::string& path, const std::string& typedUtf8);

}  // namespace korvane::tool
