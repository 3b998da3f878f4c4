// put and put -r: local files to the phone. A file that exists there is
// replaced only with -f, and then deleted first.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

namespace {

// A local file inside a folder being uploaded.
struct LocalEntry {
    std::string Path;      // in the file services' form
    std::string Relative;  // Windows-1251, levels joined by '/'
};

// One upload through the phone-file layer, which makes the missing folders
// (with known), deletes a replaced file first and leaves no part of a failed
// upload under the name; false after a message naming the file.
bool UploadOne(Tool& tool, const std::string& local, const std::string& localUtf8, const std::string& phonePath,
               std::int64_t size, bool replace, bool exists, files::KnownFolders* known = nullptr) {
    const std::string phoneUtf8 = Cp1251ToTerminal(phonePath);
    if (size > INT32_MAX) {
        tool.Fail(localUtf8 + " is too large for the phone");
        return false;
    }
    if (exists && !replace) {
        tool.Fail(phoneUtf8 + " exists on the phone; -f replaces it");
        return false;
    }
    std::unique_ptr<IInputStream> source;
    try {
        source = tool.S.Files.OpenReadUnshared(local);
    } catch (const FileError& error) {
        tool.Fail("cannot open " + localUtf8 + ": " + LocalReason(error));
        return false;
    }
    files::PutOptions options;
    options.Exists = exists;
    options.Folders = known;
    options.Progress = tool.Progress();
    options.Record = tool.Record();
    const files::TransferResult result = files::PutFile(tool.Phone(), *source, phonePath, options);
    tool.EndProgress();
    source.reset();
    if (result.Ok()) {
        tool.Out << localUtf8 << " -> " << phoneUtf8 << " (" << size << " bytes)\n";
        return true;
    }
    if (result.FailedAt == files::TransferResult::Step::Replace) {
        tool.Fail(Tool::Because("cannot replace " + phoneUtf8 + ": the phone did not delete the old file", result));
        return false;
    }
    if (result.EmptyNotKept) {
        tool.Fail(localUtf8 + " is empty, and the phone kept no empty file under " + phoneUtf8 +
                  " after its open and close; only files with content can be put on this phone");
        return false;
    }
    if (result.Status == TP2KStatus::LocalFile) {
        tool.Fail("cannot read " + localUtf8 + "; nothing of it was left on the phone");
        return false;
    }
    if (tool.Unplugged()) {
        tool.Fail("the phone was unplugged during the upload; " + phoneUtf8 +
                  (result.PartialLeft ? " is incomplete on the phone: upload it again" : " was not written"));
        return false;
    }
    tool.Fail(Tool::Because("the upload of " + localUtf8 + " to " + phoneUtf8 + " failed", result));
    return false;
}

// Every file below a local folder, folders through links left out.
void WalkLocal(Tool& tool, const std::string& folder, const std::string& relative, std::vector<LocalEntry>& files,
               std::vector<std::string>& skipped) {
    FindEntry entry;
    const std::uint32_t every = kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem |
                                kFileAttributeDirectory | kFileAttributeArchive;
    auto search = tool.S.Files.FindFirstFileA(LocalJoin(folder, "*.*"), every, entry);
    if (!search) return;
    std::vector<FindEntry> entries;
    do {
        if (entry.Name != "." && entry.Name != "..") entries.push_back(entry);
    } while (search->FindNextFileA(entry));
    search.reset();
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return IgnoreCaseLess()(a.Name, b.Name); });
    for (const auto& found : entries) {
        const std::string path = LocalJoin(folder, found.Name);
        const std::string rel = relative.empty() ? found.Name : relative + "/" + found.Name;
        if ((found.Attributes & kFileAttributeReparsePoint) != 0) {
            // A linked folder may lead anywhere, even back up the tree.
            if ((found.Attributes & kFileAttributeDirectory) != 0) {
                skipped.push_back(rel);
                continue;
            }
        }
        if ((found.Attributes & kFileAttributeDirectory) != 0)
            WalkLocal(tool, path, rel, files, skipped);
        else
            files.push_back({path, rel});
    }
}

int PutFile(Tool& tool, const std::string& localUtf8, const std::string& phonePathUtf8, const Flags& flags) {
    // "FOLDER/" (or a volume "/a/") names the folder to put the file into.
    const bool intoFolder = !phonePathUtf8.empty() && phonePathUtf8.back() == '/';
    const PhonePath target = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/intoFolder);
    if (target.Problem != PhonePathProblem::None)
        return tool.Fail(DescribePhonePathProblem(target.Problem, phonePathUtf8));
    const std::string local = tool.LocalPath(localUtf8);
    if (local.empty()) return tool.Fail("cannot open " + localUtf8 + ": the name cannot be expressed");
    std::int64_t size = 0;
    try {
        // The upload reads the file under the same unshared open; this one is
        // closed again before it starts.
        size = tool.S.Files.OpenReadUnshared(local)->Size();
    } catch (const FileError& error) {
        return tool.Fail("cannot open " + localUtf8 + ": " + LocalReason(error));
    }
    if (size > INT32_MAX) return tool.Fail(localUtf8 + " is too large for the phone");

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    std::string phonePath = target.Path;
    // Onto a folder that exists, as cp does: the file goes into it under its own name.
    bool into = intoFolder;
    if (!into) {
        const auto folder = tool.HasFilesBelow(target.Path);
        if (!folder) return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
        into = *folder;
    }
    if (into) {
        const std::string nameUtf8 = LocalBaseName(localUtf8);
        const PhonePath inside = CheckPhonePathUtf8(Cp1251ToUtf8(target.Path) + "/" + nameUtf8, /*allowVolume=*/false);
        if (inside.Problem != PhonePathProblem::None)
            return tool.Fail(DescribePhonePathProblem(inside.Problem, Cp1251ToUtf8(target.Path) + "/" + nameUtf8));
        phonePath = inside.Path;
    }
    const std::string shownUtf8 = Cp1251ToTerminal(phonePath);
    std::optional<TP2KFile> existing;
    if (!tool.LookUp(phonePath, existing))
        return tool.Fail(tool.Because("cannot look " + shownUtf8 + " up on the phone"));
    const bool exists = existing.has_value();
    if (exists && !flags.Force) return tool.Fail(shownUtf8 + " exists on the phone; -f replaces it");
    return UploadOne(tool, local, localUtf8, phonePath, size, flags.Force, exists) ? kExitOk : kExitFailure;
}

int PutTree(Tool& tool, const std::string& localArgUtf8, const std::string& phoneDirUtf8, const Flags& flags) {
    const PhonePath target = CheckPhonePathUtf8(phoneDirUtf8, /*allowVolume=*/true);
    if (target.Problem != PhonePathProblem::None)
        return tool.Fail(DescribePhonePathProblem(target.Problem, phoneDirUtf8));
    const std::string local = tool.LocalPath(localArgUtf8);
    if (local.empty()) return tool.Fail("cannot open " + localArgUtf8 + ": the name cannot be expressed");
    if (!tool.LocalIsFolder(local)) return tool.Fail(localArgUtf8 + " is not a folder");
    const std::string localUtf8 = WithoutTrailingSlash(localArgUtf8);

    std::vector<LocalEntry> files;
    std::vector<std::string> skipped;
    WalkLocal(tool, local, {}, files, skipped);
    for (const auto& rel : skipped)
        tool.Err << kProgram << ": skipped " << localUtf8 << "/" << Cp1251ToTerminal(rel) << ": a linked folder\n";

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    const std::uint32_t start = tool.S.Clock.GetTickCount();
    // What the phone holds below the target: files that would be replaced and
    // folders that need not be made.
    const auto present = tool.ListBelow(target.Path);
    if (!present) return tool.Fail(tool.Because("cannot list " + phoneDirUtf8 + " on the phone"));
    std::set<std::string> existing;
    files::KnownFolders folders;
    // A folder with files in it exists, and so do all its parents.
    for (const auto& entry : *present) {
        existing.insert(AnsiUpperCase(entry.File.FileName));
        folders.Add(PhoneParent(entry.File.FileName));
    }

    CopyTally tally;
    for (const auto& file : files) {
        ++tally.Files;
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToTerminal(file.Relative);
        const PhonePath phone = CheckPhonePath(JoinPhonePath(target.Path, file.Relative), /*allowVolume=*/false);
        if (phone.Problem != PhonePathProblem::None) {
            tool.Fail(
                "cannot upload " + fileUtf8 + ": " +
                DescribePhonePathProblem(phone.Problem, Cp1251ToTerminal(JoinPhonePath(target.Path, file.Relative))));
            ++tally.Failed;
            continue;
        }
        std::int64_t size = 0;
        try {
            size = tool.S.Files.OpenReadUnshared(file.Path)->Size();
        } catch (const FileError& error) {
            tool.Fail("cannot open " + fileUtf8 + ": " + LocalReason(error));
            ++tally.Failed;
            continue;
        }
        const bool exists = existing.count(AnsiUpperCase(phone.Path)) != 0;
        if (UploadOne(tool, file.Path, fileUtf8, phone.Path, size, flags.Force, exists, &folders)) {
            tally.Bytes += static_cast<std::uint64_t>(size);
            continue;
        }
        ++tally.Failed;
        if (tool.UnplugSeen()) {
            const int rest = static_cast<int>(files.size()) - tally.Files;
            if (rest > 0) tool.Fail("the phone is gone; " + std::to_string(rest) + " more files were not uploaded");
            tally.Failed += rest;
            tally.Files = static_cast<int>(files.size());
            break;
        }
    }
    return tool.Summary(tally, start, "uploaded");
}

}  // namespace

int Put(Tool& tool, const CommandLine& line) {
    return line.Options.Recursive ? PutTree(tool, line.Args[0], line.Args[1], line.Options)
                                  : PutFile(tool, line.Args[0], line.Args[1], line.Options);
}

}  // namespace korvane::tool
