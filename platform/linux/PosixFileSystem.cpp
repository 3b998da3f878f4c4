#include "platform/linux/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/linux/UniqueFd.h"

namespace korvane {

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Reasons of destinations that are not written, in the system's manner.
constexpr const char* kDanglingLink = "a symbolic link that leads nowhere, not written through";
constexpr const char* kNoReader = "a named pipe that no program reads";
constexpr const char* kSocket = "a socket, which takes no file";

// The messages of the system's file streams.
FileError OpenError(const std::string& path, int error) {
    return FileError("Cannot open file \"" + path + "\". " + ErrorText(error), ErrorText(error));
}
FileError CreateError(const std::string& path, int error) {
    return FileError("Cannot create file \"" + path + "\". " + ErrorText(error), ErrorText(error));
}
FileError WriteError(const std::string& path, int error) {
    return FileError("Error writing file \"" + path + "\". " + ErrorText(error), ErrorText(error));
}

bool IsFolder(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PosixOutputFile : public IOutputFile {
public:
    PosixOutputFile(UniqueFd fd, std::string path) : FFd(std::move(fd)), FPath(std::move(path)) {}
    ~PosixOutputFile() override {
        if (FFd.Valid()) {
            ExtendToPosition();
            FFd.Reset();
        }
    }

    void Write(std::span<const std::uint8_t> data) override {
        CheckOpen();
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n =
                ::pwrite(FFd.Get(), data.data() + done, data.size() - done, static_cast<off_t>(FPosition + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw WriteError(FPath, errno);
            }
            done += static_cast<std::size_t>(n);
        }
        FPosition += done;
        if (FPosition > FEnd) FEnd = FPosition;
    }

    void WriteZeros(std::uint64_t n) override {
        CheckOpen();
        // Nothing is written: the size is set at Close, leaving a hole.
        FPosition += n;
    }

    void Close() override {
        CheckOpen();
        if (!ExtendToPosition()) {
            const int error = errno;
            FFd.Reset();
            throw WriteError(FPath, error);
        }
        if (FFd.Reset() != 0) throw WriteError(FPath, errno);
    }

private:
    void CheckOpen() const {
        if (!FFd.Valid()) throw WriteError(FPath, EBADF);
    }
    bool ExtendToPosition() {
        if (FPosition <= FEnd) return true;
        if (::ftruncate(FFd.Get(), static_cast<off_t>(FPosition)) != 0) return false;
        FEnd = FPosition;
        return true;
    }

    UniqueFd FFd;
    std::string FPath;
    std::uint64_t FPosition = 0;
    std::uint64_t FEnd = 0;
};

// A file under a temporary name beside its target, renamed into place by
// Commit. The descriptor holds an flock on the temporary until the name is
// renamed or removed: a temporary whose lock is free is a killed run's.
class PosixPendingFile : public IPendingFile {
public:
    PosixPendingFile(UniqueFd fd, std::string tempPath, std::string targetPath, std::string path, bool replace)
        : FFd(std::move(fd)),
          FTempPath(std::move(tempPath)),
          FTargetPath(std::move(targetPath)),
          FPath(std::move(path)),
          FReplace(replace) {}
    ~PosixPendingFile() override {
        if (FCommitted) return;
        // Removed while still locked, so no other run takes it for a leftover of its own.
        ::unlink(FTempPath.c_str());
        FFd.Reset();
    }
    PosixPendingFile(const PosixPendingFile&) = delete;
    PosixPendingFile& operator=(const PosixPendingFile&) = delete;

    void Write(std::span<const std::uint8_t> data) override {
        if (!FFd.Valid()) throw WriteError(FPath, EBADF);
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(FFd.Get(), data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw WriteError(FPath, errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void Commit() override {
        if (!FFd.Valid()) throw WriteError(FPath, EBADF);
        // The bytes reach the disk before the name does, so a crash never
        // leaves a short file under the real name.
        if (::fdatasync(FFd.Get()) != 0 && errno != EINVAL) throw WriteError(FPath, errno);
        // Renamed with the lock held: a temporary unlocked before its rename
        // could be taken for a leftover and removed by another run.
        if (FReplace) {
            if (::rename(FTempPath.c_str(), FTargetPath.c_str()) != 0) throw CreateError(FPath, errno);
        } else if (::renameat2(AT_FDCWD, FTempPath.c_str(), AT_FDCWD, FTargetPath.c_str(), RENAME_NOREPLACE) != 0) {
            // A file system without the no-replace rename: a hard link fails
            // just as surely when the name is taken.
            if (errno != EINVAL && errno != ENOSYS) throw CreateError(FPath, errno);
            if (::link(FTempPath.c_str(), FTargetPath.c_str()) != 0) throw CreateError(FPath, errno);
            ::unlink(FTempPath.c_str());
        }
        FCommitted = true;
        // The bytes are on the disk already: a late close error changes nothing of the file.
        FFd.Reset();
    }

private:
    UniqueFd FFd;
    std::string FTempPath;
    std::string FTargetPath;
    std::string FPath;
    bool FReplace;
    bool FCommitted = false;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary's name follows from the target's name alone, so the next
// download of the same target knows what a killed run left. A name too long
// to take the marks keeps its head and gets a hash of the whole in place of
// its tail, cut on a character's first byte.
std::string PendingName(const std::string& name) {
    constexpr std::size_t kLongest = 200;
    if (name.size() <= kLongest) return "." + name + ".korvane-part";
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // Appended piece by piece: "." + std::string draws a false -Wrestrict from GCC 12 at -O3.
    std::string pending(1, '.');
    pending.append(name, 0, cut);
    pending += '~';
    pending += hex;
    pending += ".korvane-part";
    return pending;
}

// Removes what a killed download left under the temporary name: a regular
// file that no live download holds locked. Anything else stays and is
// reported in error (EEXIST for an entry of another kind, EBUSY for a
// download still running). True when the name may be tried again.
bool RemoveLeftover(const std::string& temp, int& error) {
    struct stat named {};
    if (::lstat(temp.c_str(), &named) != 0) return errno == ENOENT ? true : (error = errno, false);
    if (!S_ISREG(named.st_mode)) return error = EEXIST, false;
    UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return errno == ENOENT ? true : (error = errno, false);
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) return error = errno, false;
    if (!S_ISREG(opened.st_mode)) return error = EEXIST, false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return error = errno == EWOULDBLOCK ? EBUSY : errno, false;
    // Under the lock the name must still lead to the file that was checked;
    // if it does not, the caller looks again.
    if (::lstat(temp.c_str(), &named) != 0) return errno == ENOENT ? true : (error = errno, false);
    if (!SameFile(named, opened)) return true;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return error = errno, false;
    return true;
}

class PosixInputStream : public IInputStream {
public:
    PosixInputStream(UniqueFd fd, std::int64_t size) : FFd(std::move(fd)), FSize(size) {}
    std::int64_t Size() override { return FSize; }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            const ssize_t n = ::read(FFd.Get(), buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return 0;
        }
    }

private:
    UniqueFd FFd;  // the flock ends with the descriptor
    std::int64_t FSize;
};

}  // namespace

std::optional<std::uint32_t> HostFileAttributes(const std::string& hostPath) {
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        const std::uint32_t kind = IsFolder(hostPath) ? kFileAttributeDirectory : kFileAttributeArchive;
        return kFileAttributeReparsePoint | kind;
    }
    std::uint32_t attributes = S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kFileAttributeReadOnly;
    return attributes;
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
    if (AnsiMatchesMask(name, pattern)) return true;
    // The system lets a trailing ".*" match a name without an extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return AnsiMatchesMask(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

std::optional<HostPath> PosixFileSystem::Resolve(const std::string& path) const {
    return SystemToHostPath(path, FDrives);
}

std::string PosixFileSystem::ResolvePath(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    return host ? host->Path : std::string();
}

std::string PosixFileSystem::DisplayPath(const std::string& path) {
    std::string rest = path;
    std::string shown;
    if (IsDrivePath(path)) {
        const auto target = FDrives ? FDrives->HostTargetOf(path[0]) : std::nullopt;
        shown = target ? *target : path.substr(0, 2);
        rest = path.substr(2);
        while (shown.size() > 1 && shown.back() == '/' && !rest.empty() && (rest[0] == '\\' || rest[0] == '/'))
            shown.pop_back();
        if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') shown += '/';
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    return shown + Cp1251ToHostName(rest);
}

std::string PosixFileSystem::GetCurrentDirectoryA() {
    const std::optional<HostPath> cwd = Resolve(".");
    return cwd ? HostToSystemPath(cwd->Path) : std::string();
}

bool PosixFileSystem::CreateDirectoryA(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    return host && ::mkdir(host->Path.c_str(), 0777) == 0;
}

bool PosixFileSystem::ForceDirectories(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return false;
    // Levels are made only below the root of the path: a drive whose folder
    // is gone stays gone.
    if (!IsFolder(host->Floor)) return false;
    const std::string& full = host->Path;
    for (std::size_t slash = full.find('/', host->Floor.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        const std::string level = full.substr(0, slash);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) return false;
    return IsFolder(full);
}

std::unique_ptr<IOutputFile> PosixFileSystem::CreateForWrite(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) throw CreateError(path, ENOENT);
    UniqueFd fd(::open(host->Path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valid()) throw CreateError(path, errno);
    return std::make_unique<PosixOutputFile>(std::move(fd), path);
}

namespace {

// A pending file for the host path target, shown as path; the checks of
// what stands under the name are the caller's.
std::unique_ptr<IPendingFile> PendingFileAt(const std::string& target, const std::string& path, bool replace,
                                            mode_t mode = 0666) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!IsFolder(folder)) throw CreateError(path, ENOENT);
    // A hidden name beside the target, so the rename never crosses file systems.
    const std::string temp = (folder == "/" ? std::string() : folder) + "/" + PendingName(name);
    for (int attempt = 0; attempt < 10; ++attempt) {
        UniqueFd fd(::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Valid()) {
            // A file system without locks still downloads; only a leftover of
            // a killed run cannot be told apart there.
            ::flock(fd.Get(), LOCK_EX);
            // Another run may have taken the new file for a leftover before
            // the lock was held: then it is gone and the name is tried again.
            struct stat opened {
            }, named{};
            if (::fstat(fd.Get(), &opened) == 0 && ::lstat(temp.c_str(), &named) == 0 && SameFile(opened, named))
                return std::make_unique<PosixPendingFile>(std::move(fd), temp, target, path, replace);
            continue;
        }
        if (errno != EEXIST) throw CreateError(path, errno);
        int error = 0;
        if (!RemoveLeftover(temp, error)) throw CreateError(path, error);
    }
    throw CreateError(path, EBUSY);
}

// A device or a named pipe, written in place: there is nothing to rename,
// and the bytes written cannot be taken back.
class PosixDeviceTarget : public IPendingFile {
public:
    PosixDeviceTarget(UniqueFd fd, std::string path) : FFd(std::move(fd)), FPath(std::move(path)) {}

    void Write(std::span<const std::uint8_t> data) override {
        if (!FFd.Valid()) throw WriteError(FPath, EBADF);
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(FFd.Get(), data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw WriteError(FPath, errno);
            }
            // A device that takes nothing and says nothing is full.
            if (n == 0) throw WriteError(FPath, ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    }

    void Commit() override {
        if (!FFd.Valid()) throw WriteError(FPath, EBADF);
        // A disk behind a block device holds the bytes only once synced; a
        // character device or a pipe has nothing to sync.
        if (::fsync(FFd.Get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            throw WriteError(FPath, errno);
        if (FFd.Reset() != 0 && errno != EINTR) throw WriteError(FPath, errno);
    }

private:
    UniqueFd FFd;
    std::string FPath;
};

// Opens a device or a named pipe at a host path for writing, as cp does.
std::unique_ptr<IPendingFile> DeviceTargetAt(const std::string& target, const std::string& path, bool fifo) {
    // A pipe nobody reads would hold the open for ever: ENXIO says so at once.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0);
    UniqueFd fd(::open(target.c_str(), flags));
    if (!fd.Valid()) {
        if (fifo && errno == ENXIO) throw FileError("Cannot open file \"" + path + "\". " + kNoReader, kNoReader);
        throw OpenError(path, errno);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw OpenError(path, errno);
    if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISFIFO(st.st_mode)) throw OpenError(path, EEXIST);
    if (fifo) ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixDeviceTarget>(std::move(fd), path);
}

}  // namespace

std::unique_ptr<IPendingFile> PosixFileSystem::CreatePendingFile(const std::string& path, bool replace) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host || host->Path.empty() || host->Path.back() == '/') throw CreateError(path, ENOENT);
    const std::string& target = host->Path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (!replace) throw CreateError(path, EEXIST);
        if (S_ISDIR(st.st_mode)) throw CreateError(path, EISDIR);
    }
    return PendingFileAt(target, path, replace);
}

std::unique_ptr<IPendingFile> PosixFileSystem::CreatePrivateFile(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host || host->Path.empty() || host->Path.back() == '/') throw CreateError(path, ENOENT);
    const std::string& target = host->Path;
    const std::size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = target.substr(0, slash);
        for (std::size_t next = folder.find('/', 1);; next = folder.find('/', next + 1)) {
            const std::string level = folder.substr(0, next);
            if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) throw CreateError(path, errno);
            if (next == std::string::npos) break;
        }
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(folder.c_str(), st.st_mode & 07700);
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw CreateError(path, EISDIR);
    return PendingFileAt(target, path, /*replace=*/true, 0600);
}

std::unique_ptr<IPendingFile> PosixFileSystem::CreateDestination(const std::string& path, bool replace,
                                                                 bool throughLinks) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host || host->Path.empty() || host->Path.back() == '/') throw CreateError(path, ENOENT);
    std::string target = host->Path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) throw CreateError(path, errno);
        return PendingFileAt(target, path, replace);
    }
    if (!replace) throw CreateError(path, EEXIST);
    if (S_ISLNK(st.st_mode)) {
        if (!throughLinks) throw FileError("Cannot create file \"" + path + "\". " + kNotThroughLink, kNotThroughLink);
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (resolved == nullptr) {
            if (errno == ENOENT)
                throw FileError("Cannot create file \"" + path + "\". " + kDanglingLink, kDanglingLink);
            throw CreateError(path, errno);
        }
        target = resolved;
        std::free(resolved);
        if (::lstat(target.c_str(), &st) != 0) throw CreateError(path, errno);
    }
    if (S_ISREG(st.st_mode)) return PendingFileAt(target, path, /*replace=*/true);
    if (S_ISDIR(st.st_mode)) throw CreateError(path, EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return DeviceTargetAt(target, path, /*fifo=*/false);
    if (S_ISFIFO(st.st_mode)) return DeviceTargetAt(target, path, /*fifo=*/true);
    throw FileError("Cannot create file \"" + path + "\". " + kSocket, kSocket);
}

std::unique_ptr<IFileSearch> PosixFileSystem::FindFirstFileA(const std::string& pattern, std::uint32_t attributeMask,
                                                             FindEntry& first) {
    const std::size_t split = pattern.find_last_of("\\/");
    const std::string folder = split == std::string::npos ? std::string(".") : pattern.substr(0, split + 1);
    std::string namePattern = split == std::string::npos ? pattern : pattern.substr(split + 1);
    if (namePattern.empty()) return nullptr;
    const std::optional<HostPath> host = Resolve(folder);
    if (!host) return nullptr;

    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host->Path.c_str()), ::closedir);
    if (!dir) return nullptr;
    // The system hides entries with these attributes unless they are asked for.
    const std::uint32_t excluded = ~attributeMask & (kFileAttributeHidden | kFileAttributeSystem |
                                                     kFileAttributeVolumeLabel | kFileAttributeDirectory);
    std::vector<FindEntry> entries;
    auto consider = [&](const std::string& name, std::uint32_t attributes) {
        if ((attributes & excluded) != 0) return;
        if (!MatchesWildcard(name, namePattern)) return;
        entries.push_back({name, attributes});
    };
    // A drive's root has no "." and "..", other folders list them first.
    const bool driveRoot = IsDrivePath(folder) && host->Path == host->Floor;
    if (!driveRoot) {
        consider(".", kFileAttributeDirectory);
        consider("..", kFileAttributeDirectory);
    }
    while (dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::optional<std::uint32_t> attributes =
            HostFileAttributes(host->Path == "/" ? "/" + name : host->Path + "/" + name);
        if (attributes) consider(HostNameToCp1251(name), *attributes);
    }
    if (entries.empty()) return nullptr;
    auto search = std::make_unique<SnapshotSearch>(std::move(entries));
    search->FindNextFileA(first);
    return search;
}

std::optional<std::uint32_t> PosixFileSystem::GetFileAttributesA(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return std::nullopt;
    return HostFileAttributes(host->Path);
}

bool PosixFileSystem::SetFileAttributesA(const std::string& path, std::uint32_t attributes) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return false;
    UniqueFd fd(::open(host->Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    mode_t mode = st.st_mode & 07777;
    if ((attributes & kFileAttributeReadOnly) != 0)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    if (mode == (st.st_mode & 07777)) return true;
    // chmod through the descriptor's own name: the object that was checked is the one changed.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    return ::chmod(self.c_str(), mode) == 0;
}

bool PosixFileSystem::DeleteFileA(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return false;
    struct stat st {};
    if (::lstat(host->Path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(host->Path.c_str()) == 0;
}

bool PosixFileSystem::RemoveDirectoryA(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return false;
    struct stat st {};
    if (::lstat(host->Path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return IsFolder(host->Path) && ::unlink(host->Path.c_str()) == 0;
    return ::rmdir(host->Path.c_str()) == 0;
}

void PosixFileSystem::KeepPlaceholder(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return;
    UniqueFd fd(::open(host->Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    ::chmod(self.c_str(), S_IWUSR);
}

void PosixFileSystem::ReleasePlaceholder(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return;
    UniqueFd fd(::open(host->Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    // Only the modes a placeholder is given: any other choice is the user's.
    if ((st.st_mode & 07777) != S_IWUSR) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    ::chmod(self.c_str(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

namespace {

// Opens a file for reading; a file of this user's that its modes keep from
// being read (a placeholder) is opened all the same, its modes given read
// for the open alone and put back at once.
int OpenForReading(const std::string& hostPath) {
    // O_NONBLOCK keeps a named pipe from hanging the open; cleared once the file is known to be regular.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(hostPath.c_str(), kFlags);
    if (fd >= 0 || errno != EACCES) return fd;
    UniqueFd named(::open(hostPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!named.Valid() || ::fstat(named.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & S_IRUSR) != 0)
        return errno = EACCES, -1;
    const std::string self = "/proc/self/fd/" + std::to_string(named.Get());
    const mode_t mode = st.st_mode & 07777;
    if (::chmod(self.c_str(), mode | S_IRUSR) != 0) return errno = EACCES, -1;
    const int opened = ::open(self.c_str(), kFlags & ~O_NOFOLLOW);
    const int openError = errno;
    ::chmod(self.c_str(), mode);
    errno = openError;
    return opened;
}

}  // namespace

std::unique_ptr<IInputStream> PosixFileSystem::OpenReadUnshared(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) throw OpenError(path, ENOENT);
    UniqueFd fd(OpenForReading(host->Path));
    if (!fd.Valid()) throw OpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw OpenError(path, errno);
    if (S_ISDIR(st.st_mode)) throw OpenError(path, EISDIR);
    if (!S_ISREG(st.st_mode)) throw OpenError(path, EINVAL);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) throw OpenError(path, errno);
    return std::make_unique<PosixInputStream>(std::move(fd), static_cast<std::int64_t>(st.st_size));
}

std::optional<FileIdentity> PosixFileSystem::GetFileIdentity(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return std::nullopt;
    struct stat st {};
    if (::lstat(host->Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.Size = static_cast<std::uint64_t>(st.st_size);
    id.Volume = static_cast<std::uint64_t>(st.st_dev);
    id.Index = static_cast<std::uint64_t>(st.st_ino);
    id.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
}

std::optional<std::uint64_t> PosixFileSystem::GetMountId(const std::string& path) {
    const std::optional<HostPath> host = Resolve(path);
    if (!host) return std::nullopt;
    struct statx stx {};
    if (::statx(AT_FDCWD, host->Path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0) return std::nullopt;
    // A kernel without mount ids: the device tells at least a mount of another device.
    if ((stx.stx_mask & STATX_MNT_ID) == 0)
        return (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    return stx.stx_mnt_id;
}

bool PosixFileSystem::HasEntry(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const std::optional<HostPath> host = Resolve(folder);
    if (!host) return false;
    struct stat st {};
    return ::lstat((host->Path + "/" + Cp1251ToHostName(name)).c_str(), &st) == 0;
}

bool PosixFileSystem::MoveFileA(const std::string& from, const std::string& to) {
    const std::optional<HostPath> source = Resolve(from);
    const std::optional<HostPath> target = Resolve(to);
    if (!source || !target) return false;
    struct stat st {};
    if (::lstat(source->Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::renameat2(AT_FDCWD, source->Path.c_str(), AT_FDCWD, target->Path.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace korvane
