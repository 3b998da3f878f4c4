// rm, mkdir and rmdir: files and folders on the phone. The phone lists files,
// not folders: a folder is seen to exist when files lie in it.
#include <optional>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/CopySteps.h"

namespace korvane::tool {

int Remove(Tool& tool, const CommandLine& line) {
    const std::string& phonePathUtf8 = line.Args[0];
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (path.Problem != PhonePathProblem::None) return tool.Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, path.Path, phonePathUtf8); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!tool.LookUp(path.Path, file))
        return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (!file) {
        const auto folder = tool.HasFilesBelow(path.Path);
        if (folder && *folder) return tool.Fail(phonePathUtf8 + " is a folder; rmdir removes empty folders");
        return tool.Fail("no such file on the phone: " + phonePathUtf8);
    }
    if (!tool.Phone().Delete(file->FileName)) return tool.Fail(tool.FailedTo("delete " + phonePathUtf8));
    tool.Out << "deleted " << phonePathUtf8 << "\n";
    return kExitOk;
}

int MakeFolder(Tool& tool, const CommandLine& line) {
    const std::string& phonePathUtf8 = line.Args[0];
    const bool parents = line.Options.Parents;
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/parents);
    if (path.Problem == PhonePathProblem::VolumeOnly)
        return tool.Fail("the volume " + phonePathUtf8 + " exists already");
    if (path.Problem != PhonePathProblem::None) return tool.Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, path.Path, phonePathUtf8); status >= 0) return status;
    const std::vector<std::string> levels = SplitPhonePath(path.Path);
    if (levels.size() < 2) return kExitOk;  // mkdir -p of a volume

    // A file of the name is no folder; the folder exists when files lie in it.
    std::optional<TP2KFile> file;
    if (!tool.LookUp(path.Path, file))
        return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (file) return tool.Fail(phonePathUtf8 + " is a file on the phone");
    const auto full = tool.HasFilesBelow(path.Path);
    if (!full) return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (*full) return parents ? kExitOk : tool.Fail("the folder " + phonePathUtf8 + " exists already");
    // A file above it would only be told as a refusal.
    if (const int status = CheckFolderNotFile(tool, PhoneParent(path.Path)); status >= 0) return status;

    std::string current = levels[0];
    for (std::size_t i = 1; i < levels.size(); ++i) {
        current = JoinPhonePath(current, levels[i]);
        const bool last = i + 1 == levels.size();
        if (!last && !parents) continue;
        if (tool.Phone().MakeFolder(current)) {
            tool.Out << "made " << Cp1251ToTerminal(current) << "\n";
            continue;
        }
        // A parent that exists refuses to be made again: go on to the next level.
        if (!last) continue;
        // The phone lists files only: an empty folder that exists and a
        // refusal look the same.
        if (parents)
            return tool.Fail(tool.Because("cannot make the folder " + phonePathUtf8 +
                                          ": the phone refused it; it may exist already"));
        return tool.Fail(tool.Because("cannot make the folder " + phonePathUtf8 +
                                      ": the phone refused it; it may exist already, or its parent folder is missing"));
    }
    return kExitOk;
}

int RemoveFolder(Tool& tool, const CommandLine& line) {
    const std::string& phonePathUtf8 = line.Args[0];
    const PhonePath path = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (path.Problem == PhonePathProblem::VolumeOnly) return tool.Fail("a volume cannot be removed: " + phonePathUtf8);
    if (path.Problem != PhonePathProblem::None) return tool.Fail(DescribePhonePathProblem(path.Problem, phonePathUtf8));
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, path.Path, phonePathUtf8); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!tool.LookUp(path.Path, file))
        return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (file) return tool.Fail(phonePathUtf8 + " is a file; rm deletes files");
    const auto full = tool.HasFilesBelow(path.Path);
    if (!full) return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (*full) return tool.Fail("the folder " + phonePathUtf8 + " is not empty");
    if (!tool.Phone().RemoveFolder(path.Path)) return tool.Fail(tool.FailedTo("remove the folder " + phonePathUtf8));
    tool.Out << "removed " << phonePathUtf8 << "\n";
    return kExitOk;
}

}  // namespace korvane::tool
