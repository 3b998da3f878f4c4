// ls and tree: the phone's files, as its search finds them and as a tree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "p2k/PhonePaths.h"
#include "programs/korvane-p2k/Commands.h"
#include "programs/korvane-p2k/CopySteps.h"
#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {

// Text with a '|' goes to the phone's search unchanged; other text is checked as a path and listed
// with ListBelow. Both ways print each file as it is reported, through the same print.
int List(Tool& tool, const CommandLine& line) {
    const std::string argUtf8 = line.Args.empty() ? std::string(kDefaultListPattern) : line.Args[0];
    const auto print = [&tool](const files::PhoneEntry& file) {
        tool.Out << ListColumns(file.Size, file.Attributes) << Cp1251ToTerminal(file.Path) << "\n";
    };
    // A pattern of the phone's own search form ("/a/mobile/|*.jpg") goes as it is.
    if (argUtf8.find('|') != std::string::npos) {
        // The search takes Windows-1251, so a character outside it is refused before the phone is
        // opened.
        if (!Utf8FitsCp1251(argUtf8)) return tool.Fail("the pattern has characters the phone cannot store");
        if (const int status = tool.OpenPhone(); status >= 0) return status;
        // A search that succeeds without a match prints nothing and still ends with kExitOk,
        // unlike a path that leads to nothing.
        if (!tool.Phone().Search(Utf8ToCp1251(argUtf8), print))
            return tool.Fail(tool.Because("the phone's search failed"));
        return kExitOk;
    }
    // A path: the files below a folder (or volume), or the one file it names.
    const PhonePath path = CheckPhonePathUtf8(argUtf8, /*allowVolume=*/true);
    if (path.Problem != PhonePathProblem::None) return tool.Fail(DescribePhonePathProblem(path.Problem, argUtf8));
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (const int status = CheckVolume(tool, path.Path, argUtf8); status >= 0) return status;
    bool any = false;
    if (!files::ListBelow(tool.Phone(), path.Path, [&](const files::PhoneEntry& file) {
            any = true;
            print(file);
        }))
        return tool.Fail(tool.Because("cannot list " + argUtf8 + " on the phone"));
    // An empty result is fine for a volume such as "/a", which has one level. A deeper path may
    // name a file, which has nothing below it, so it is looked up next.
    if (any || SplitPhonePath(path.Path).size() < 2) return kExitOk;
    std::optional<TP2KFile> file;
    if (!tool.LookUp(path.Path, file)) return tool.Fail(tool.Because("cannot look " + argUtf8 + " up on the phone"));
    if (!file)
        return tool.Fail("nothing on the phone under " + argUtf8 +
                         " (no such file or folder; the phone lists files only, so an empty folder shows nothing)");
    print(files::PhoneEntry{file->FileName, file->Size, file->Attributes});
    return kExitOk;
}

int Tree(Tool& tool, const CommandLine& line) {
    const std::string pathUtf8 = line.Arg(0);
    std::vector<std::string> roots;
    // An empty PHONEPATH given is a mistake, as it is to ls: only none at all means every volume.
    if (!line.Args.empty()) {
        const PhonePath path = CheckPhonePathUtf8(pathUtf8, /*allowVolume=*/true);
        if (path.Problem != PhonePathProblem::None) return tool.Fail(DescribePhonePathProblem(path.Problem, pathUtf8));
        roots.push_back(path.Path);
    }
    if (const int status = tool.OpenPhone(); status >= 0) return status;
    if (!roots.empty())
        if (const int status = CheckVolume(tool, roots.front(), pathUtf8); status >= 0) return status;
    if (roots.empty()) {
        const auto volumes = tool.ReadVolumes();
        if (!volumes) return tool.Fail(tool.Because("cannot read the phone's volumes"));
        roots = *volumes;
    }
    TreeCounts counts;
    int status = kExitOk;
    for (const auto& root : roots) {
        const auto entries = tool.ListBelow(root);
        if (!entries) {
            status = tool.Fail(tool.Because("cannot list " + Cp1251ToTerminal(root)));
            continue;
        }
        if (entries->empty() && SplitPhonePath(root).size() > 1) {
            // A file named as the root is shown as itself; a path with
            // nothing under it (a mistyped one) is an error, as it is to ls.
            std::optional<TP2KFile> file;
            if (!tool.LookUp(root, file))
                return tool.Fail(tool.Because("cannot look " + pathUtf8 + " up on the phone"));
            if (!file)
                return tool.Fail("nothing on the phone under " + pathUtf8 +
                                 " (no such file or folder; the phone lists files only, so an empty folder shows "
                                 "nothing)");
            tool.Out << TreeSizeColumn(file->Size) << Cp1251ToTerminal(root) << "\n";
            ++counts.Files;
            counts.Bytes += file->Size;
            continue;
        }
        TreeNode top;
        for (const auto& entry : *entries) AddTreeFile(top, entry.Relative, entry.File.Size);
        tool.Out << Cp1251ToTerminal(root) << "\n";
        PrintTree(tool.Out, top, counts);
    }
    tool.Out << "\n" << TreeSummary(counts) << "\n";
    return status;
}

}  // namespace korvane::tool
