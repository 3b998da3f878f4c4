// get and get -r: phone files to local files. A download shows under its
// name only once every byte arrived; a local file is replaced only with -f.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/CopySteps.h"
#include "programs/korvane-p2k/LocalPaths.h"

namespace korvane::tool {

bool DownloadOne(Tool& tool, const TP2KFile& file, const std::string& local, const std::string& localUtf8, bool replace,
                 bool named) {
    const std::string phoneUtf8 = Cp1251ToTerminal(file.FileName);
    const files::PhoneEntry entry{file.FileName, file.Size, file.Attributes};
    tool.BeginTransfer();
    const files::TransferResult result =
        files::GetFile(tool.Phone(), entry, tool.System.Files, local, replace, tool.Progress(), /*throughLinks=*/named);
    tool.EndTransfer();
    tool.EndProgress();
    if (result.Ok()) {
        tool.Out << phoneUtf8 << " -> " << localUtf8 << " (" << file.Size << " bytes)\n";
        return true;
    }
    if (tool.StopSeen()) {
        tool.Fail("the download of " + phoneUtf8 + " was stopped; " + localUtf8 + " was not written");
        return false;
    }
    if (result.Status == TP2KStatus::LocalFile) {
        tool.Fail("cannot write " + localUtf8 + ": " + (result.LocalReason.empty() ? "failed" : result.LocalReason));
        return false;
    }
    if (tool.Unplugged()) {
        tool.Fail("the phone " + tool.HowItWent() + " during the download of " + phoneUtf8 + "; " + localUtf8 +
                  " was not written");
        return false;
    }
    tool.Fail(Tool::Because("the download of " + phoneUtf8 + " to " + localUtf8 + " failed", result));
    return false;
}

namespace {

int GetFile(Tool& tool, const std::string& phonePathUtf8, const std::string& localArgUtf8, const Flags& flags) {
    const PhonePath source = CheckPhonePathUtf8(phonePathUtf8, /*allowVolume=*/false);
    if (source.Problem != PhonePathProblem::None)
        return tool.Fail(DescribePhonePathProblem(source.Problem, phonePathUtf8));
    const std::string baseUtf8 = Cp1251ToTerminal(PhoneBaseName(source.Path));
    if (!tool.LocalNameAllowed(PhoneBaseName(source.Path)) &&
        (localArgUtf8.empty() || tool.LocalIsFolder(tool.LocalPath(localArgUtf8))))
        return tool.Fail("the name of " + phonePathUtf8 + " cannot be a local file name here; give LOCAL");
    std::string localUtf8 = localArgUtf8.empty() ? baseUtf8 : localArgUtf8;
    std::string local = tool.LocalPath(localUtf8);
    if (local.empty()) return tool.Fail("cannot write " + localUtf8 + ": the name cannot be expressed");
    const bool intoFolder = !localArgUtf8.empty() && (localArgUtf8.back() == '/' || localArgUtf8.back() == '\\');
    if (tool.LocalIsFolder(local)) {
        // Into a folder, under the phone file's own name.
        localUtf8 += (intoFolder ? "" : "/") + baseUtf8;
        local = LocalJoin(local, PhoneBaseName(source.Path));
        if (tool.LocalIsFolder(local)) return tool.Fail(localUtf8 + " is a folder");
    } else if (intoFolder) {
        return tool.Fail("the folder " + localArgUtf8 + " does not exist");
    }
    if (tool.LocalExists(local) && !flags.Force) return tool.Fail(localUtf8 + " exists; -f replaces it");
    const std::string parent = LocalParent(local);
    if (!parent.empty() && !tool.LocalIsFolder(parent))
        return tool.Fail("the folder of " + localUtf8 + " does not exist");

    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, source.Path, phonePathUtf8); status >= 0) return status;
    std::optional<TP2KFile> file;
    if (!tool.LookUp(source.Path, file))
        return tool.Fail(tool.Because("cannot look " + phonePathUtf8 + " up on the phone"));
    if (!file) {
        const auto folder = tool.HasFilesBelow(source.Path);
        if (folder && *folder) return tool.Fail(phonePathUtf8 + " is a folder on the phone; get -r copies folders");
        return tool.Fail("no such file on the phone: " + phonePathUtf8);
    }
    return DownloadOne(tool, *file, local, localUtf8, flags.Force, /*named=*/true) ? kExitOk : kExitFailure;
}

int GetTree(Tool& tool, const std::string& phoneDirUtf8, const std::string& localArgUtf8, const Flags& flags) {
    FolderDownload download;
    if (const int status = StartFolderDownload(tool, phoneDirUtf8, localArgUtf8, "get copies it without -r", download);
        status >= 0)
        return status;
    const std::string& local = download.Local;
    const std::string& localUtf8 = download.LocalUtf8;
    const bool localExists = download.LocalExists;
    const std::uint32_t start = download.Start;
    const std::vector<FileBelow>* entries = &download.Listed;
    if (!localExists && !tool.System.Files.CreateDirectoryA(local))
        return tool.Fail("cannot make the folder " + localUtf8);

    CopyTally tally;
    std::set<std::string> madeFolders;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (tool.StopSeen()) {
            tally.Failed += static_cast<int>(entries->size() - i);
            tally.Files += static_cast<int>(entries->size() - i);
            break;
        }
        const FileBelow& entry = (*entries)[i];
        ++tally.Files;
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToTerminal(entry.Relative);
        // The phone's names become local names: every level must be a plain
        // name, so nothing lands outside the target folder.
        const std::vector<std::string> levels = LocalLevels(tool, entry.Relative);
        if (levels.empty()) {
            tool.Fail("skipped " + Cp1251ToTerminal(entry.File.FileName) + ": its name cannot be a local file name");
            ++tally.Failed;
            continue;
        }
        const std::string target = MakeLocalFolders(tool, local, levels, madeFolders);
        if (target.empty()) {
            tool.Fail("cannot make the folder for " + fileUtf8);
            ++tally.Failed;
            continue;
        }
        if (tool.LocalIsFolder(target)) {
            tool.Fail("skipped " + Cp1251ToTerminal(entry.File.FileName) + ": " + fileUtf8 + " is a folder");
            ++tally.Failed;
            continue;
        }
        if (tool.LocalExists(target) && !flags.Force) {
            tool.Fail(fileUtf8 + " exists; -f replaces it");
            ++tally.Failed;
            continue;
        }
        if (DownloadOne(tool, entry.File, target, fileUtf8, flags.Force, /*named=*/false)) {
            tally.Bytes += entry.File.Size;
            continue;
        }
        ++tally.Failed;
        if (tool.UnplugSeen()) {
            const int rest = static_cast<int>(entries->size() - i - 1);
            if (rest > 0) tool.Fail("the phone is gone; " + std::to_string(rest) + " more files were not downloaded");
            tally.Failed += rest;
            tally.Files += rest;
            break;
        }
    }
    return tool.Summary(tally, start, "downloaded");
}

}  // namespace

int Get(Tool& tool, const CommandLine& line) {
    // Args[1] can be read directly because the command table demands two arguments with -r;
    // without it LOCAL may be missing, and GetFile takes an empty text for that.
    return line.Options.Recursive ? GetTree(tool, line.Args[0], line.Args[1], line.Options)
                                  : GetFile(tool, line.Args[0], line.Arg(1), line.Options);
}

}  // namespace korvane::tool
