// put and put -r: local files to the phone. A file that exists there is
// replaced only with -f, and the old one stays until the new one is complete.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/FolderFetch.h"
#include "files/StatusCodes.h"
#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/CopySteps.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

namespace {

// What a failed replace left on the phone, told before why it failed.
void ReplaceOutcome(Tool& tool, const files::TransferResult& result, const std::string& phoneUtf8) {
    if (result.OldLeft) tool.Err << kProgram << ": the old " << phoneUtf8 << " is still on the phone, unchanged\n";
    if (!result.NewLeftAt.empty())
        tool.Err << kProgram << ": the new content stands complete on the phone under "
                 << Cp1251ToTerminal(result.NewLeftAt) << "\n";
}

}  // namespace

// The old file stays on the phone until the new content stands complete
// there (beside it under a temporary name first), so a replace that is cut
// off never leaves the name with neither file.
bool UploadOne(Tool& tool, const std::string& local, const std::string& localUtf8, const std::string& phonePath,
               std::int64_t size, bool replace, bool exists, files::KnownFolders* known) {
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
        source = tool.System.Files.OpenReadUnshared(local);
    } catch (const FileError& error) {
        tool.Fail("cannot open " + localUtf8 + ": " + LocalReason(error));
        return false;
    }
    files::PutOptions options;
    options.Exists = exists;
    options.Folders = known;
    options.Progress = tool.Progress();
    options.Record = tool.Record();
    // The source is read once more to write it under its name, after the old
    // file was deleted; a source that cannot be read again fails that step.
    // The first reading is over by then, and its unshared open must end
    // before the file can be opened again.
    options.ReadAgain = [&tool, &local, &source]() -> std::unique_ptr<IInputStream> {
        source.reset();
        try {
            return tool.System.Files.OpenReadUnshared(local);
        } catch (const FileError&) {
            return nullptr;
        }
    };
    tool.BeginTransfer();
    const files::TransferResult result = files::PutFile(tool.Phone(), *source, phonePath, options);
    tool.EndTransfer();
    tool.EndProgress();
    source.reset();
    if (result.Ok()) {
        tool.Out << localUtf8 << " -> " << phoneUtf8 << " (" << size << " bytes)\n";
        if (!result.NewLeftAt.empty())
            tool.Err << kProgram << ": " << Cp1251ToTerminal(result.NewLeftAt)
                     << " is left on the phone: a copy of the same content that the phone did not delete\n";
        return true;
    }
    ReplaceOutcome(tool, result, phoneUtf8);
    if (tool.StopSeen()) {
        tool.Fail("the upload of " + localUtf8 + " was stopped; " + phoneUtf8 +
                  (result.OldLeft
                       ? " was not replaced"
                       : (result.PartialLeft ? " is incomplete on the phone: upload it again" : " was not written")));
        return false;
    }
    if (result.FailedAt == files::TransferResult::Step::Replace) {
        // A refusal is the phone's word on this very file: no step of the user's changes it.
        if (result.Status == TP2KStatus::Refused)
            tool.Fail("cannot replace " + phoneUtf8 + ": " +
                      files::DescribeFailedAction("delete the old file", result.Status, result.Reason));
        else
            tool.Fail(Tool::Because("cannot replace " + phoneUtf8 + ": the phone did not delete the old file", result));
        return false;
    }
    if (result.EmptyNotKept) {
        tool.Fail(localUtf8 + " is empty, and the phone kept no empty file under " + phoneUtf8 +
                  " after its open and close; only files with content can be put on this phone");
        return false;
    }
    if (result.Status == TP2KStatus::LocalFile) {
        tool.Fail("cannot read " + localUtf8 + " as it was when the upload began (it changed meanwhile, or a read " +
                  "failed); nothing of it was left on the phone under its name");
        return false;
    }
    if (tool.Unplugged()) {
        const bool partHere = result.PartialLeft && !result.OldLeft;
        tool.Fail("the phone " + tool.HowItWent() + " during the upload; " + phoneUtf8 +
                  (result.OldLeft ? " was not replaced"
                                  : (partHere ? " is incomplete on the phone: upload it again" : " was not written")));
        return false;
    }
    tool.Fail(Tool::Because("the upload of " + localUtf8 + " to " + phoneUtf8 + " failed", result));
    return false;
}

namespace {

// The name a replace gives its new content: a file of that name is taken for
// what a cut replace left, and the next replace in its folder deletes it.
std::string ReplacementNameRefused(const std::string& localUtf8) {
    return "cannot upload " + localUtf8 +
           ": the name is the one Korvane gives a replace's new content, which the next replace in that "
           "folder deletes; give the file another name";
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
        size = tool.System.Files.OpenReadUnshared(local)->Size();
    } catch (const FileError& error) {
        return tool.Fail("cannot open " + localUtf8 + ": " + LocalReason(error));
    }
    if (size > INT32_MAX) return tool.Fail(localUtf8 + " is too large for the phone");

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, target.Path, phonePathUtf8); status >= 0) return status;
    std::string phonePath = target.Path;
    // Onto a folder that exists, as cp does: the file goes into it under its own name.
    bool into = intoFolder;
    bool seenFolder = false;
    if (!into) {
        const auto folder = tool.HasFilesBelow(target.Path);
        if (!folder) return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
        into = seenFolder = *folder;
    }
    if (into) {
        const std::string nameUtf8 = LocalBaseName(localUtf8);
        const PhonePath inside = CheckPhonePathUtf8(Cp1251ToUtf8(target.Path) + "/" + nameUtf8, /*allowVolume=*/false);
        if (inside.Problem != PhonePathProblem::None)
            return tool.Fail(DescribePhonePathProblem(inside.Problem, Cp1251ToUtf8(target.Path) + "/" + nameUtf8));
        phonePath = inside.Path;
    }
    if (files::IsReplacementName(phonePath)) return tool.Fail(ReplacementNameRefused(localUtf8));
    if (!seenFolder)
        if (const int status = CheckFolderNotFile(tool, PhoneParent(phonePath)); status >= 0) return status;
    const std::string shownUtf8 = Cp1251ToTerminal(phonePath);
    std::optional<TP2KFile> existing;
    if (!tool.LookUp(phonePath, existing))
        return tool.Fail(tool.Because("cannot look " + shownUtf8 + " up on the phone"));
    const bool exists = existing.has_value();
    if (exists && !flags.Force) return tool.Fail(shownUtf8 + " exists on the phone; -f replaces it");
    return UploadOne(tool, local, localUtf8, phonePath, size, flags.Force, exists) ? kExitOk : kExitFailure;
}

int PutTree(Tool& tool, const std::string& localArgUtf8, const std::string& phoneDirUtf8, const Flags& flags) {
    FolderUpload upload;
    if (const int status = StartFolderUpload(tool, localArgUtf8, phoneDirUtf8, upload); status >= 0) return status;
    const PhonePath& target = upload.Target;
    const std::string& localUtf8 = upload.LocalUtf8;
    const std::vector<LocalEntry>& files = upload.Tree.Files;
    const std::uint32_t start = upload.Start;
    // What the phone holds below the target: files that would be replaced and
    // folders that need not be made.
    const std::vector<FileBelow>* present = &upload.Present;
    std::set<std::string> existing;
    files::KnownFolders folders;
    // A folder with files in it exists, and so do all its parents.
    for (const auto& entry : *present) {
        existing.insert(AnsiUpperCase(entry.File.FileName));
        folders.Add(PhoneParent(entry.File.FileName));
    }

    CopyTally tally;
    for (const auto& file : files) {
        if (tool.StopSeen()) {
            tally.Failed += static_cast<int>(files.size()) - tally.Files;
            tally.Files = static_cast<int>(files.size());
            break;
        }
        ++tally.Files;
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToTerminal(file.Relative);
        const PhonePath phone = CheckUploadPath(JoinPhonePath(target.Path, file.Relative));
        if (phone.Problem != PhonePathProblem::None) {
            tool.Fail("cannot upload " + localUtf8 + "/" + UploadPathToTerminal(file.Relative) + ": " +
                      DescribePhonePathProblem(phone.Problem,
                                               UploadPathToTerminal(JoinPhonePath(target.Path, file.Relative))));
            ++tally.Failed;
            continue;
        }
        if (files::IsReplacementName(phone.Path)) {
            tool.Fail(ReplacementNameRefused(fileUtf8));
            ++tally.Failed;
            continue;
        }
        std::int64_t size = 0;
        try {
            size = tool.System.Files.OpenReadUnshared(file.Path)->Size();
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
