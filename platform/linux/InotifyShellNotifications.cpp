#include "platform/linux/InotifyShellNotifications.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <type_traits>
#include <vector>

#include "platform/Cp1251.h"

namespace korvane {

struct ShellPidl {
    static constexpr std::uint32_t kMagic = 0x4C44504B;
    std::uint32_t Magic = kMagic;
    std::string SystemPath;
    std::string HostPath;
};

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::size_t kMaxPath = 260;

// The two item id lists a notification's WParam addresses.
struct EventPidls {
    ShellPidl First;
    ShellPidl Second;
    ItemIdList Pair[2] = {nullptr, nullptr};
};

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

bool IsSameOrUnder(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::uint64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// The trailing separators of a folder's system path go, so that children join
// with exactly one backslash ("x:\" -> "x:", "CWD\drives\a\" -> "CWD\drives\a").
std::string FolderSystemPath(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

}  // namespace

// One registration: an inotify descriptor with a watch per folder, and what
// it knows of the files in them.
struct InotifyShellNotifications::Registration {
    struct Watch {
        std::string Host;
        std::string System;
        bool Recursive = false;
        bool Root = false;
    };
    struct Move {
        std::uint32_t Cookie = 0;
        std::string Host;
        std::string System;
        bool Folder = false;
    };

    std::uint32_t Id = 0;
    WindowHandle Window = 0;
    std::uint32_t Msg = 0;
    std::uint32_t Mask = 0;
    std::uint32_t SettleMs = 0;
    UniqueFd Inotify;
    UniqueFd Timer;
    std::function<void(std::uint32_t, const std::string&, const std::string&)> Post;

    std::map<int, Watch> Watches;
    std::map<std::string, int> WatchOf;             // host folder -> watch descriptor
    std::set<std::string> Known;                    // complete files (reported, or there before the watch)
    std::set<std::string> Pending;                  // created and still open for writing
    std::map<std::string, std::uint64_t> Settling;  // found by a scan, complete unless touched by this time
    std::vector<Move> Moves;                        // moved away, the other half of the rename not seen yet
    bool Overflow = false;
    int WalkError = 0;

    // Watches a folder (and, when recursive, everything below it); announce:
    // report what is found there as new.
    // Returns the watch descriptor, -1 when the folder cannot be watched.
    int AddFolder(const std::string& host, const std::string& system, bool recursive, bool announce) {
        const int wd = ::inotify_add_watch(Inotify.Get(), host.c_str(), kWatchMask);
        if (wd < 0) {
            if (WalkError == 0) WalkError = errno;
            return -1;
        }
        // The same folder reached twice (overlapping entries) is watched and scanned once.
        if (Watches.count(wd) != 0) return wd;
        Watches[wd] = {host, system, recursive, false};
        WatchOf[host] = wd;
        Scan(host, system, recursive, announce);
        return wd;
    }

    void Scan(const std::string& host, const std::string& system, bool recursive, bool announce) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.c_str()), ::closedir);
        if (!dir) return;
        struct Entry {
            std::string Name;
            unsigned char Type;
        };
        std::vector<Entry> entries;
        while (dirent* d = ::readdir(dir.get())) {
            const std::string_view name = d->d_name;
            if (name != "." && name != "..") entries.push_back({std::string(name), d->d_type});
        }
        dir.reset();
        for (const Entry& entry : entries) {
            const std::string path = JoinHost(host, entry.Name);
            // The entry tells the type on the usual file systems; a stat per
            // file made activation on a large mirror slow.
            bool folder = entry.Type == DT_DIR;
            if (entry.Type == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0) continue;
                folder = S_ISDIR(st.st_mode);
            }
            if (folder) {
                if (!recursive || WatchOf.count(path) != 0) continue;
                const std::string systemPath = JoinSystem(system, entry.Name);
                if (announce) Post(kShcneMkDir, systemPath, {});
                AddFolder(path, systemPath, true, announce);
            } else if (Known.count(path) == 0 && Pending.count(path) == 0 && Settling.count(path) == 0) {
                if (announce)
                    Settling[path] = MonotonicMs() + SettleMs;
                else
                    Known.insert(path);
            }
        }
        if (!Settling.empty()) ArmTimer();
    }

    std::string SystemOf(const std::string& host) const {
        const std::size_t slash = host.rfind('/');
        const std::string parent = slash == 0 ? std::string("/") : host.substr(0, slash);
        const auto it = WatchOf.find(parent);
        if (it == WatchOf.end()) return HostToSystemPath(host);
        return JoinSystem(Watches.at(it->second).System, host.substr(slash + 1));
    }

    void Handle(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            Overflow = true;
            return;
        }
        const auto it = Watches.find(event.wd);
        if (it == Watches.end()) return;
        if ((event.mask & IN_IGNORED) != 0) {
            if (const auto w = WatchOf.find(it->second.Host); w != WatchOf.end() && w->second == event.wd)
                WatchOf.erase(w);
            Watches.erase(it);
            return;
        }
        if (event.len == 0) return;
        const Watch watch = it->second;
        const std::string name = event.name;
        const std::string host = JoinHost(watch.Host, name);
        const std::string system = JoinSystem(watch.System, name);
        const bool folder = (event.mask & IN_ISDIR) != 0;

        if ((event.mask & IN_CREATE) != 0) {
            if (folder) {
                FolderAppeared(host, system, watch.Recursive);
            } else {
                FileCreated(host, system);
            }
        } else if ((event.mask & IN_MODIFY) != 0) {
            // Written to after the scan: it was still being written; its close reports it.
            if (!folder && Settling.erase(host) != 0) Pending.insert(host);
        } else if ((event.mask & IN_CLOSE_WRITE) != 0) {
            if (!folder) FileCompleted(host, system);
        } else if ((event.mask & IN_DELETE) != 0) {
            if (folder) {
                Post(kShcneRmDir, system, {});
                Forget(host);
            } else {
                FileGone(host, system);
            }
        } else if ((event.mask & IN_MOVED_FROM) != 0) {
            Moves.push_back({event.cookie, host, system, folder});
        } else if ((event.mask & IN_MOVED_TO) != 0) {
            MovedTo(event.cookie, host, system, folder, watch.Recursive);
        }
    }

    void FolderAppeared(const std::string& host, const std::string& system, bool recursive) {
        Post(kShcneMkDir, system, {});
        // Files may have arrived before the watch: AddFolder's scan reports them.
        if (recursive) AddFolder(host, system, true, true);
    }

    void FileCreated(const std::string& host, const std::string& system) {
        struct stat st {};
        if (::lstat(host.c_str(), &st) != 0) return;
        Known.erase(host);
        Settling.erase(host);
        // A regular file is complete when its writer closes it; a link (hard or
        // symbolic) or a special file is complete as soon as it exists.
        if (S_ISREG(st.st_mode) && st.st_nlink <= 1) {
            Pending.insert(host);
        } else {
            Pending.erase(host);
            Known.insert(host);
            Post(kShcneCreate, system, {});
        }
    }

    void FileCompleted(const std::string& host, const std::string& system) {
        const bool announced = Known.count(host) != 0;
        Pending.erase(host);
        Settling.erase(host);
        Known.insert(host);
        Post(announced ? kShcneUpdateItem : kShcneCreate, system, {});
    }

    void FileGone(const std::string& host, const std::string& system) {
        // A file that was never announced as created leaves without a word.
        if (Known.erase(host) != 0) Post(kShcneDelete, system, {});
        Pending.erase(host);
        Settling.erase(host);
    }

    void MovedTo(std::uint32_t cookie, const std::string& host, const std::string& system, bool folder,
                 bool recursive) {
        const auto from =
            std::find_if(Moves.begin(), Moves.end(), [cookie](const Move& m) { return m.Cookie == cookie; });
        if (from == Moves.end()) {
            // Moved in from outside the watched folders.
            if (folder) {
                FolderAppeared(host, system, recursive);
            } else {
                Pending.erase(host);
                Settling.erase(host);
                Known.insert(host);
                Post(kShcneCreate, system, {});
            }
            return;
        }
        const Move move = *from;
        Moves.erase(from);
        if (folder) {
            Post(kShcneRenameFolder, move.System, system);
            RenameTree(move.Host, host, system);
            return;
        }
        if (Pending.erase(move.Host) != 0) {
            Pending.insert(host);  // still being written: reported when closed
        } else if (Settling.erase(move.Host) != 0) {
            Settling[host] = MonotonicMs() + SettleMs;
            ArmTimer();
        } else {
            Known.erase(move.Host);
            Known.insert(host);
            Post(kShcneRenameItem, move.System, system);
        }
    }

    // Halves of renames still unmatched once the queue is empty left the watched folders.
    void ResolveMoves() {
        const std::vector<Move> moves = std::move(Moves);
        Moves.clear();
        for (const Move& move : moves) {
            if (move.Folder) {
                Post(kShcneRmDir, move.System, {});
                Forget(move.Host);
            } else {
                FileGone(move.Host, move.System);
            }
        }
    }

    // Stops watching a folder and everything below it.
    void Forget(const std::string& folder) {
        for (auto it = Watches.begin(); it != Watches.end();) {
            if (IsSameOrUnder(it->second.Host, folder) && !it->second.Root) {
                ::inotify_rm_watch(Inotify.Get(), it->first);
                WatchOf.erase(it->second.Host);
                it = Watches.erase(it);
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
        dropUnder(Known);
        dropUnder(Pending);
        dropUnder(Settling);
    }

    void RenameTree(const std::string& oldHost, const std::string& newHost, const std::string& newSystem) {
        auto moved = [&](const std::string& path) { return newHost + path.substr(oldHost.size()); };
        WatchOf.clear();
        for (auto& [wd, watch] : Watches) {
            if (IsSameOrUnder(watch.Host, oldHost)) {
                watch.System = newSystem + HostToSystemPath(watch.Host.substr(oldHost.size()));
                watch.Host = moved(watch.Host);
            }
            WatchOf[watch.Host] = wd;
        }
        auto renameIn = [&](std::set<std::string>& paths) {
            std::set<std::string> result;
            for (const std::string& p : paths) result.insert(IsSameOrUnder(p, oldHost) ? moved(p) : p);
            paths = std::move(result);
        };
        renameIn(Known);
        renameIn(Pending);
        std::map<std::string, std::uint64_t> settling;
        for (const auto& [p, due] : Settling) settling[IsSameOrUnder(p, oldHost) ? moved(p) : p] = due;
        Settling = std::move(settling);
    }

    // The kernel dropped events: compare every watched folder with what is known of it.
    void Rescan() {
        Overflow = false;
        ResolveMoves();
        // A close may have been among the lost events.
        for (const std::string& p : Pending) Settling[p] = MonotonicMs() + SettleMs;
        Pending.clear();
        std::vector<Watch> watches;
        for (const auto& [wd, watch] : Watches) watches.push_back(watch);
        for (const Watch& watch : watches) {
            if (WatchOf.count(watch.Host) == 0) continue;  // gone with a folder above it
            struct stat st {};
            if (::lstat(watch.Host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                if (!watch.Root) {
                    Post(kShcneRmDir, watch.System, {});
                    Forget(watch.Host);
                }
                continue;
            }
            std::vector<std::string> gone;
            for (const std::string& p : Known) {
                if (p.size() <= watch.Host.size() || !IsSameOrUnder(p, watch.Host)) continue;
                if (p.find('/', watch.Host.size() + 1) != std::string::npos) continue;
                if (::lstat(p.c_str(), &st) != 0) gone.push_back(p);
            }
            for (const std::string& p : gone) FileGone(p, JoinSystem(watch.System, p.substr(p.rfind('/') + 1)));
            Scan(watch.Host, watch.System, watch.Recursive, true);
        }
        ArmTimer();
    }

    void ArmTimer() {
        itimerspec spec{};
        if (!Settling.empty()) {
            std::uint64_t due = UINT64_MAX;
            for (const auto& [p, when] : Settling) due = std::min(due, when);
            spec.it_value.tv_sec = static_cast<time_t>(due / 1000);
            spec.it_value.tv_nsec = static_cast<long>(due % 1000) * 1000000L;
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(Timer.Get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void SettleDue() {
        std::uint64_t expirations = 0;
        while (::read(Timer.Get(), &expirations, sizeof expirations) > 0) {
        }
        const std::uint64_t now = MonotonicMs();
        std::vector<std::string> due;
        for (const auto& [p, when] : Settling)
            if (when <= now) due.push_back(p);
        for (const std::string& p : due) {
            Settling.erase(p);
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            Known.insert(p);
            Post(kShcneCreate, SystemOf(p), {});
        }
        ArmTimer();
    }
};

InotifyShellNotifications::InotifyShellNotifications(IMessageWindows& windows, const DriveLetterLookup* drives,
                                                     std::uint32_t settleMs)
    : FWindows(windows),
      FDrives(drives),
      FSettleMs(settleMs),
      FEpoll(::epoll_create1(EPOLL_CLOEXEC)),
      FBuffer(new std::uint64_t[kReadBufferWords]) {}

InotifyShellNotifications::~InotifyShellNotifications() = default;

PidlResult InotifyShellNotifications::SHILCreateFromPath(const std::string& ansiPath) {
    const std::optional<HostPath> host = SystemToHostPath(ansiPath, FDrives);
    if (!host) return {nullptr, static_cast<std::uint32_t>(FLastError = ENOENT)};
    struct stat st {};
    if (::stat(host->Path.c_str(), &st) != 0) return {nullptr, FLastError = static_cast<std::uint32_t>(errno)};
    auto pidl = std::make_unique<ShellPidl>();
    pidl->SystemPath = ansiPath;
    pidl->HostPath = host->Path;
    const void* id = pidl.get();
    FPidls[id] = std::move(pidl);
    return {id, 0};
}

void InotifyShellNotifications::ILFree(ItemIdList pidl) {
    FPidls.erase(pidl);
}

std::uint32_t InotifyShellNotifications::SHChangeNotifyRegister(WindowHandle window, std::uint32_t, std::int32_t events,
                                                                std::uint32_t msg,
                                                                const std::vector<SHChangeNotifyEntry>& entries) {
    if (!FEpoll.Valid()) {
        FLastError = EMFILE;
        return 0;
    }
    auto reg = std::make_unique<Registration>();
    reg->Id = FNextId;
    reg->Window = window;
    reg->Msg = msg;
    reg->Mask = static_cast<std::uint32_t>(events);
    reg->SettleMs = FSettleMs;
    reg->Inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    reg->Timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!reg->Inotify.Valid() || !reg->Timer.Valid()) {
        FLastError = static_cast<std::uint32_t>(errno);
        return 0;
    }
    Registration* r = reg.get();
    reg->Post = [this, r](std::uint32_t event, const std::string& path1, const std::string& path2) {
        Post(*r, event, path1, path2);
    };
    for (const SHChangeNotifyEntry& entry : entries) {
        if (entry.pidl == nullptr) continue;
        const auto pidl = FPidls.find(entry.pidl);
        if (pidl == FPidls.end()) {
            FLastError = EINVAL;
            return 0;
        }
        const std::string& host = pidl->second->HostPath;
        struct stat st {};
        if (::stat(host.c_str(), &st) != 0) {
            FLastError = static_cast<std::uint32_t>(errno);
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            FLastError = ENOTDIR;
            return 0;
        }
        const int wd = reg->AddFolder(host, FolderSystemPath(pidl->second->SystemPath), entry.fRecursive, false);
        if (wd < 0) {
            FLastError = static_cast<std::uint32_t>(reg->WalkError);
            return 0;
        }
        reg->Watches[wd].Root = true;
    }
    // Out of watches or memory below the folders: the registration would be deaf there.
    if (reg->WalkError == ENOSPC || reg->WalkError == ENOMEM) {
        FLastError = static_cast<std::uint32_t>(reg->WalkError);
        return 0;
    }
    const std::uint32_t id = FNextId++;
    epoll_event watchEvent{};
    watchEvent.events = EPOLLIN;
    watchEvent.data.u64 = std::uint64_t{id} * 2;
    epoll_event timerEvent{};
    timerEvent.events = EPOLLIN;
    timerEvent.data.u64 = std::uint64_t{id} * 2 + 1;
    if (::epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, reg->Inotify.Get(), &watchEvent) != 0 ||
        ::epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, reg->Timer.Get(), &timerEvent) != 0) {
        FLastError = static_cast<std::uint32_t>(errno);
        return 0;
    }
    FRegistrations[id] = std::move(reg);
    return id;
}

bool InotifyShellNotifications::SHChangeNotifyDeregister(std::uint32_t id) {
    const auto it = FRegistrations.find(id);
    if (it == FRegistrations.end()) return false;
    ::epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, it->second->Inotify.Get(), nullptr);
    ::epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, it->second->Timer.Get(), nullptr);
    FRegistrations.erase(it);
    return true;
}

bool InotifyShellNotifications::SHGetPathFromIDListA(ItemIdList pidl, std::string& path) {
    if (pidl == nullptr) return false;
    const auto* item = static_cast<const ShellPidl*>(pidl);
    if (item->Magic != ShellPidl::kMagic) return false;
    // The system's buffer holds MAX_PATH bytes with the terminating zero.
    if (item->SystemPath.size() >= kMaxPath) return false;
    path = item->SystemPath;
    return true;
}

std::string InotifyShellNotifications::SysErrorMessage(std::uint32_t error) {
    return std::strerror(static_cast<int>(error));
}

void InotifyShellNotifications::Post(Registration& reg, std::uint32_t event, const std::string& path1,
                                     const std::string& path2) {
    if ((reg.Mask & event) == 0) return;
    auto pidls = std::make_shared<EventPidls>();
    pidls->First.SystemPath = path1;
    pidls->Second.SystemPath = path2;
    pidls->Pair[0] = &pidls->First;
    pidls->Pair[1] = path2.empty() ? nullptr : &pidls->Second;
    Message message;
    message.Msg = reg.Msg;
    message.WParam = reinterpret_cast<std::uintptr_t>(pidls->Pair);
    message.LParam = static_cast<std::intptr_t>(event);
    message.Payload = pidls;
    FWindows.PostMessageA(reg.Window, std::move(message));
}

void InotifyShellNotifications::ReadEvents(Registration& reg) {
    // The queue is drained to its end before unmatched renames are taken as moves out.
    char* bytes = reinterpret_cast<char*>(FBuffer.get());
    for (;;) {
        const ssize_t n = ::read(reg.Inotify.Get(), bytes, kReadBufferWords * sizeof(std::uint64_t));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            // The kernel keeps every record aligned for inotify_event.
            const auto* event = reinterpret_cast<const inotify_event*>(bytes + offset);
            reg.Handle(*event);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    reg.ResolveMoves();
    if (reg.Overflow) reg.Rescan();
}

void InotifyShellNotifications::SettleDue(Registration& reg) {
    reg.SettleDue();
}

void InotifyShellNotifications::Dispatch() {
    epoll_event ready[32];
    const int n = ::epoll_wait(FEpoll.Get(), ready, 32, 0);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t id = static_cast<std::uint32_t>(ready[i].data.u64 / 2);
        const auto it = FRegistrations.find(id);
        if (it == FRegistrations.end()) continue;
        if (ready[i].data.u64 % 2 == 0)
            ReadEvents(*it->second);
        else
            SettleDue(*it->second);
    }
}

}  // namespace korvane
