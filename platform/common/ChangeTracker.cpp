#include "platform/ChangeTracker.h"

#include <algorithm>
#include <type_traits>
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
        const std::string path = JoinHost(host, entry.Name);
        if (entry.Folder) {
            if (!recursive || FWatchOf.count(path) != 0) continue;
            const std::string systemPath = JoinSystem(system, entry.Name);
            if (announce) FHost.Report(kShcneMkDir, systemPath, {});
            AddFolder(path, systemPath, true, announce, now);
        } else if (FKnown.count(path) == 0 && FPending.count(path) == 0 && FSettling.count(path) == 0) {
            if (announce)
                FSettling[path] = {now + FSettleMs, JoinSystem(system, entry.Name)};
            else
                FKnown.insert(path);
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
            if (folder)
                FolderAppeared(host, system, watch.Recursive, now);
            else
                FileCreated(host, system);
            break;
        case ChangeEvent::Modified:
            // Written to after the scan: it was still being written; its close reports it.
            if (!folder && FSettling.erase(host) != 0) FPending.insert(host);
            break;
        case ChangeEvent::ClosedAfterWrite:
            if (!folder) FileCompleted(host, system);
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

void ChangeTracker::FileCreated(const std::string& host, const std::string& system) {
    const IChangeTrackerHost::Node node = FHost.Stat(host);
    if (node == IChangeTrackerHost::Node::Missing) return;
    FKnown.erase(host);
    FSettling.erase(host);
    // A regular file is complete when its writer closes it; a link (hard or
    // symbolic) or a special file is complete as soon as it exists.
    if (node == IChangeTrackerHost::Node::File) {
        FPending.insert(host);
    } else {
        FPending.erase(host);
        FKnown.insert(host);
        FHost.Report(kShcneCreate, system, {});
    }
}

void ChangeTracker::FileCompleted(const std::string& host, const std::string& system) {
    const bool announced = FKnown.count(host) != 0;
    FPending.erase(host);
    FSettling.erase(host);
    FKnown.insert(host);
    FHost.Report(announced ? kShcneUpdateItem : kShcneCreate, system, {});
}

void ChangeTracker::FileGone(const std::string& host, const std::string& system) {
    // A file that was never announced as created leaves without a word.
    if (FKnown.erase(host) != 0) FHost.Report(kShcneDelete, system, {});
    FPending.erase(host);
    FSettling.erase(host);
}

void ChangeTracker::MovedTo(std::uint32_t cookie, const std::string& host, const std::string& system, bool folder,
                            bool recursive, std::uint64_t now) {
    const auto from =
        std::find_if(FMoves.begin(), FMoves.end(), [cookie](const Move& m) { return m.Cookie == cookie; });
    if (from == FMoves.end()) {
        // Moved in from outside the watched folders.
        if (folder) {
            FolderAppeared(host, system, recursive, now);
        } else {
            FPending.erase(host);
            FSettling.erase(host);
            FKnown.insert(host);
            FHost.Report(kShcneCreate, system, {});
        }
        return;
    }
    const Move move = *from;
    FMoves.erase(from);
    if (folder) {
        FHost.Report(kShcneRenameFolder, move.System, system);
        RenameTree(move.Host, host, system);
        return;
    }
    if (FPending.erase(move.Host) != 0) {
        FPending.insert(host);  // still being written: reported when closed
    } else if (FSettling.erase(move.Host) != 0) {
        FSettling[host] = {now + FSettleMs, system};
    } else {
        FKnown.erase(move.Host);
        FKnown.insert(host);
        FHost.Report(kShcneRenameItem, move.System, system);
    }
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
    auto dropUnder = [&folder](auto& container) {
        std::erase_if(container, [&folder](const auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>)
                return IsSameOrUnder(item, folder);
            else
                return IsSameOrUnder(item.first, folder);
        });
    };
    dropUnder(FKnown);
    dropUnder(FPending);
    dropUnder(FSettling);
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
    auto renameIn = [&](std::set<std::string>& paths) {
        std::set<std::string> result;
        for (const std::string& p : paths) result.insert(IsSameOrUnder(p, oldHost) ? moved(p) : p);
        paths = std::move(result);
    };
    renameIn(FKnown);
    renameIn(FPending);
    std::map<std::string, Due> settling;
    for (auto& [p, due] : FSettling) {
        if (IsSameOrUnder(p, oldHost))
            settling[moved(p)] = {due.When, newSystem + SystemTail(p.substr(oldHost.size()))};
        else
            settling[p] = std::move(due);
    }
    FSettling = std::move(settling);
}

// The kernel dropped events: compare every watched folder with what is known of it.
void ChangeTracker::Rescan(std::uint64_t now) {
    FOverflow = false;
    ResolveMoves();
    // A close may have been among the lost events.
    for (const std::string& p : FPending) {
        const std::size_t slash = p.rfind('/');
        const std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
        const auto w = FWatchOf.find(parent);
        if (w == FWatchOf.end()) continue;
        FSettling[p] = {now + FSettleMs, JoinSystem(FWatches.at(w->second).System, p.substr(slash + 1))};
    }
    FPending.clear();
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
        for (const std::string& p : FKnown) {
            if (p.size() <= watch.Host.size() || !IsSameOrUnder(p, watch.Host)) continue;
            if (p.find('/', watch.Host.size() + 1) != std::string::npos) continue;
            if (FHost.Stat(p) == IChangeTrackerHost::Node::Missing) gone.push_back(p);
        }
        for (const std::string& p : gone) FileGone(p, JoinSystem(watch.System, p.substr(p.rfind('/') + 1)));
        Scan(watch.Host, watch.System, watch.Recursive, true, now);
    }
}

void ChangeTracker::Settle(std::uint64_t now) {
    std::vector<std::pair<std::string, std::string>> due;
    for (const auto& [p, d] : FSettling)
        if (d.When <= now) due.emplace_back(p, d.System);
    for (const auto& [p, system] : due) {
        FSettling.erase(p);
        const IChangeTrackerHost::Node node = FHost.Stat(p);
        if (node == IChangeTrackerHost::Node::Missing || node == IChangeTrackerHost::Node::Folder) continue;
        FKnown.insert(p);
        FHost.Report(kShcneCreate, system, {});
    }
}

std::optional<std::uint64_t> ChangeTracker::NextDue() const {
    if (FSettling.empty()) return std::nullopt;
    std::uint64_t due = UINT64_MAX;
    for (const auto& [p, d] : FSettling) due = std::min(due, d.When);
    return due;
}

}  // namespace korvane
