#include "platform/linux/InotifyShellNotifications.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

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

// The two item id lists a notification's WParam addresses.
struct EventPidls {
    ShellPidl First;
    ShellPidl Second;
    ItemIdList Pair[2] = {nullptr, nullptr};
};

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

// The inotify record in the tracker's terms; nothing for the kinds it does not use.
std::optional<ChangeEvent> ToChange(const inotify_event& event) {
    ChangeEvent change;
    change.Watch = event.wd;
    change.Folder = (event.mask & IN_ISDIR) != 0;
    change.Cookie = event.cookie;
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        change.What = ChangeEvent::Overflow;
        return change;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        change.What = ChangeEvent::WatchGone;
        return change;
    }
    if (event.len == 0) return std::nullopt;
    change.Name = event.name;
    if ((event.mask & IN_CREATE) != 0)
        change.What = ChangeEvent::Created;
    else if ((event.mask & IN_MODIFY) != 0)
        change.What = ChangeEvent::Modified;
    else if ((event.mask & IN_CLOSE_WRITE) != 0)
        change.What = ChangeEvent::ClosedAfterWrite;
    else if ((event.mask & IN_DELETE) != 0)
        change.What = ChangeEvent::Deleted;
    else if ((event.mask & IN_MOVED_FROM) != 0)
        change.What = ChangeEvent::MovedFrom;
    else if ((event.mask & IN_MOVED_TO) != 0)
        change.What = ChangeEvent::MovedTo;
    else
        return std::nullopt;
    return change;
}

}  // namespace

// One registration: an inotify descriptor with a watch per folder, a timer
// for the files waiting to settle, and the tracker that decides what to report.
struct InotifyShellNotifications::Registration final : IChangeTrackerHost {
    Registration(InotifyShellNotifications& owner, std::uint32_t settleMs) : Owner(owner), Tracker(*this, settleMs) {}

    int Watch(const std::string& folder) override {
        const int wd = ::inotify_add_watch(Inotify.Get(), folder.c_str(), kWatchMask);
        return wd >= 0 ? wd : -errno;
    }

    void Unwatch(int watch) override { ::inotify_rm_watch(Inotify.Get(), watch); }

    bool List(const std::string& folder, std::vector<Entry>& entries) override {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) return false;
        std::vector<unsigned char> types;
        while (dirent* d = ::readdir(dir.get())) {
            const std::string_view name = d->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back({std::string(name), d->d_type == DT_DIR});
            types.push_back(d->d_type);
        }
        dir.reset();
        // The entry tells the type on the usual file systems; a stat per
        // file made activation on a large mirror slow.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (types[i] == DT_UNKNOWN) {
                std::string path = folder == "/" ? "/" : folder + "/";
                path += entries[i].Name;
                const Node node = Stat(path);
                if (node == Node::Missing) continue;
                entries[i].Folder = node == Node::Folder;
            }
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
        entries.resize(kept);
        return true;
    }

    Node Stat(const std::string& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return Node::Missing;
        if (S_ISDIR(st.st_mode)) return Node::Folder;
        return S_ISREG(st.st_mode) && st.st_nlink <= 1 ? Node::File : Node::Ready;
    }

    void Report(std::uint32_t event, const std::string& path1, const std::string& path2) override {
        Owner.Post(*this, event, path1, path2);
    }

    void ArmTimer() {
        itimerspec spec{};
        if (const std::optional<std::uint64_t> due = Tracker.NextDue()) {
            spec.it_value.tv_sec = static_cast<time_t>(*due / 1000);
            spec.it_value.tv_nsec = static_cast<long>(*due % 1000) * 1000000L;
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(Timer.Get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    InotifyShellNotifications& Owner;
    std::uint32_t Id = 0;
    WindowHandle Window = 0;
    std::uint32_t Msg = 0;
    std::uint32_t Mask = 0;
    UniqueFd Inotify;
    UniqueFd Timer;
    ChangeTracker Tracker;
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
    auto reg = std::make_unique<Registration>(*this, FSettleMs);
    reg->Id = FNextId;
    reg->Window = window;
    reg->Msg = msg;
    reg->Mask = static_cast<std::uint32_t>(events);
    reg->Inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    reg->Timer = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!reg->Inotify.Valid() || !reg->Timer.Valid()) {
        FLastError = static_cast<std::uint32_t>(errno);
        return 0;
    }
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
        if (reg->Tracker.AddRoot(host, FolderSystemPath(pidl->second->SystemPath), entry.fRecursive) < 0) {
            FLastError = static_cast<std::uint32_t>(reg->Tracker.WalkError());
            return 0;
        }
    }
    // Out of watches or memory below the folders: the registration would be deaf there.
    if (reg->Tracker.WalkError() == ENOSPC || reg->Tracker.WalkError() == ENOMEM) {
        FLastError = static_cast<std::uint32_t>(reg->Tracker.WalkError());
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
    path = item->SystemPath;
    return true;
}

std::size_t InotifyShellNotifications::MaxPathLength() const {
    // No buffer of the shell's stands between: a path is as long as the kernel lets it be.
    return PATH_MAX - 1;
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
        const std::uint64_t now = MonotonicMs();
        for (ssize_t offset = 0; offset < n;) {
            // The kernel keeps every record aligned for inotify_event.
            const auto* event = reinterpret_cast<const inotify_event*>(bytes + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (const std::optional<ChangeEvent> change = ToChange(*event)) reg.Tracker.Handle(*change, now);
        }
    }
    reg.Tracker.EndOfEvents(MonotonicMs());
    reg.ArmTimer();
}

void InotifyShellNotifications::SettleDue(Registration& reg) {
    std::uint64_t expirations = 0;
    while (::read(reg.Timer.Get(), &expirations, sizeof expirations) > 0) {
    }
    reg.Tracker.Settle(MonotonicMs());
    reg.ArmTimer();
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
