#include "programs/korvane-p2k/CopySteps.h"

#include <algorithm>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/DataSteps.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

namespace {

// Recurses depth first and adds to the one tree the caller passed in. The relative path is empty
// just for the top folder, so its entries get no leading slash; below it, "a" and "b.txt" become
// "a/b.txt".
void Walk(IFileSystem& files, const std::string& folder, const std::string& relative, LocalTree& tree) {
    FindEntry entry;
    const std::uint32_t every = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem |
                                kFileAttributeDirectory | kFileAttributeArchive;
    auto search = files.FindFirstFileA(LocalJoin(folder, "*.*"), every, entry);
    // A folder that cannot be searched adds nothing and reports nothing, so to the caller it looks
    // like an empty one.
    if (!search) return;
    std::vector<FindEntry> entries;
    do {
        // Following "." or ".." would make the recursion walk the same folder again or climb out
        // of it.
        if (entry.Name != "." && entry.Name != "..") entries.push_back(entry);
    } while (search->FindNextFileA(entry));
    // The search is released before the recursion starts, so a deep tree does not hold one open
    // search for each level.
    search.reset();
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return IgnoreCaseLess()(a.Name, b.Name); });
    for (const auto& found : entries) {
        const std::string path = LocalJoin(folder, found.Name);
        const std::string rel = relative.empty() ? found.Name : relative + "/" + found.Name;
        const bool isFolder = (found.Attributes & kFileAttributeDirectory) != 0;
        // This test covers folders alone: an entry that is a reparse point but no folder goes into
        // Files like an ordinary file.
        if (isFolder && (found.Attributes & kFileAttributeReparsePoint) != 0) {
            // A linked folder may lead anywhere, even back up the tree.
            tree.Skipped.push_back(rel);
        } else if (isFolder) {
            tree.Folders.push_back({path, rel});
            Walk(files, path, rel, tree);
        } else {
            tree.Files.push_back({path, rel});
        }
    }
}

}  // namespace

LocalTree WalkLocal(IFileSystem& files, const std::string& folder) {
    LocalTree tree;
    Walk(files, folder, {}, tree);
    return tree;
}

std::vector<std::string> LocalLevels(const Tool& tool, const std::string& relative) {
    return files::LocalLevels(relative, tool.System.WindowsNames);
}

std::string MakeLocalFolders(Tool& tool, const std::string& top, const std::vector<std::string>& levels,
                             std::set<std::string>& made) {
    return files::MakeLocalFolders(tool.System.Files, top, levels, made);
}

// Compares without regard to case, and builds the list of volumes only once none has matched.
int CheckVolume(Tool& tool, const std::string& path, const std::string& typedUtf8) {
    const auto volumes = tool.ReadVolumes();
    if (!volumes || volumes->empty()) return -1;
    const std::string volume = SplitPhonePath(path).front();
    for (const auto& listed : *volumes)
        if (AnsiUpperCase(listed) == AnsiUpperCase(volume)) return -1;
    std::string names;
    for (std::size_t i = 0; i < volumes->size(); ++i) {
        // Three volumes read "a, b and c": at i = 1 the separator is a comma, at i = 2 it is the
        // last and gets " and ".
        if (i > 0) names += i + 1 == volumes->size() ? " and " : ", ";
        names += Cp1251ToTerminal((*volumes)[i]);
    }
    return tool.Fail("'" + typedUtf8 + "': the phone has no volume " + Cp1251ToTerminal(volume) +
                     (volumes->size() == 1 ? "; its only volume is " : "; its volumes are ") + names);
}

PhonePath CheckUploadPath(const std::string& phonePath) {
    const std::string foreign = FirstForeignCharacter(phonePath);
    if (foreign.empty()) return CheckPhonePath(phonePath, /*allowVolume=*/false);
    PhonePath refused;
    refused.Problem = foreign == "\\" ? PhonePathProblem::BadCharacter : PhonePathProblem::NotCp1251;
    return refused;
}

std::string UploadPathToTerminal(const std::string& phonePath) {
    return PhoneTextToTerminal(Cp1251ToHostName(phonePath));
}

int CheckFolderNotFile(Tool& tool, const std::string& folder) {
    for (std::string level = folder; SplitPhonePath(level).size() > 1; level = PhoneParent(level)) {
        const std::string levelUtf8 = Cp1251ToTerminal(level);
        // A level with files in it is a folder, and so is every level above.
        const auto full = tool.HasFilesBelow(level);
        if (!full) return tool.Fail(tool.Because("cannot look " + levelUtf8 + " up on the phone"));
        if (*full) return -1;
        std::optional<TP2KFile> file;
        if (!tool.LookUp(level, file)) return tool.Fail(tool.Because("cannot look " + levelUtf8 + " up on the phone"));
        if (file) return tool.Fail(levelUtf8 + " is a file on the phone, not a folder");
    }
    return -1;
}

int StartFolderUpload(Tool& tool, const std::string& localArgUtf8, const std::string& phoneDirUtf8,
                      FolderUpload& upload) {
    upload.Target = CheckPhonePathUtf8(phoneDirUtf8, /*allowVolume=*/true);
    if (upload.Target.Problem != PhonePathProblem::None)
        return tool.Fail(DescribePhonePathProblem(upload.Target.Problem, phoneDirUtf8));
    upload.Local = tool.LocalPath(localArgUtf8);
    if (upload.Local.empty()) return tool.Fail("cannot open " + localArgUtf8 + ": the name cannot be expressed");
    if (!tool.LocalIsFolder(upload.Local)) return tool.Fail(localArgUtf8 + " is not a folder");
    upload.LocalUtf8 = WithoutTrailingSlash(localArgUtf8);
    upload.Tree = WalkLocal(tool.System.Files, upload.Local);
    for (const auto& rel : upload.Tree.Skipped)
        tool.Err << kProgram << ": skipped " << upload.LocalUtf8 << "/" << Cp1251ToTerminal(rel)
                 << ": a linked folder\n";

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, upload.Target.Path, phoneDirUtf8); status >= 0) return status;
    upload.Start = tool.System.Clock.GetTickCount();
    auto present = tool.ListBelow(upload.Target.Path);
    if (!present) return tool.Fail(tool.Because("cannot list " + phoneDirUtf8 + " on the phone"));
    upload.Present = std::move(*present);
    if (upload.Present.empty()) return CheckFolderNotFile(tool, upload.Target.Path);
    return -1;
}

int StartFolderDownload(Tool& tool, const std::string& phoneDirUtf8, const std::string& localArgUtf8,
                        const char* fileHint, FolderDownload& download) {
    download.Source = CheckPhonePathUtf8(phoneDirUtf8, /*allowVolume=*/true);
    if (download.Source.Problem != PhonePathProblem::None)
        return tool.Fail(DescribePhonePathProblem(download.Source.Problem, phoneDirUtf8));
    download.LocalUtf8 = WithoutTrailingSlash(localArgUtf8);
    download.Local = tool.LocalPath(localArgUtf8);
    if (download.Local.empty())
        return tool.Fail("cannot write " + download.LocalUtf8 + ": the name cannot be expressed");
    download.LocalExists = tool.LocalExists(download.Local);
    if (download.LocalExists && !tool.LocalIsFolder(download.Local))
        return tool.Fail(download.LocalUtf8 + " exists and is not a folder");
    if (!download.LocalExists) {
        const std::string parent = LocalParent(download.Local);
        if (!parent.empty() && !tool.LocalIsFolder(parent))
            return tool.Fail("the folder of " + download.LocalUtf8 + " does not exist");
    }

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, download.Source.Path, phoneDirUtf8); status >= 0) return status;
    download.Start = tool.System.Clock.GetTickCount();
    auto listed = tool.ListBelow(download.Source.Path);
    if (!listed) return tool.Fail(tool.Because("cannot list " + phoneDirUtf8 + " on the phone"));
    if (listed->empty() && SplitPhonePath(download.Source.Path).size() > 1) {
        std::optional<TP2KFile> file;
        if (tool.LookUp(download.Source.Path, file) && file)
            return tool.Fail(phoneDirUtf8 + " is a file on the phone; " + fileHint);
    }
    download.Listed = std::move(*listed);
    return -1;
}

}  // namespace korvane::tool
