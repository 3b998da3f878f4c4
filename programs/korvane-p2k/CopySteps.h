#pragma once
// The steps the copying commands share (put, get and sync): the local files
// below a folder, one upload and one download with their messages, the local
// path a phone name becomes, and the check of a phone path against the
// volumes the phone itself lists.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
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
// line, or a message naming it and false. The local file is written as cp
// writes it (IFileSystem::CreateDestination): a symbolic link is written
// through when the user named it (named), and refused inside a folder being
// filled, where it may lead anywhere.
bool DownloadOne(Tool& tool, const TP2KFile& file, const std::string& local, const std::string& localUtf8, bool replace,
                 bool named);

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

// The phone path of a local file found by the walk (a path of the phone's
// form whose levels below the target are local names in the system's form,
// which keep a character Windows-1251 lacks as an escape): checked as any
// phone path, and refused where a name holds such an escape, which the
// phone would take for a name of its own.
PhonePath CheckUploadPath(const std::string& phonePath);
// The same path for the terminal, its local levels as they are named here.
std::string UploadPathToTerminal(const std::string& phonePath);

// Once the phone is open: -1 when neither folder (a checked phone path) nor
// a level above it is a file on the phone, else the exit status of the
// message that names the file. The phone refuses to make anything below a
// file without saying why, so the copy would fail on every file with a
// reason that misleads.
int CheckFolderNotFile(Tool& tool, const std::string& folder);

// The start of a copy of a local folder to a phone folder (put -r, sync):
// both checked, the local folder walked (the linked folders it skips said),
// the phone opened, the target's volume checked and what the phone holds
// below the target listed.
struct FolderUpload {
    PhonePath Target;
    std::string Local;      // the file services' form
    std::string LocalUtf8;  // as typed, without a trailing slash
    LocalTree Tree;
    std::uint32_t Start = 0;  // when the copy began, for its summary
    std::vector<FileBelow> Present;
};
// -1 with `upload` filled, else the exit status of the failure it said.
int StartFolderUpload(Tool& tool, const std::string& localArgUtf8, const std::string& phoneDirUtf8,
                      FolderUpload& upload);

// The start of a copy of a phone folder to a local folder (get -r, sync
// --from-phone): both checked (the local folder or its parent must exist),
// the phone opened, the source's volume checked and listed; a source that
// is a file is refused with fileHint ("get copies it").
struct FolderDownload {
    PhonePath Source;
    std::string Local;
    std::string LocalUtf8;
    bool LocalExists = false;
    std::uint32_t Start = 0;
    std::vector<FileBelow> Listed;
};
int StartFolderDownload(Tool& tool, const std::string& phoneDirUtf8, const std::string& localArgUtf8,
                        const char* fileHint, FolderDownload& download);

}  // namespace korvane::tool
