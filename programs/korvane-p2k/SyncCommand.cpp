// sync: a local folder and a phone folder kept in step, either way. Only what
// differs moves: a file the other side lacks or holds with another size, or
// whose content differs from what the phone's upload record says was sent;
// with --delete, what the other side no longer has goes. Every file moves
// through the same steps as put and get, so a run that is cut off leaves each
// file whole or absent, and the next run finishes the job.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/CopySteps.h"
#include "programs/korvane-p2k/LocalPaths.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

namespace {

// What one run did, for its summary.
struct SyncTally {
    int Copied = 0;     // files sent or fetched (or that would be, in a dry run)
    int Deleted = 0;    // files deleted (or that would be)
    int Unchanged = 0;  // files already the same on both sides
    int Failed = 0;     // files that were to be copied or deleted and were not
    std::uint64_t Bytes = 0;
};

// Which way a run copies, for its messages.
struct Direction {
    const char* Verb;     // "uploaded"
    const char* DryVerb;  // "upload"
};
constexpr Direction kToPhone{"uploaded", "upload"};
constexpr Direction kFromPhone{"downloaded", "download"};

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// "3 files, 3525 bytes uploaded in 0.4 s (8.6 KiB/s); 97 unchanged, 1 deleted",
// then the failures; the run's exit status.
int SyncSummary(Tool& tool, const SyncTally& tally, std::uint32_t startMs, const Direction& way, bool dryRun) {
    if (dryRun) {
        tool.Out << Plural(tally.Copied, " file, ", " files, ") << tally.Bytes << " bytes to " << way.DryVerb << "; "
                 << tally.Unchanged << " unchanged, " << tally.Deleted << " to delete (a dry run: nothing changed)\n";
    } else {
        const std::uint32_t ms = tool.System.Clock.GetTickCount() - startMs;
        tool.Out << Plural(tally.Copied, " file, ", " files, ") << tally.Bytes << " bytes " << way.Verb << " in "
                 << Seconds(ms);
        if (ms > 0) tool.Out << " (" << HumanBytes(tally.Bytes * 1000 / ms) << "/s)";
        tool.Out << "; " << tally.Unchanged << " unchanged, " << tally.Deleted << " deleted\n";
    }
    if (tally.Failed == 0) return kExitOk;
    return tool.Fail(Plural(tally.Failed, " file", " files") + " failed");
}

using files::IsReplacementName;

// A local file's size; nullopt (after a message) when it cannot be opened.
std::optional<std::int64_t> LocalSize(Tool& tool, const std::string& path, const std::string& utf8) {
    try {
        return tool.System.Files.OpenReadUnshared(path)->Size();
    } catch (const FileError& error) {
        tool.Fail("cannot open " + utf8 + ": " + LocalReason(error));
        return std::nullopt;
    }
}

// The hash of a local file's bytes, as the upload record keeps it; nullopt
// when the file cannot be read.
std::optional<std::uint64_t> LocalHash(IFileSystem& files, const std::string& path) {
    try {
        const auto stream = files.OpenReadUnshared(path);
        return files::HashContent(*stream).Hash;
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The hash the record keeps for the file that arrived under phonePath with
// this size; nullopt when it knows no such file (a part still in flight, a
// file it never sent, a lost record).
std::optional<std::uint64_t> RecordedHash(Tool& tool, const std::string& phonePath, std::uint32_t size) {
    const files::UploadRecord* record = tool.RecordToConsult();
    if (!record) return std::nullopt;
    const auto entry = record->ArrivedAs(phonePath, size);
    if (!entry || entry->Hash == 0) return std::nullopt;
    return entry->Hash;
}

// Every folder above a file below the top folder, by its upper-case name:
// "x/y/f" -> "X" = "x", "X/Y" = "x/y".
void AddFoldersOf(const std::string& relative, std::map<std::string, std::string>& folders) {
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        folders.emplace(AnsiUpperCase(relative.substr(0, slash)), relative.substr(0, slash));
}

// Deepest first, so a folder is empty of folders when its turn comes.
std::vector<std::string> DeepestFirst(const std::map<std::string, std::string>& folders) {
    std::vector<std::string> ordered;
    for (const auto& [upper, folder] : folders) ordered.push_back(upper);
    std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    return ordered;
}

// After a failure: when the phone left, the rest of the run is told as not
// done and true is returned.
bool StopWhenGone(Tool& tool, SyncTally& tally, int rest, const Direction& way) {
    if (!tool.Unplugged()) return false;
    const std::string notDone =
        rest > 0 ? "; " + Plural(rest, " more file was not ", " more files were not ") + way.Verb : std::string();
    tool.Fail("the phone is gone" + notDone + "; plug it in again and run sync again to finish");
    tally.Failed += rest;
    return true;
}

// ---- LOCALDIR to PHONEDIR.

// A local file and the phone path it is kept at.
struct Outgoing {
    const LocalEntry* File;
    std::string PhonePath;  // Windows-1251
    std::string Utf8;       // the local name as the user sees it
    // A phone file where a folder of the path would be, which --delete
    // deletes first (Windows-1251; empty: none).
    std::string InTheWay = {};
};

int SyncToPhone(Tool& tool, const std::string& localArgUtf8, const std::string& phoneDirUtf8, const Flags& flags) {
    FolderUpload upload;
    if (const int status = StartFolderUpload(tool, localArgUtf8, phoneDirUtf8, upload); status >= 0) return status;
    const PhonePath& target = upload.Target;
    const std::string& localUtf8 = upload.LocalUtf8;
    const LocalTree& tree = upload.Tree;
    const std::uint32_t start = upload.Start;
    const std::vector<FileBelow>* present = &upload.Present;

    SyncTally tally;
    // What LOCALDIR holds, by name below it without regard to case, as the phone compares names.
    std::vector<Outgoing> outgoing;
    std::set<std::string> wanted;
    std::set<std::string> localFolders;
    for (const auto& folder : tree.Folders) localFolders.insert(AnsiUpperCase(folder.Relative));
    for (const auto& file : tree.Files) {
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToTerminal(file.Relative);
        const std::string joined = JoinPhonePath(target.Path, file.Relative);
        const PhonePath phone = CheckUploadPath(joined);
        if (phone.Problem != PhonePathProblem::None) {
            tool.Fail("cannot upload " + localUtf8 + "/" + UploadPathToTerminal(file.Relative) + ": " +
                      DescribePhonePathProblem(phone.Problem, UploadPathToTerminal(joined)));
            ++tally.Failed;
            continue;
        }
        if (IsReplacementName(phone.Path)) {
            tool.Fail("skipped " + fileUtf8 + ": the name is the one Korvane gives a replace's new content");
            ++tally.Failed;
            continue;
        }
        if (!wanted.insert(AnsiUpperCase(file.Relative)).second) {
            tool.Fail("skipped " + fileUtf8 +
                      ": another local file has the same name but for case, and the phone "
                      "keeps one file for both");
            ++tally.Failed;
            continue;
        }
        outgoing.push_back({&file, phone.Path, fileUtf8});
    }

    // What the phone holds below PHONEDIR: folders with files in them exist.
    std::map<std::string, const FileBelow*> onPhone;
    files::KnownFolders known;
    for (const auto& entry : *present) {
        known.Add(PhoneParent(entry.File.FileName));
        if (!IsReplacementName(entry.File.FileName)) onPhone[AnsiUpperCase(entry.Relative)] = &entry;
    }

    // A name that is a file on one side and a folder on the other cannot be
    // kept in step: it is told as what it is, in a dry run as in a real one;
    // only a phone file in the way of a local folder goes with --delete,
    // before the files of the folder are sent.
    std::map<std::string, std::string> phoneFolders;
    for (const auto& entry : *present) AddFoldersOf(entry.Relative, phoneFolders);
    std::vector<Outgoing> fitting;
    for (const auto& file : outgoing) {
        const std::string key = AnsiUpperCase(file.File->Relative);
        if (phoneFolders.count(key)) {
            tool.Fail("skipped " + file.Utf8 + ": the phone has a folder of that name, " +
                      Cp1251ToTerminal(file.PhonePath));
            ++tally.Failed;
            continue;
        }
        std::string clash;
        for (std::size_t slash = key.find('/'); slash != std::string::npos && clash.empty();
             slash = key.find('/', slash + 1))
            if (onPhone.count(key.substr(0, slash)))
                clash = JoinPhonePath(target.Path, file.File->Relative.substr(0, slash));
        if (!clash.empty() && !flags.Delete) {
            tool.Fail("skipped " + file.Utf8 + ": the phone has a file where its folder would be, " +
                      Cp1251ToTerminal(clash));
            ++tally.Failed;
            continue;
        }
        fitting.push_back(file);
        fitting.back().InTheWay = clash;
    }
    outgoing = std::move(fitting);

    // A linked folder is skipped, not gone: what the phone holds under its
    // name stays.
    const auto underSkipped = [&](const std::string& relative) {
        const std::string key = AnsiUpperCase(relative);
        return std::any_of(tree.Skipped.begin(), tree.Skipped.end(), [&](const std::string& skipped) {
            const std::string folder = AnsiUpperCase(skipped);
            return key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
        });
    };

    // Deletions first: the phone's memory is small, and the room may be needed.
    std::map<std::string, std::string> keptFolders;     // folders that still hold a file of the phone's
    std::map<std::string, std::string> emptiedFolders;  // folders a deleted file leaves behind
    std::set<std::string> undeleted;                    // upper-case paths the phone kept
    for (const FileBelow& entry : *present) {
        const std::string& path = entry.File.FileName;
        const std::string shown = Cp1251ToTerminal(path);
        const bool leftover = IsReplacementName(path);
        if (!leftover &&
            (!flags.Delete || wanted.count(AnsiUpperCase(entry.Relative)) || underSkipped(entry.Relative))) {
            AddFoldersOf(entry.Relative, keptFolders);
            continue;
        }
        // A replace that was cut off leaves its new content beside the old
        // file; the local file is the content now, so the copy goes.
        if (flags.DryRun) {
            tool.Out << (leftover ? "would remove " : "would delete ") << shown << "\n";
        } else if (tool.Phone().Delete(path)) {
            if (tool.Record()) tool.Record()->Forget(path);
            tool.Out << (leftover ? "removed " + shown + ": left by a replace that was cut off" : "deleted " + shown)
                     << "\n";
        } else {
            AddFoldersOf(entry.Relative, keptFolders);
            undeleted.insert(AnsiUpperCase(path));
            // A copy the phone would not delete costs room, not data: the next replace there deletes it.
            if (leftover) continue;
            tool.Fail(tool.FailedTo("delete " + shown));
            ++tally.Failed;
            if (StopWhenGone(tool, tally, static_cast<int>(outgoing.size()), kToPhone))
                return SyncSummary(tool, tally, start, kToPhone, flags.DryRun);
            continue;
        }
        if (!leftover) ++tally.Deleted;
        AddFoldersOf(entry.Relative, emptiedFolders);
    }
    // The folders the deletions emptied, where LOCALDIR has no such folder.
    for (const auto& folder : DeepestFirst(emptiedFolders)) {
        if (!flags.Delete || keptFolders.count(folder) || localFolders.count(folder)) continue;
        const std::string path = JoinPhonePath(target.Path, emptiedFolders.at(folder));
        const std::string shown = Cp1251ToTerminal(path);
        if (flags.DryRun) {
            tool.Out << "would remove " << shown << "\n";
        } else if (tool.Phone().RemoveFolder(path)) {
            tool.Out << "removed " << shown << "\n";
        } else {
            // An empty folder on the phone cannot be seen; one it refuses to
            // remove may hold one, and costs nothing kept.
            tool.Err << kProgram << ": kept the folder " << shown << ": the phone did not remove it\n";
        }
    }

    for (std::size_t i = 0; i < outgoing.size(); ++i) {
        if (tool.StopSeen()) {
            tally.Failed += static_cast<int>(outgoing.size() - i);
            break;
        }
        const Outgoing& file = outgoing[i];
        if (!file.InTheWay.empty() && undeleted.count(AnsiUpperCase(file.InTheWay))) {
            tool.Fail("skipped " + file.Utf8 + ": the phone kept a file where its folder would be, " +
                      Cp1251ToTerminal(file.InTheWay));
            ++tally.Failed;
            continue;
        }
        const auto size = LocalSize(tool, file.File->Path, file.Utf8);
        if (!size) {
            ++tally.Failed;
            continue;
        }
        const auto found = onPhone.find(AnsiUpperCase(file.File->Relative));
        const bool exists = found != onPhone.end();
        if (exists && found->second->File.Size == *size) {
            const auto recorded = RecordedHash(tool, file.PhonePath, static_cast<std::uint32_t>(*size));
            if (recorded && LocalHash(tool.System.Files, file.File->Path) == recorded) {
                ++tally.Unchanged;
                continue;
            }
        }
        if (flags.DryRun) {
            tool.Out << "would upload " << file.Utf8 << " -> " << Cp1251ToTerminal(file.PhonePath) << " (" << *size
                     << " bytes)\n";
        } else if (!UploadOne(tool, file.File->Path, file.Utf8, file.PhonePath, *size, /*replace=*/true, exists,
                              &known)) {
            ++tally.Failed;
            if (tool.UnplugSeen() && StopWhenGone(tool, tally, static_cast<int>(outgoing.size() - i - 1), kToPhone))
                break;
            continue;
        }
        ++tally.Copied;
        tally.Bytes += static_cast<std::uint64_t>(*size);
    }
    return SyncSummary(tool, tally, start, kToPhone, flags.DryRun);
}

// ---- PHONEDIR to LOCALDIR.

int SyncFromPhone(Tool& tool, const std::string& phoneDirUtf8, const std::string& localArgUtf8, const Flags& flags) {
    FolderDownload download;
    if (const int status = StartFolderDownload(tool, phoneDirUtf8, localArgUtf8, "get copies it", download);
        status >= 0)
        return status;
    const std::string& local = download.Local;
    const std::string& localUtf8 = download.LocalUtf8;
    const bool localExists = download.LocalExists;
    const std::uint32_t start = download.Start;
    const std::vector<FileBelow>* listed = &download.Listed;
    std::vector<const FileBelow*> entries;
    std::set<std::string> onPhone;  // names below PHONEDIR, upper case
    std::map<std::string, std::string> phoneFolders;
    for (const auto& entry : *listed) {
        if (IsReplacementName(entry.File.FileName)) continue;
        entries.push_back(&entry);
        onPhone.insert(AnsiUpperCase(entry.Relative));
        AddFoldersOf(entry.Relative, phoneFolders);
    }

    const LocalTree tree = localExists ? WalkLocal(tool.System.Files, local) : LocalTree{};
    for (const auto& rel : tree.Skipped)
        tool.Err << kProgram << ": skipped " << localUtf8 << "/" << Cp1251ToTerminal(rel) << ": a linked folder\n";
    // The phone lists files only: a folder it lacks and an empty one look
    // the same, and a mistyped PHONEDIR must not empty LOCALDIR.
    if (flags.Delete && entries.empty() && !tree.Files.empty())
        return tool.Fail("nothing on the phone under " + phoneDirUtf8 + ", and --delete would delete every file in " +
                         localUtf8 + "; check the path with korvane-p2k ls");

    SyncTally tally;
    if (flags.Delete) {
        // A local name that differs from the phone's only in case is the same
        // file where the system ignores case: it stays.
        for (const auto& file : tree.Files) {
            if (onPhone.count(AnsiUpperCase(file.Relative))) continue;
            const std::string shown = localUtf8 + "/" + Cp1251ToTerminal(file.Relative);
            if (flags.DryRun) {
                tool.Out << "would delete " << shown << "\n";
            } else if (tool.System.Files.DeleteFileA(file.Path)) {
                tool.Out << "deleted " << shown << "\n";
            } else {
                tool.Fail("cannot delete " + shown);
                ++tally.Failed;
                continue;
            }
            ++tally.Deleted;
        }
        // Folders the phone has no file below, deepest first; one that is not
        // empty (a file that could not be deleted) stays.
        for (auto folder = tree.Folders.rbegin(); folder != tree.Folders.rend(); ++folder) {
            if (phoneFolders.count(AnsiUpperCase(folder->Relative))) continue;
            const std::string shown = localUtf8 + "/" + Cp1251ToTerminal(folder->Relative);
            if (flags.DryRun)
                tool.Out << "would remove " << shown << "\n";
            else if (tool.System.Files.RemoveDirectoryA(folder->Path))
                tool.Out << "removed " << shown << "\n";
        }
    }
    if (!localExists && !flags.DryRun && !tool.System.Files.CreateDirectoryA(local))
        return tool.Fail("cannot make the folder " + localUtf8);

    std::set<std::string> madeFolders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (tool.StopSeen()) {
            tally.Failed += static_cast<int>(entries.size() - i);
            break;
        }
        const FileBelow& entry = *entries[i];
        const std::string fileUtf8 = localUtf8 + "/" + Cp1251ToTerminal(entry.Relative);
        // The phone's names become local names: every level must be a plain
        // name, so nothing lands outside LOCALDIR.
        const std::vector<std::string> levels = LocalLevels(tool, entry.Relative);
        if (levels.empty()) {
            tool.Fail("skipped " + Cp1251ToTerminal(entry.File.FileName) + ": its name cannot be a local file name");
            ++tally.Failed;
            continue;
        }
        const files::LocalWay way = files::LookAlong(tool.System.Files, local, levels);
        if (way.Blocked()) {
            std::string relative;
            for (std::size_t level = 0; level <= way.BlockedAt; ++level) relative += (level ? "/" : "") + levels[level];
            // A linked folder on the way may lead anywhere; the dry run says so too.
            tool.Fail(
                "skipped " + Cp1251ToTerminal(entry.File.FileName) + ": " + localUtf8 + "/" +
                Cp1251ToTerminal(relative) +
                (way.BlockedByLink ? " is a symbolic link, not followed" : " is a file where the phone has a folder"));
            ++tally.Failed;
            continue;
        }
        const std::string& path = way.Path;
        if (const auto attributes = way.Last) {
            if ((*attributes & kFileAttributeDirectory) != 0) {
                tool.Fail("skipped " + Cp1251ToTerminal(entry.File.FileName) + ": " + fileUtf8 + " is a folder");
                ++tally.Failed;
                continue;
            }
            // A link inside LOCALDIR may lead anywhere: the dry run says what the real run does.
            if ((*attributes & kFileAttributeReparsePoint) != 0) {
                tool.Fail("cannot write " + fileUtf8 + ": " + IFileSystem::kNotThroughLink);
                ++tally.Failed;
                continue;
            }
            const files::PhoneEntry phoneFile{entry.File.FileName, entry.File.Size, entry.File.Attributes};
            if (files::LocalCopyUnchanged(tool.System.Files, path, phoneFile, tool.RecordToConsult())) {
                ++tally.Unchanged;
                continue;
            }
        }
        if (flags.DryRun) {
            tool.Out << "would download " << Cp1251ToTerminal(entry.File.FileName) << " -> " << fileUtf8 << " ("
                     << entry.File.Size << " bytes)\n";
        } else {
            const std::string target = MakeLocalFolders(tool, local, levels, madeFolders);
            if (target.empty()) {
                tool.Fail("cannot make the folder for " + fileUtf8);
                ++tally.Failed;
                continue;
            }
            if (!DownloadOne(tool, entry.File, target, fileUtf8, /*replace=*/true, /*named=*/false)) {
                ++tally.Failed;
                if (tool.UnplugSeen() &&
                    StopWhenGone(tool, tally, static_cast<int>(entries.size() - i - 1), kFromPhone))
                    break;
                continue;
            }
        }
        ++tally.Copied;
        tally.Bytes += entry.File.Size;
    }
    return SyncSummary(tool, tally, start, kFromPhone, flags.DryRun);
}

}  // namespace

int Sync(Tool& tool, const CommandLine& line) {
    return line.Options.FromPhone ? SyncFromPhone(tool, line.Args[0], line.Args[1], line.Options)
                                  : SyncToPhone(tool, line.Args[0], line.Args[1], line.Options);
}

}  // namespace korvane::tool
