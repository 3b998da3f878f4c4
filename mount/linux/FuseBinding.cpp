// The libfuse3 binding of the mount: each FUSE operation forwarded to the
// portable PhoneFileSystem, its EntryInfo turned into the system's stat, and
// the requests kept in a queue of their own, so they are answered either by
// one thread's loop that also watches a descriptor of the caller's (the udev
// monitor) or by a host's event loop when the phone is free for them.
#include "mount/linux/FuseBinding.h"

#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mount/MountPaths.h"
#include "mount/ServedAttributes.h"

namespace korvane::mount {

namespace {

constexpr const char* kProgram = "korvane-mount";

// What the FUSE operations reach through fuse_get_context()->private_data.
struct Mount {
    PhoneFileSystem* Files = nullptr;
    std::string MountPoint;
    bool Verbose = false;
    std::size_t MaxRead = 0;
    RootAttributes Attributes;
    uid_t Uid = 0;
    gid_t Gid = 0;
    timespec Started{};
};

Mount& Current() {
    return *static_cast<Mount*>(fuse_get_context()->private_data);
}

int Told(const char* operation, const char* path, int result) {
    if (result < 0 && Current().Verbose)
        std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, operation, path, std::strerror(-result));
    return result;
}

void FillStat(const EntryInfo& info, struct stat* st) {
    const Mount& mount = Current();
    std::memset(st, 0, sizeof *st);
    if (info.Folder) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        const mode_t mode = info.Mode ? static_cast<mode_t>(*info.Mode) : 0644;
        st->st_mode = S_IFREG | (info.ReadOnly ? (mode & ~mode_t{0222}) : mode);
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(info.Size);
        st->st_blocks = static_cast<blkcnt_t>((info.Size + 511) / 512);
    }
    st->st_blksize = static_cast<blksize_t>(kPhoneBlock);
    st->st_uid = mount.Uid;
    st->st_gid = mount.Gid;
    // The phone's listing carries no times: an entry shows the time a program
    // set, kept on the host, or else the mount's start.
    st->st_atim = st->st_mtim = st->st_ctim = mount.Started;
    if (info.Modified) {
        st->st_mtim.tv_sec = static_cast<time_t>(info.Modified->Seconds);
        st->st_mtim.tv_nsec = static_cast<long>(info.Modified->Nanoseconds);
        st->st_atim = st->st_mtim;
    }
}

void* OpInit(fuse_conn_info* conn, fuse_config* cfg) {
    // An open with O_TRUNC arrives as one open: a file written over is spooled
    // empty and sent once, not emptied on the phone first.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    // Requests are kept in a queue of their own until they are answered:
    // each must be in memory, not in the session's one pipe.
    conn->want &= ~FUSE_CAP_SPLICE_READ;
    const Mount& mount = *static_cast<Mount*>(fuse_get_context()->private_data);
    if (mount.MaxRead > 0) {
        conn->max_read = static_cast<unsigned>(mount.MaxRead);
        conn->max_readahead = static_cast<unsigned>(mount.MaxRead);
    }
    // Every folder listing brings its entries' attributes along (the kept
    // listing has them at hand), so a walk that stats each file (du, a file
    // manager) finds them in the kernel instead of asking one by one.
    if (conn->capable & FUSE_CAP_READDIRPLUS) {
        conn->want |= FUSE_CAP_READDIRPLUS;
        conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    cfg->use_ino = 0;
    // The kernel keeps names and attributes as long as the mount keeps its
    // listing: a walk of the tree (du, a file manager) after a listing (ls -R)
    // then asks the phone's single thread nothing for each file. Whatever
    // reaches the phone (open, read, write, a folder's listing) still fails
    // at once when it is gone.
    cfg->entry_timeout = kListingMaxAgeMs / 1000.0;
    cfg->attr_timeout = kListingMaxAgeMs / 1000.0;
    cfg->negative_timeout = 0.0;
    // A file's pages are read again at every open: another program (or the
    // phone's owner) may have changed it.
    cfg->kernel_cache = 0;
    return fuse_get_context()->private_data;
}

int OpGetAttr(const char* path, struct stat* st, fuse_file_info*) {
    EntryInfo info;
    const int result = Current().Files->GetAttr(path, info);
    if (result == 0) FillStat(info, st);
    return result == -ENOENT ? result : Told("stat", path, result);
}

int OpReadDir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
    filler(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    filler(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    const int result = Current().Files->ReadDir(path, [&](const std::string& name, const EntryInfo& info) {
        struct stat st;
        FillStat(info, &st);
        filler(buffer, name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    });
    return Told("list", path, result);
}

// The process of the calling thread. The kernel names the thread, and a
// program may open a file in one thread and close it in another: the flush
// that ends the writing is known by the process, not the thread.
std::uint64_t CallerProcess() {
    const pid_t thread = fuse_get_context()->pid;
    if (thread <= 0) return 0;
    std::ifstream status("/proc/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Tgid:", 0) == 0) return std::strtoull(line.c_str() + 5, nullptr, 10);
    return static_cast<std::uint64_t>(thread);
}

// Whether the process still holds the file open for writing in a descriptor
// of its own: a shell that lends a descriptor to one of its own commands
// (printf >&3) closes the copy afterwards, and the file is not done. Only
// the link of each descriptor and its flags are read: a look at the file
// itself would come back to this mount, which answers one request at a time.
bool StillHeld(std::uint64_t process, const char* path) {
    if (process == 0 || !path) return false;
    const std::string target = Current().MountPoint + path;
    const std::string proc = "/proc/" + std::to_string(process);
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir((proc + "/fd").c_str()), &::closedir);
    if (!fds) return false;
    while (const dirent* entry = ::readdir(fds.get())) {
        if (entry->d_name[0] == '.') continue;
        char link[PATH_MAX];
        const ssize_t length = ::readlink((proc + "/fd/" + entry->d_name).c_str(), link, sizeof link);
        if (length <= 0 || target.compare(0, std::string::npos, link, static_cast<std::size_t>(length)) != 0) continue;
        std::ifstream info(proc + "/fdinfo/" + entry->d_name);
        std::string line;
        while (std::getline(info, line))
            if (line.rfind("flags:", 0) == 0 && (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
                return true;
    }
    return false;
}

OpenFlags FlagsOf(const fuse_file_info* fi) {
    OpenFlags flags;
    flags.Write = (fi->flags & O_ACCMODE) != O_RDONLY;
    flags.Truncate = (fi->flags & O_TRUNC) != 0;
    flags.Create = (fi->flags & O_CREAT) != 0;
    flags.Exclusive = (fi->flags & O_EXCL) != 0;
    flags.Process = CallerProcess();
    return flags;
}

int OpOpen(const char* path, fuse_file_info* fi) {
    std::uint64_t handle = 0;
    const int result = Current().Files->Open(path, FlagsOf(fi), handle);
    if (result == 0) fi->fh = handle;
    return Told("open", path, result);
}

int OpCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    OpenFlags flags = FlagsOf(fi);
    flags.Create = true;
    flags.CreateMode = static_cast<std::uint32_t>(mode & 07777);
    flags.Write = true;
    std::uint64_t handle = 0;
    const int result = Current().Files->Open(path, flags, handle);
    if (result == 0) fi->fh = handle;
    return Told("create", path, result);
}

int OpRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const int result = Current().Files->Read(fi->fh, static_cast<std::uint64_t>(offset),
                                             std::span(reinterpret_cast<std::uint8_t*>(buffer), size));
    return Told("read", path, result);
}

int OpWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const int result = Current().Files->Write(fi->fh, static_cast<std::uint64_t>(offset),
                                              std::span(reinterpret_cast<const std::uint8_t*>(buffer), size));
    return Told("write", path, result);
}

int OpFlush(const char* path, fuse_file_info* fi) {
    const std::uint64_t process = CallerProcess();
    return Told("upload", path, Current().Files->Flush(fi->fh, process, StillHeld(process, path)));
}

int OpFsync(const char* path, int, fuse_file_info* fi) {
    return Told("upload", path, Current().Files->Sync(fi->fh));
}

int OpRelease(const char* path, fuse_file_info* fi) {
    return Told("close", path, Current().Files->Release(fi->fh));
}

int OpTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (size < 0) return -EINVAL;
    const std::uint64_t handle = fi ? fi->fh : 0;
    return Told("truncate", path,
                Current().Files->Truncate(path, static_cast<std::uint64_t>(size), fi ? &handle : nullptr));
}

int OpUnlink(const char* path) {
    return Told("delete", path, Current().Files->Unlink(path));
}

int OpMkdir(const char* path, mode_t) {
    return Told("mkdir", path, Current().Files->MakeDir(path));
}

int OpRmdir(const char* path) {
    return Told("rmdir", path, Current().Files->RemoveDir(path));
}

int OpRename(const char* from, const char* to, unsigned int flags) {
    // An exchange or a rename that must not replace is not one the phone can
    // do in one step: the caller falls back to its own way.
    if (flags != 0) return -EINVAL;
    const int result = Current().Files->Rename(from, to);
    return result == -EXDEV ? result : Told("rename", from, result);
}

int OpStatFs(const char* path, struct statvfs* st) {
    SpaceInfo space;
    const int result = Current().Files->StatFs(path, space);
    if (result != 0) return Told("free space", path, result);
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = kPhoneBlock;
    st->f_blocks = space.TotalBytes / kPhoneBlock;
    st->f_bfree = st->f_bavail = space.FreeBytes / kPhoneBlock;
    st->f_namemax = 255;
    return 0;
}

int OpUtimens(const char* path, const timespec* times, fuse_file_info*) {
    // Only the modification time is kept; the access time shows the same.
    timespec modified{};
    if (!times || times[1].tv_nsec == UTIME_NOW) {
        clock_gettime(CLOCK_REALTIME, &modified);
    } else if (times[1].tv_nsec == UTIME_OMIT) {
        return Told("touch", path, Current().Files->Touch(path));
    } else {
        modified = times[1];
    }
    const files::FileTime time{static_cast<std::int64_t>(modified.tv_sec),
                               static_cast<std::uint32_t>(modified.tv_nsec)};
    return Told("touch", path, Current().Files->SetTimes(path, time));
}

int OpChmod(const char* path, mode_t mode, fuse_file_info*) {
    return Told("chmod", path, Current().Files->SetMode(path, static_cast<std::uint32_t>(mode)));
}

int OpChown(const char* path, uid_t, gid_t, fuse_file_info*) {
    return Told("chown", path, Current().Files->Touch(path));
}

// The extended attributes of an entry, for the tools that look at the mount
// instead of the phone: the root's are the phone's own (model, volumes ...);
// a file carries the attribute word the phone listed it with, a volume its
// free space in bytes (statfs counts whole blocks). Nothing else carries any.
std::vector<std::pair<std::string, std::string>> AttributesOf(const char* path) {
    Mount& mount = Current();
    if (std::strcmp(path, "/") == 0)
        return mount.Attributes ? mount.Attributes() : std::vector<std::pair<std::string, std::string>>{};
    const MountPath phone = ToPhonePath(path);
    if (phone.Error != 0 || phone.Root) return {};
    const TreeNode* node = nullptr;
    if (mount.Files->Tree().Find(phone.Phone, node) != 0 || !node) return {};
    if (!node->Folder) return {{kFileAttributesAttribute, AttributeWordText(node->Attributes)}};
    if (VolumeOf(phone.Phone) != phone.Phone) return {};
    SpaceInfo space;
    if (mount.Files->StatFs(path, space) != 0) return {};
    return {{kFreeAttribute, std::to_string(space.FreeBytes)}};
}

int OpGetXattr(const char* path, const char* name, char* value, size_t size) {
    // Others (the ACLs ls -l asks for) are none of ours: no look at the phone's listing for them.
    if (std::strncmp(name, "user.korvane.", 13) != 0) return -ENODATA;
    for (const auto& [key, text] : AttributesOf(path)) {
        if (key != name) continue;
        if (size == 0) return static_cast<int>(text.size());
        if (size < text.size()) return -ERANGE;
        std::memcpy(value, text.data(), text.size());
        return static_cast<int>(text.size());
    }
    return -ENODATA;
}

int OpListXattr(const char* path, char* list, size_t size) {
    std::string names;
    for (const auto& attribute : AttributesOf(path)) names += attribute.first + '\0';
    if (size == 0) return static_cast<int>(names.size());
    if (size < names.size()) return -ERANGE;
    std::memcpy(list, names.data(), names.size());
    return static_cast<int>(names.size());
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = OpInit;
    ops.getattr = OpGetAttr;
    ops.readdir = OpReadDir;
    ops.open = OpOpen;
    ops.create = OpCreate;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.flush = OpFlush;
    ops.fsync = OpFsync;
    ops.release = OpRelease;
    ops.truncate = OpTruncate;
    ops.unlink = OpUnlink;
    ops.mkdir = OpMkdir;
    ops.rmdir = OpRmdir;
    ops.rename = OpRename;
    ops.statfs = OpStatFs;
    ops.utimens = OpUtimens;
    ops.chmod = OpChmod;
    ops.chown = OpChown;
    ops.getxattr = OpGetXattr;
    ops.listxattr = OpListXattr;
    return ops;
}

}  // namespace

struct FuseMount::State {
    Mount Context;
    fuse* Fs = nullptr;
    bool Mounted = false;
    bool Signals = false;
    bool Ended = false;
    int Error = 0;  // how the session's descriptor failed, if it did
    // Requests taken from the kernel and not yet answered, oldest first;
    // each buffer is this queue's own.
    std::deque<fuse_buf> Waiting;

    ~State() {
        for (auto& buffer : Waiting) std::free(buffer.mem);
    }
};

std::unique_ptr<FuseMount> FuseMount::Start(PhoneFileSystem& files, const std::string& mountPoint,
                                            const FuseOptions& options, std::string& error) {
    std::unique_ptr<FuseMount> mount(new FuseMount);
    auto& state = *mount->FState;
    state.Context.Files = &files;
    // As the kernel spells the paths of open descriptors, links resolved.
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(mountPoint, ec);
    state.Context.MountPoint = ec ? mountPoint : canonical.string();
    state.Context.Verbose = options.Verbose;
    state.Context.MaxRead = options.MaxRead;
    state.Context.Attributes = options.Attributes;
    state.Context.Uid = getuid();
    state.Context.Gid = getgid();
    clock_gettime(CLOCK_REALTIME, &state.Context.Started);

    std::string mountOptions = "fsname=korvane,subtype=korvane,default_permissions";
    // The kernel takes the limit from the mount as well as from the session.
    if (options.MaxRead > 0) mountOptions += ",max_read=" + std::to_string(options.MaxRead);
    std::vector<std::string> argStrings{kProgram, "-o", mountOptions};
    std::vector<char*> argPointers;
    for (auto& arg : argStrings) argPointers.push_back(arg.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argPointers.size()), argPointers.data());
    const fuse_operations ops = Operations();
    state.Fs = fuse_new(&args, &ops, sizeof ops, &state.Context);
    fuse_opt_free_args(&args);
    if (!state.Fs) {
        error = "cannot set up the file system";
        return nullptr;
    }
    if (fuse_mount(state.Fs, mountPoint.c_str()) != 0) {
        error = "cannot mount at " + mountPoint;
        if (::access("/dev/fuse", R_OK | W_OK) != 0) error += " (/dev/fuse is not there or not usable)";
        return nullptr;
    }
    state.Mounted = true;
    return mount;
}

FuseMount::FuseMount() : FState(std::make_unique<State>()) {}

FuseMount::~FuseMount() {
    if (!FState->Fs) return;
    if (FState->Signals) fuse_remove_signal_handlers(fuse_get_session(FState->Fs));
    if (FState->Mounted) fuse_unmount(FState->Fs);
    fuse_destroy(FState->Fs);
}

void FuseMount::HandleSignals() {
    FState->Signals = fuse_set_signal_handlers(fuse_get_session(FState->Fs)) == 0;
}

int FuseMount::Fd() const {
    return fuse_session_fd(fuse_get_session(FState->Fs));
}

bool FuseMount::Receive() {
    if (FState->Ended) return false;
    fuse_session* session = fuse_get_session(FState->Fs);
    fuse_buf buffer{};
    const int received = fuse_session_receive_buf(session, &buffer);
    if (received == -EINTR || received == -EAGAIN) {
        std::free(buffer.mem);
        return true;
    }
    if (received <= 0 || fuse_session_exited(session)) {
        std::free(buffer.mem);
        if (received < 0) FState->Error = received;
        FState->Ended = true;
        return false;
    }
    FState->Waiting.push_back(buffer);
    return true;
}

bool FuseMount::AnswerNext() {
    if (FState->Waiting.empty()) return false;
    fuse_buf buffer = FState->Waiting.front();
    FState->Waiting.pop_front();
    fuse_session_process_buf(fuse_get_session(FState->Fs), &buffer);
    std::free(buffer.mem);
    return true;
}

std::size_t FuseMount::Waiting() const {
    return FState->Waiting.size();
}

bool FuseMount::Ended() const {
    return FState->Ended || fuse_session_exited(fuse_get_session(FState->Fs));
}

// The udev monitor is read between requests, so device changes are heard
// while the mount is idle.
int FuseMount::Serve(int extraFd, const std::function<void()>& onExtra) {
    fuse_session* session = fuse_get_session(FState->Fs);
    int status = 0;
    while (!Ended()) {
        pollfd fds[2] = {{Fd(), POLLIN, 0}, {extraFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            status = -errno;
            break;
        }
        if ((fds[1].revents & POLLIN) && onExtra) onExtra();
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        if (!Receive()) {
            status = FState->Error;
            break;
        }
        while (AnswerNext()) {
        }
    }
    fuse_session_reset(session);
    return status;
}

}  // namespace korvane::mount
