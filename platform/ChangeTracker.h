#pragma once
// What the shell reports about changes under a set of watched folders,
// decided from plain file events. The system below (inotify on Linux) only
// feeds the events in, answers the tracker's few questions about the folders
// (IChangeTrackerHost) and runs its timer; everything about complete files,
// renames paired by cookie, folders made later and recovery from lost events
// is decided here, so it can be tried with made-up event sequences.
//
// What is reported, and when. "Settle time": the quiet spell a file needs
// (300 ms in the program). A file is QUIET once it has been closed after
// writing (or moved in, or found by a scan) and not written to again for the
// settle time. A file is ANNOUNCED when the shell knows it: it was there
// when the watch began, or it has been reported since.
//   SHCNE_CREATE      path          a file not announced, once quiet: copied
//                                   in, moved in, saved under a temporary
//                                   name and renamed to this one, found in a
//                                   folder made later. Never before it is
//                                   quiet, so it is complete when reported.
//   SHCNE_UPDATEITEM  path          an announced file, once quiet after it was
//                                   written again (overwritten in place, e.g.
//                                   cp over it: truncated, written, closed; or
//                                   a later write to a reported file), or
//                                   replaced by a file moved or renamed onto
//                                   its name before that file was reported.
//   SHCNE_RENAMEITEM  old, new      an announced file renamed (inside the
//                                   watched folders); at once. When it was
//                                   written again before or after, its
//                                   UPDATEITEM under the new name follows
//                                   once quiet.
//   SHCNE_DELETE      path          an announced file deleted or moved out;
//                                   at once.
//   SHCNE_MKDIR       path          a folder made or moved in; at once, then
//                                   it is watched (when the registration is
//                                   recursive) and scanned: its files are
//                                   reported as created once quiet, its
//                                   folders as made.
//   SHCNE_RMDIR       path          a folder deleted or moved out; at once.
//   SHCNE_RENAMEFOLDER old, new     a folder renamed; at once. Files waiting
//                                   in it are reported under the new name.
// Never reported: a file still open for writing, or written less than the
// settle time ago; a temporary name that was renamed or deleted (or moved
// out) before it was reported, in any folder; files there before the watch
// that nobody touches. A file written in several opens, each within the
// settle time of the last close, is reported once, with its final content.
// Reports of different files come in the order they became quiet (by name
// within the same millisecond); the renames, deletes and folder reports come
// at once and may overtake a file still settling.
//
// Lost events (the kernel's queue overflowed): every watched folder is
// compared with what is known of it; announced files gone are reported
// deleted, new files as created once quiet, and files that were being
// written are taken as closed (they settle, and a further write puts them
// back to waiting).
//
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// The shell's event bits (SHCNE_*) the tracker reports.
inline constexpr std::uint32_t kShcneRenameItem = 0x1;
inline constexpr std::uint32_t kShcneCreate = 0x2;
inline constexpr std::uint32_t kShcneDelete = 0x4;
inline constexpr std::uint32_t kShcneMkDir = 0x8;
inline constexpr std::uint32_t kShcneRmDir = 0x10;
inline constexpr std::uint32_t kShcneUpdateItem = 0x2000;
inline constexpr std::uint32_t kShcneRenameFolder = 0x20000;

// One change seen in a watched folder.
struct ChangeEvent {
    enum Kind : std::uint8_t {
        Created,           // a new entry in the folder
        Modified,          // a file written to (a truncation too)
        ClosedAfterWrite,  // a file closed by a writer
        Deleted,           // an entry removed
        MovedFrom,         // an entry renamed away; Cookie pairs it with its MovedTo
        MovedTo,           // an entry renamed here (from outside when no MovedFrom has its Cookie)
        WatchGone,         // the folder's watch ended (the folder is gone)
        Overflow,          // events were lost; Watch and Name are not used
    };
    Kind What = Created;
    int Watch = -1;    // the folder's watch id, as IChangeTrackerHost::Watch gave it
    std::string Name;  // the entry's name in the folder
    bool Folder = false;
    std::uint32_t Cookie = 0;
};

// What the tracker asks of the system it watches.
class IChangeTrackerHost {
public:
    enum class Node : std::uint8_t {
        Missing,
        Folder,
        File,   // a regular file with one name: complete when its writer closes it
        Ready,  // complete as soon as it exists: a link (hard or symbolic), a special file
    };
    struct Entry {
        std::string Name;
        bool Folder = false;
    };
    virtual ~IChangeTrackerHost() = default;
    // Starts watching a folder (by host path): the watch id (>= 0), or a
    // negative OS error code. Watching a folder already watched gives its id.
    virtual int Watch(const std::string& folder) = 0;
    virtual void Unwatch(int watch) = 0;
    // The entries of a folder; false when it cannot be read.
    virtual bool List(const std::string& folder, std::vector<Entry>& entries) = 0;
    // What is at a path, not following a final symbolic link.
    virtual Node Stat(const std::string& path) = 0;
    // One report: a SHCNE_* bit and its paths in system form (path2 empty
    // unless a rename).
    virtual void Report(std::uint32_t event, const std::string& path1, const std::string& path2) = 0;
};

// The folders a tracker watches, by watch id and by host path, and how the
// paths below them read in system form. A path keeps its host form alone;
// its system form is made from an anchor (a registered folder's host path
// and the system path it stands for) only when a change is reported.
class WatchTable {
public:
    struct Folder {
        std::string Host;
        std::size_t Anchor = 0;  // names it and what is below it in system form
        bool Recursive = false;
        bool Root = false;  // registered itself: stays when a folder above it goes
    };

    // A host folder and the system path it stands for: an anchor for SystemPath.
    std::size_t AddAnchor(std::string host, std::string system);
    // The system form of a host path at or below the anchor's folder.
    std::string SystemPath(std::size_t anchor, std::string_view host) const;

    // Records a watch; false when the id is known already (one folder reached twice).
    bool Add(int watch, Folder folder);
    void MarkRoot(int watch);
    const Folder* Find(int watch) const;
    // The watched folder at a host path; null when it has no watch.
    const Folder* FolderAt(const std::string& host) const;
    // The system ended a watch (its folder is gone).
    void Drop(int watch);
    // Drops the watches at and below a host folder, roots excepted; the ids
    // dropped, for the system to end.
    std::vector<int> DropUnder(const std::string& host);
    // A folder renamed: the watches at and below oldHost move under newHost
    // and are named from `anchor` from now on.
    void Rename(const std::string& oldHost, const std::string& newHost, std::size_t anchor);
    // Every watch by id, as copies (a rescan changes the table as it goes).
    std::vector<Folder> All() const;

private:
    std::vector<std::pair<std::string, std::string>> FAnchors;  // host folder, its system path
    std::map<int, Folder> FFolders;                             // by watch id
    std::map<std::string, int> FWatchOf;                        // host folder -> watch id
};

class ChangeTracker {
public:
    // settleMs: the settle time, how long a file must stay untouched after
    // its last close (or move in, or discovery by a scan) before it counts
    // as complete.
    ChangeTracker(IChangeTrackerHost& host, std::uint32_t settleMs);

    // Watches a folder (and, when recursive, everything below it); what is
    // there already is taken as known, not reported. `system` is the folder's
    // path in system form, the start of every path reported below it. The
    // watch id, or -1 when the folder itself cannot be watched (WalkError()
    // says why).
    int AddRoot(const std::string& host, const std::string& system, bool recursive);
    // The first error met while watching folders (0: none), a negative
    // code from IChangeTrackerHost::Watch made positive.
    int WalkError() const { return FWalkError; }

    // Feeds one event; `now` is a monotonic time in milliseconds.
    void Handle(const ChangeEvent& event, std::uint64_t now);
    // Called when the queue of events has been read to its end: halves of
    // renames still unmatched left the watched folders, and lost events are
    // made good by a rescan.
    void EndOfEvents(std::uint64_t now);
    // Reports the files whose settle time has come.
    void Settle(std::uint64_t now);
    // When Settle next has something to do; nothing when no file is waiting.
    std::optional<std::uint64_t> NextDue() const;

private:
    struct Move {
        std::uint32_t Cookie = 0;
        std::string Host;
        std::size_t Anchor = 0;
        bool Folder = false;
    };
    // What the tracker knows of one file.
    struct File {
        enum Phase : std::uint8_t {
            Quiet,     // complete and reported (or there before the watch)
            Writing,   // open for writing, or written to since its last close
            Settling,  // closed (or moved in, or found by a scan): reported at Due unless written to again
        };
        Phase State = Quiet;
        // The shell knows the file: it was there before the watch or has been
        // reported. Its next report is then an update, and its going a delete.
        bool Announced = false;
        std::uint64_t Due = 0;
        std::size_t Anchor = 0;  // names it in its report (see WatchTable)
    };

    int AddFolder(const std::string& host, std::size_t anchor, bool recursive, bool announce, std::uint64_t now);
    void Scan(const std::string& host, std::size_t anchor, bool recursive, bool announce, std::uint64_t now);
    void FolderAppeared(const std::string& host, std::size_t anchor, bool recursive, std::uint64_t now);
    void Touched(const std::string& host, std::size_t anchor, File::Phase phase, std::uint64_t now);
    void FileGone(const std::string& host, std::size_t anchor);
    void MovedTo(std::uint32_t cookie, const std::string& host, std::size_t anchor, bool folder, bool recursive,
                 std::uint64_t now);
    void ResolveMoves();
    void Forget(const std::string& folder);
    void RenameTree(const std::string& oldHost, const std::string& newHost, std::size_t anchor);
    void Rescan(std::uint64_t now);
    void Report(std::uint32_t event, std::size_t anchor, const std::string& host);

    IChangeTrackerHost& FHost;
    std::uint32_t FSettleMs;
    WatchTable FWatches;
    std::map<std::string, File> FFiles;  // by host path
    std::vector<Move> FMoves;            // moved away, the other half of the rename not seen yet
    bool FOverflow = false;
    int FWalkError = 0;
};

}  // namespace korvane
