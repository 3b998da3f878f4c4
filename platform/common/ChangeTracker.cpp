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

std::string JoinSystem(const std::string& folder, std::string_view hostName) {
    return folder + "\\" + Utf8ToCp1251(hostName);
}

// "/sub/deeper" -> "\sub\deeper" in the code page.
std::string SystemTail(std::string_view hostTail) {
    std::string system = Utf8ToCp1251(hostTail);
    std::replace(system.begin(), system.end(), '/', '\\');
    return system;
}

bool IsSameOrUnder(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

ChangeTracker::ChangeTracker(IChangeTrackerHost& host, std::uint32_t settleMs) : FHost(host), FSettleMs(settleMs) {}

int ChangeTracker::AddRoot(const std::string& host, const std::string& system, bool recursive) {
    const int wd = AddFolder(host, system, recursive, false, 0);
    if (wd >= 0) FWatches[wd].Root = true;
    return wd;
}

int ChangeTracker::AddFolder(const std::string& host, const std::string& system, bool recursive, bool announce,
                             std::uint64_t now) {
    const int wd = FHost.Watch(host);
    if (wd < 0) {
        if (FWalkError == 0) FWalkError = -wd;
        return -1;
    }
    // The same folder reached twice (overlapping entries) is watched and scanned once.
    if (FWatches.count(wd) != 0) return wd;
    FWatches[wd] = {host, system, recursive, false};
    FWatchOf[host] = wd;
    Scan(host, system, recursive, announce, now);
    return wd;
}

void ChangeTracker::Scan(const std::string& host, const std::string& system, bool recursive, bool announce,
                         std::uint64_t now) {
    std::vector<IChangeTrackerHost::Entry> entries;
    if (!FHost.List(host, entries)) return;
    for (const IChangeTrackerHost::Entry& entry : entries) {
        std::string path = JoinHost(host, entry.Name);
        if (entry.Folder) {
            if (!recursive || FWatchOf.count(path) != 0) continue;
            const std::string systemPath = JoinSystem(system, entry.Name);
            if (announce) FHost.Report(kShcneMkDir, systemPath, {});
            AddFolder(path, systemPath, true, announce, now);
        } else if (const auto [it, added] = FFiles.try_emplace(std::move(path)); added) {
            // Found by the scan of a folder made later: new, but perhaps still
            // being written; complete once it has stayed untouched a while.
            if (announce)
                it->second = {File::Settling, false, now + FSettleMs, JoinSystem(system, entry.Name)};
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
    const auto it = FWatches.find(event.Watch);
    if (it == FWatches.end()) return;
    if (event.What == ChangeEvent::WatchGone) {
        if (const auto w = FWatchOf.find(it->second.Host); w != FWatchOf.end() && w->second == event.Watch)
            FWatchOf.erase(w);
        FWatches.erase(it);
        return;
    }
    if (event.Name.empty()) return;
    const Watch watch = it->second;
    const std::string host = JoinHost(watch.Host, event.Name);
    const std::string system = JoinSystem(watch.System, event.Name);
    const bool folder = event.Folder;

    switch (event.What) {
        case ChangeEvent::Created:
            if (folder) {
                FolderAppeared(host, system, watch.Recursive, now);
            } else {
                // A new entry, whatever was known under its name before. A
                // regular file is complete when its writer closes it; a link
                // (hard or symbolic) or a special file as soon as it exists.
                const IChangeTrackerHost::Node node = FHost.Stat(host);
                if (node == IChangeTrackerHost::Node::Missing) {
                    FFiles.erase(host);
                    break;
                }
                FFiles.erase(host);
                Touched(host, system, node == IChangeTrackerHost::Node::File ? File::Writing : File::Settling, now);
            }
            break;
        case ChangeEvent::Modified:
            if (!folder) Touched(host, system, File::Writing, now);
            break;
        case ChangeEvent::ClosedAfterWrite:
            if (!folder) Touched(host, system, File::Settling, now);
            break;
        case ChangeEvent::Deleted:
            if (folder) {
                FHost.Report(kShcneRmDir, system, {});
                Forget(host);
            } else {
                FileGone(host, system);
            }
            break;
        case ChangeEvent::MovedFrom:
            FMoves.push_back({event.Cookie, host, system, folder});
            break;
        case ChangeEvent::MovedTo:
            MovedTo(event.Cookie, host, system, folder, watch.Recursive, now);
            break;
        default:
            break;
    }
}

void ChangeTracker::FolderAppeared(const std::string& host, const std::string& system, bool recursive,
                                   std::uint64_t now) {
    FHost.Report(kShcneMkDir, system, {});
    // Files may have arrived before the watch: AddFolder's scan reports them.
    if (recursive) AddFolder(host, system, true, true, now);
}

// Written to (Writing) or closed after writing (Settling). A file unknown
// so far is new: reported as created once it has settled.
void ChangeTracker::Touched(const std::string& host, const std::string& system, File::Phase phase, std::uint64_t now) {
    File& file = FFiles[host];
    file.State = phase;
    if (phase == File::Settling) {
        file.Due = now + FSettleMs;
        file.System = system;
    }
}

void ChangeTracker::FileGone(const std::string& host, const std::string& system) {
    const auto it = FFiles.find(host);
    if (it == FFiles.end()) return;
    // A file the shell never heard of (a temporary name) leaves without a word.
    if (it->second.Announced) FHost.Report(kShcneDelete, system, {});
    FFiles.erase(it);
}

void ChangeTracker::MovedTo(std::uint32_t cookie, const std::string& host, const std::string& system, bool folder,
                            bool recursive, std::uint64_t now) {
    const auto from =
        std::find_if(FMoves.begin(), FMoves.end(), [cookie](const Move& m) { return m.Cookie == cookie; });
    if (from == FMoves.end()) {
        // Moved in from outside the watched folders: complete, reported once
        // it has settled (an update when it replaced a file the shell knew).
        if (folder)
            FolderAppeared(host, system, recursive, now);
        else
            Touched(host, system, File::Settling, now);
        return;
    }
    const Move move = *from;
    FMoves.erase(from);
    if (folder) {
        FHost.Report(kShcneRenameFolder, move.System, system);
        RenameTree(move.Host, host, system);
        return;
    }
    // A file nobody told us of is taken as one the shell knows.
    File file{File::Quiet, true, 0, {}};
    if (const auto it = FFiles.find(move.Host); it != FFiles.end()) {
        file = std::move(it->second);
        FFiles.erase(it);
    }
    if (file.Announced) {
        FHost.Report(kShcneRenameItem, move.System, system);
    } else {
        // A temporary name not reported yet: only the final name ever is, as
        // an update when it replaced a file the shell knew.
        const auto replaced = FFiles.find(host);
        file.Announced = replaced != FFiles.end() && replaced->second.Announced;
    }
    if (file.State == File::Settling) {
        file.Due = now + FSettleMs;
        file.System = system;
    }
    FFiles[host] = std::move(file);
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
            FHost.Report(kShcneRmDir, move.System, {});
            Forget(move.Host);
        } else {
            FileGone(move.Host, move.System);
        }
    }
}

// Stops watching a folder and everything below it.
void ChangeTracker::Forget(const std::string& folder) {
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (IsSameOrUnder(it->second.Host, folder) && !it->second.Root) {
            FHost.Unwatch(it->first);
            FWatchOf.erase(it->second.Host);
            it = FWatches.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(FFiles, [&folder](const auto& item) { return IsSameOrUnder(item.first, folder); });
}

void ChangeTracker::RenameTree(const std::string& oldHost, const std::string& newHost, const std::string& newSystem) {
    auto moved = [&](const std::string& path) { return newHost + path.substr(oldHost.size()); };
    FWatchOf.clear();
    for (auto& [wd, watch] : FWatches) {
        if (IsSameOrUnder(watch.Host, oldHost)) {
            watch.System = newSystem + SystemTail(watch.Host.substr(oldHost.size()));
            watch.Host = moved(watch.Host);
        }
        FWatchOf[watch.Host] = wd;
    }
    std::map<std::string, File> files;
    for (auto& [p, file] : FFiles) {
        if (!IsSameOrUnder(p, oldHost)) {
            files.emplace(p, std::move(file));
            continue;
        }
        if (file.State == File::Settling) file.System = newSystem + SystemTail(p.substr(oldHost.size()));
        files.emplace(moved(p), std::move(file));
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
        const std::size_t slash = p.rfind('/');
        const auto w = FWatchOf.find(slash == 0 ? std::string("/") : p.substr(0, slash));
        if (w == FWatchOf.end()) continue;
        file.State = File::Settling;
        file.Due = now + FSettleMs;
        file.System = JoinSystem(FWatches.at(w->second).System, p.substr(slash + 1));
    }
    std::vector<Watch> watches;
    for (const auto& [wd, watch] : FWatches) watches.push_back(watch);
    for (const Watch& watch : watches) {
        if (FWatchOf.count(watch.Host) == 0) continue;  // gone with a folder above it
        if (FHost.Stat(watch.Host) != IChangeTrackerHost::Node::Folder) {
            if (!watch.Root) {
                FHost.Report(kShcneRmDir, watch.System, {});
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
        for (const std::string& p : gone) FileGone(p, JoinSystem(watch.System, p.substr(p.rfind('/') + 1)));
        Scan(watch.Host, watch.System, watch.Recursive, true, now);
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
        FHost.Report(file.Announced ? kShcneUpdateItem : kShcneCreate, file.System, {});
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
