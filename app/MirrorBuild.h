#pragma once
// The mirror build's own work: the volume folders and their drive letters,
// one placeholder for every file the phone lists, and the list of the
// folders the listing found (the box of the build shows it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/PlaceholderRecord.h"
#include "files/ItemFiles.h"
#include "p2k/MotoP2KMode.h"
#include "platform/Platform.h"

namespace korvane {

class MirrorBuild {
public:
    MirrorBuild(Platform& platform, PlaceholderRecord& record) : FPlatform(platform), FRecord(record) {}

    // The volume folders below the working folder cwd, made where they are missing.
    void MakeVolumeFolders(const std::string& cwd);
    // Why the phone cannot be mirrored here (the notice that says so): no
    // drives folder, or a volume folder that is no real folder. Null when
    // it can.
    const char* NowhereToMirror(const std::string& cwd);
    // The phone's volumes: the lines of its GetDrives text, as a string list
    // takes them (CR LF, CR or LF ends a line; a break at the very end adds
    // no empty line).
    static std::vector<std::string> VolumeLines(const std::string& drives);
    // Every volume's drive letter leads to its folder.
    void DefineLetters(const std::string& cwd);
    // How a listing of the phone ended.
    struct Listing {
        // The phone went, or the mirror was taken down, before the listing
        // ended: there is nothing to show.
        bool Ended = false;
        // The volumes whose search or results the phone did not give whole,
        // in the order they were asked. What they did give has placeholders.
        std::vector<std::string> Failed;
    };
    // Lists the phone's volumes through its files, every file handed to
    // found (which writes its placeholder), while a phone is attached. Each
    // volume is the phone's search (GetFileCount, then GetFileList); a phone
    // that stops answering in the middle is brought back and the volume
    // asked again, its files handed on once. A volume that fails all the
    // same is noted and the next one is asked; a phone that went, was given
    // up or whose files were told to stop ends the listing. The folder list
    // and what the phone holds are made anew.
    Listing ListPhone(files::ItemFiles& phone, const std::vector<std::string>& volumes,
                      const TP2KFileListCallback& found);
    // The placeholder of one listed phone file, where the file may have one.
    void PlaceholderFor(const TP2KFile& file);
    // A teardown in the middle of a build (handled while its messages ran):
    // the listing writes nothing more and ends. The next build starts afresh.
    void StartBuild() { FAbandoned = false; }
    void Abandon() { FAbandoned = true; }
    bool Abandoned() const { return FAbandoned; }
    // What the shell watches: the three volume roots, with all their
    // subfolders, also those made later, whatever the phone listed.
    static std::vector<std::string> WatchedRoots(const std::string& cwd);

    // A placeholder of Size + 2 bytes: the path's characters (cut to Size),
    // zero filler up to Size, then CR LF. Throws FileError on any failure.
    static void WritePlaceholder(IFileSystem& files, const std::string& path, std::int32_t size);

    // ---- The folder list ----

    // Notes a listed file's folder for the build's folder list; a folder
    // whose path lies inside a listed line counts as listed.
    void AddWatchedFolder(const std::string& folder, char volume);
    // From Begin to End (a build's listing) the text of the folder list is
    // kept as AddWatchedFolder lets it grow, instead of being joined anew
    // for every listed file; the rule it is searched by stays the same.
    void BeginWatchedFolders();
    void EndWatchedFolders();
    // Every folder on a line, in the order the listing found them.
    const std::vector<std::string>& ListedFolders() const { return FListedFolders; }
    // The same text with CR LF after each line.
    std::string ListedFoldersText() const;
    void ClearFolderList() { FListedFolders.clear(); }

private:
    Platform& FPlatform;
    PlaceholderRecord& FRecord;
    std::vector<std::string> FListedFolders;
    bool FAbandoned = false;
    // The folder list's text while a build lists files. It is trusted only
    // while the list still has the lines and the last line it was kept for:
    // a removal handled from a box may clear the list in between.
    struct WatchedText {
        bool Active = false;
        std::string Text;
        std::size_t Lines = 0;
        std::string LastLine;
        // The folder of the previous call: found, added or refused then, so
        // the same folder again can change nothing.
        std::optional<std::string> Previous;
    };
    WatchedText FWatched;
};

}  // namespace korvane
