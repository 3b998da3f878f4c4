#include "platform/ChangeTracker.h"

#include <algorithm>
#include <utility>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

// Built by appending into one reserved string: "/" + std::string(name)
// draws a false -Wrestrict from GCC 12 at -O3.
std::string JoinHost(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    if (folder != "/") path.append(folder);
    path.push_back('/');
    path.append(name);
    return path;
}

bool IsSameOrUnder(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::size_t WatchTable::AddAnchor(std::string host, std::string system) {
    FAnchors.emplace_back(std::move(host), std::move(system));
    return FAnchors.size() - 1;
}

std::string WatchTable::SystemPath(std::size_t anchor, std::string_view host) const {
    const auto& [anchorHost, system] = FAnchors[anchor];
    std::string path = system;
    // Name by name into the code page: a name whose bytes read as '/' there
    // keeps it as a character, never a separator.
    std::string_view tail = host.substr(std::min(anchorHost.size(), host.size()));
    while (!tail.empty()) {
        const std::size_t slash = tail.find('/');
        if (const std::string_view name = tail.substr(0, slash); !name.empty()) {
            path.push_back('\\');
            path.append(HostNameToCp1251(name));
        }
        if (slash == std::string_view::npos) break;
        tail.remove_prefix(slash + 1);
    }
    return path;
}

bool WatchTable::Add(int watch, Folder folder) {
    if (FFolders.count(watch) != 0) return false;
    FWatchOf[folder.Host] = watch;
    FFolders.emplace(watch, std::move(folder));
    return true;
}

void WatchTable::MarkRoot(int watch) {
    FFolders[watch].Root = true;
}

const WatchTable::Folder* WatchTable::Find(int watch) const {
    const auto it = FFolders.find(watch);
    return it == FFolders.end() ? nullptr : &it->second;
}

const WatchTable::Folder* WatchTable::FolderAt(const std::string& host) const {
    const auto it = FWatchOf.find(host);
    return it == FWatchOf.end() ? nullptr : Find(it->second);
}

void WatchTable::Drop(int watch) {
    const auto it = FFolders.find(watch);
    if (it == FFolders.end()) return;
    // The folder's path may have a newer watch by now (a folder made again under the name).
    if (const auto w = FWatchOf.find(it->second.Host); w != FWatchOf.end() && w->second == watch) FWatchOf.erase(w);
    FFolders.erase(it);
}

std::vector<int> WatchTable::DropUnder(const std::string& host) {
    std::vector<int> dropped;
    for (auto it = FFolders.begin(); it != FFolders.end();) {
        if (IsSameOrUnder(it->second.Host, host) && !it->second.Root) {
            dropped.push_back(it->first);
            FWatchOf.erase(it->second.Host);
            it = FFolders.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

void WatchTable::Rename(const std::string& oldHost, const std::string& newHost, std::size_t anchor) {
    FWatchOf.clear();
    for (auto& [watch, folder] : FFolders) {
        if (IsSameOrUnder(folder.Host, oldHost)) {
            folder.Host = newHost + folder.Host.substr(oldHost.size());
            folder.Anchor = anchor;
        }
        FWatchOf[folder.Host] = watch;
    }
}

std::vector<WatchTable::Folder> WatchTable::All() const {
    std::vector<Folder> folders;
    folders.reserve(FFolders.size());
    for (const auto& [watch, folder] : FFolders) folders.push_back(folder);
    return folders;
}

ChangeTracker::ChangeTracker(IChangeTrackerHost& host, std::uint32_t settleMs) : FHost(host), FSettleMs(settleMs) {}

// The system form of a path is made here, at the moment it is told.
void ChangeTracker::Report(std::uint32_t event, std::size_t anchor, const std::string& host) {
    FHost.Report(event, FWatches.SystemPath(anchor, host), {});
}

int ChangeTracker::AddRoot(const std::string& host, const std::string& system, bool recursive) {
    const int wd = AddFolder(host, FWatches.AddAnchor(host, system), recursive, false, 0);
    if (wd >= 0) FWatches.MarkRoot(wd);
    return wd;
}

int ChangeTracker::AddFolder(const std::string& host, std::size_t anchor, bool recursive, bool announce,
                             std::uint64_t now) {
    const int wd = FHost.Watch(host);
    if (wd < 0) {
        if (FWalkError == 0) FWalkError = -wd;
        return -1;
    }
    // The same folder reached twice (overlapping entries) is watched and scanned once.
    if (!FWatches.Add(wd, {host, anchor, recursive, false})) return wd;
    Scan(host, anchor, recursive, announce, now);
    return wd;
}

void ChangeTracker::Scan(const std::string& host, std::size_t anchor, bool recursive, bool announce,
                         std::uint64_t now) {
    std::vector<IChangeTrackerHost::Entry> entries;
    if (!FHost.List(host, entries)) return;
    for (const IChangeTrackerHost::Entry& entry : entries) {
        std::string path = JoinHost(host, entry.Name);
        if (entry.Folder) {
            if (!recursive || FWatches.FolderAt(path) != nullptr) continue;
            if (announce) Report(kShcneMkDir, anchor, path);
            AddFolder(path, anchor, true, announce, now);
        } else if (const auto [it, added] = FFiles.try_emplace(std::move(path)); added) {
            // Found by the scan of a folder made later: new, but perhaps still
            // being written; complete once it has stayed untouched a while.
            if (announce)
                it->second = {File::Settling, false, now + FSettleMs, anchor};
            else
                it->second.Announced = true;
        }
    }
}

void ChangeTracker::Handle(const ChangeEvent& event, std::uint64_t now) {
    if (event.What == ChangeEvent::Overflow) {
        FOverflow = true;
        return;
    }
    const WatchTable::Folder* found = FWatches.Find(event.Watch);
    if (found == nullptr) return;
    if (event.What == ChangeEvent::WatchGone) {
        FWatches.Drop(event.Watch);
        return;
    }
    if (event.Name.empty()) return;
    const WatchTable::Folder watch = *found;  // the table changes below
    const std::string host = JoinHost(watch.Host, event.Name);
    const bool folder = event.Folder;

    switch (event.What) {
        case ChangeEvent::Created:
            if (folder) {
                FolderAppeared(host, watch.Anchor, watch.Recursive, now);
            } else {
                // A new entry, whatever was known under its name before. A
                // regular file is complete when its writer closes it; a link
                // (hard or symbolic) or a special file as soon as it exists.
                const IChangeTrackerHost::Node node = FHost.Stat(host);
                FFiles.erase(host);
                if (node == IChangeTrackerHost::Node::Missing) break;
                Touched(host, watch.Anchor, node == IChangeTrackerHost::Node::File ? File::Writing : File::Settling,
                        now);
            }
            break;
        case ChangeEvent::Modified:
            if (!folder) Touched(host, watch.Anchor, File::Writing, now);
            break;
        case ChangeEvent::ClosedAfterWrite:
            if (!folder) Touched(host, watch.Anchor, File::Settling, now);
            break;
        case ChangeEvent::Deleted:
            if (folder) {
                Report(kShcneRmDir, watch.Anchor, host);
                Forget(host);
            } else {
                FileGone(host, watch.Anchor);
            }
            break;
        case ChangeEvent::MovedFrom:
            FMoves.push_back({event.Cookie, host, watch.Anchor, folder});
            break;
        case ChangeEvent::MovedTo:
            MovedTo(event.Cookie, host, watch.Anchor, folder, watch.Recursive, now);
            break;
        default:
            break;
    }
}

void ChangeTracker::FolderAppeared(const std::string& host, std::size_t anchor, bool recursive, std::uint64_t now) {
    Report(kShcneMkDir, anchor, host);
    // Files may have arrived before the watch: AddFolder's scan reports them.
    if (recursive) AddFolder(host, anchor, true, true, now);
}

// Written to (Writing) or closed after writing (Settling). A file unknown
// so far is new: reported as created once it has settled.
void ChangeTracker::Touched(const std::string& host, std::size_t anchor, File::Phase phase, std::uint64_t now) {
    File& file = FFiles[host];
    file.State = phase;
    if (phase == File::Settling) {
        file.Due = now + FSettleMs;
        file.Anchor = anchor;
    }
}

void ChangeTracker::FileGone(const std::string& host, std::size_t anchor) {
    const auto it = FFiles.find(host);
    if (it == FFiles.end()) return;
    // A file the shell never heard of (a temporary name) leaves without a word.
    if (it->second.Announced) Report(kShcneDelete, anchor, host);
    FFiles.erase(it);
}

void ChangeTracker::MovedTo(std::uint32_t cookie, const std::string& host, std::size_t anchor, bool folder,
                            bool recursive, std::uint64_t now) {
    const auto from =
        std::find_if(FMoves.begin(), FMoves.end(), [cookie](const Move& m) { return m.Cookie == cookie; });
    if (from == FMoves.end()) {
        // Moved in from outside the watched folders: complete, reported once
        // it has settled (an update when it replaced a file the shell knew).
        if (folder)
            FolderAppeared(host, anchor, recursive, now);
        else
            Touched(host, anchor, File::Settling, now);
        return;
    }
    const Move move = *from;
    FMoves.erase(from);
    if (folder) {
        FHost.Report(kShcneRenameFolder, FWatches.SystemPath(move.Anchor, move.Host),
                     FWatches.SystemPath(anchor, host));
        RenameTree(move.Host, host, anchor);
        return;
    }
    // A file nobody told us of is taken as one the shell knows.
    File file{File::Quiet, true, 0, anchor};
    if (const auto it = FFiles.find(move.Host); it != FFiles.end()) {
        file = it->second;
        FFiles.erase(it);
    }
    if (file.Announced) {
        FHost.Report(kShcneRenameItem, FWatches.SystemPath(move.Anchor, move.Host), FWatches.SystemPath(anchor, host));
    } else {
        // A temporary name not reported yet: only the final name ever is, as
        // an update when it replaced a file the shell knew.
        const auto replaced = FFiles.find(host);
        file.Announced = replaced != FFiles.end() && replaced->second.Announced;
    }
    if (file.State == File::Settling) file.Due = now + FSettleMs;
    file.Anchor = anchor;
    FFiles[host] = file;
}

void ChangeTracker::EndOfEvents(std::uint64_t now) {
    ResolveMoves();
    if (FOverflow) Rescan(now);
}

// Halves of renames still unmatched once the queue is empty left the watched folders.
void ChangeTracker::ResolveMoves() {
    const std::vector<Move> moves = std::move(FMoves);
    FMoves.clear();
    for (const Move& move : moves) {
        if (move.Folder) {
            Report(kShcneRmDir, move.Anchor, move.Host);
            Forget(move.Host);
        } else {
            FileGone(move.Host, move.Anchor);
        }
    }
}

// Stops watching a folder and everything below it.
void ChangeTracker::Forget(const std::string& folder) {
    for (const int wd : FWatches.DropUnder(folder)) FHost.Unwatch(wd);
    std::erase_if(FFiles, [&folder](const auto& item) { return IsSameOrUnder(item.first, folder); });
}

void ChangeTracker::RenameTree(const std::string& oldHost, const std::string& newHost, std::size_t anchor) {
    FWatches.Rename(oldHost, newHost, anchor);
    std::map<std::string, File> files;
    for (auto& [p, file] : FFiles) {
        if (!IsSameOrUnder(p, oldHost)) {
            files.emplace(p, file);
            continue;
        }
        file.Anchor = anchor;
        files.emplace(newHost + p.substr(oldHost.size()), file);
    }
    FFiles = std::move(files);
}

// The kernel dropped events: compare every watched folder with what is known of it.
void ChangeTracker::Rescan(std::uint64_t now) {
    FOverflow = false;
    ResolveMoves();
    // A close may have been among the lost events.
    for (auto& [p, file] : FFiles) {
        if (file.State != File::Writing) continue;
        const WatchTable::Folder* folder = FWatches.FolderAt(ParentOf(p));
        if (folder == nullptr) continue;
        file.State = File::Settling;
        file.Due = now + FSettleMs;
        file.Anchor = folder->Anchor;
    }
    for (const WatchTable::Folder& watch : FWatches.All()) {
        if (FWatches.FolderAt(watch.Host) == nullptr) continue;  // gone with a folder above it
        if (FHost.Stat(watch.Host) != IChangeTrackerHost::Node::Folder) {
            if (!watch.Root) {
                Report(kShcneRmDir, watch.Anchor, watch.Host);
                Forget(watch.Host);
            }
            continue;
        }
        std::vector<std::string> gone;
        for (const auto& [p, file] : FFiles) {
            if (p.size() <= watch.Host.size() || !IsSameOrUnder(p, watch.Host)) continue;
            if (p.find('/', watch.Host.size() + 1) != std::string::npos) continue;
            if (FHost.Stat(p) == IChangeTrackerHost::Node::Missing) gone.push_back(p);
        }
        for (const std::string& p : gone) FileGone(p, watch.Anchor);
        Scan(watch.Host, watch.Anchor, watch.Recursive, true, now);
    }
}

void ChangeTracker::Settle(std::uint64_t now) {
    // In the order the files became quiet; by name when at the same time.
    std::vector<std::pair<std::uint64_t, std::string>> due;
    for (const auto& [p, file] : FFiles)
        if (file.State == File::Settling && file.Due <= now) due.emplace_back(file.Due, p);
    std::sort(due.begin(), due.end());
    for (const auto& [when, p] : due) {
        File& file = FFiles[p];
        const IChangeTrackerHost::Node node = FHost.Stat(p);
        if (node == IChangeTrackerHost::Node::Folder ||
            (node == IChangeTrackerHost::Node::Missing && !file.Announced)) {
            FFiles.erase(p);
            continue;
        }
        file.State = File::Quiet;
        // Gone without its event read yet: the event reports it.
        if (node == IChangeTrackerHost::Node::Missing) continue;
        Report(file.Announced ? kShcneUpdateItem : kShcneCreate, file.Anchor, p);
        file.Announced = true;
    }
}

std::optional<std::uint64_t> ChangeTracker::NextDue() const {
    std::optional<std::uint64_t> next;
    for (const auto& [p, file] : FFiles)
        if (file.State == File::Settling && (!next || file.Due < *next)) next = file.Due;
    return next;
}

}  // namespace korvane
