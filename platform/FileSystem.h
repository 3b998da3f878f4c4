#pragma once
// File services over the system's own path forms: "x:\dir\file" through the
// DOS device names, and real paths such as "CWD\drives\a\". Paths are
// Windows-1251 strings with backslashes; the backend maps them to the host.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Cp1251.h"

namespace korvane {

inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeHidden = 0x02;
inline constexpr std::uint32_t kFileAttributeSystem = 0x04;
inline constexpr std::uint32_t kFileAttributeVolumeLabel = 0x08;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;  // symbolic link or junction

// The file layer's error (open failures, write failures), with the system's text.
class FileError : public std::runtime_error {
public:
    // what() is the system's own message (with the path in its form); reason,
    // where known, is the system's reason alone ("No space left on device"),
    // for messages that name the path in the host's form.
    explicit FileError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), FReason(std::move(reason)) {}
    const std::string& Reason() const { return FReason; }

private:
    std::string FReason;
};

// A readable stream (a read-only, unshared file stream for uploads).
class IInputStream {
public:
    virtual ~IInputStream() = default;
    virtual std::int64_t Size() = 0;
    // Reads up to buffer.size() bytes from the current position; 0 at the end.
    virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
};

// A writable stream (the target of a download); every failure throws FileError.
class IOutputStream {
public:
    virtual ~IOutputStream() = default;
    // Appends every byte of data.
    virtual void Write(std::span<const std::uint8_t> data) = 0;
};

// A file written under a temporary name in its target's folder, so that the
// target's name only ever shows a complete file. Commit closes it and renames
// it into place; a pending file destroyed without a Commit (or whose Commit
// failed) removes its temporary file and leaves the target as it was.
class IPendingFile : public IOutputStream {
public:
    // Throws FileError when the file cannot be completed or put in place;
    // without replacing, an existing target makes it fail untouched.
    virtual void Commit() = 0;
};

// A file opened for writing; every failure throws FileError.
class IOutputFile : public IOutputStream {
public:
    // Appends n zero bytes, as a hole where the file system allows.
    virtual void WriteZeros(std::uint64_t n) = 0;
    virtual void Close() = 0;
};

struct FindEntry {
    std::string Name;  // Windows-1251
    std::uint32_t Attributes = 0;
};

// One folder search (FindFirstFile .. FindNextFile .. FindClose).
class IFileSearch {
public:
    virtual ~IFileSearch() = default;
    virtual bool FindNextFileA(FindEntry& entry) = 0;
};

// A search over entries read beforehand (a snapshot of a folder).
class SnapshotSearch : public IFileSearch {
public:
    explicit SnapshotSearch(std::vector<FindEntry> entries) : FEntries(std::move(entries)) {}
    bool FindNextFileA(FindEntry& entry) override {
        if (FNext >= FEntries.size()) return false;
        entry = FEntries[FNext++];
        return true;
    }

private:
    std::vector<FindEntry> FEntries;
    std::size_t FNext = 0;
};

// What tells one version of a file from another: a write changes the size or
// the modification time, a new file has a new index.
struct FileIdentity {
    std::uint64_t Size = 0;
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    std::int64_t Modified = 0;  // in the system's own ticks
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual std::string GetCurrentDirectoryA() = 0;                                    // no trailing backslash
    virtual bool CreateDirectoryA(const std::string& path) = 0;                        // one level
    virtual bool ForceDirectories(const std::string& path) = 0;                        // every missing level
    virtual std::unique_ptr<IOutputFile> CreateForWrite(const std::string& path) = 0;  // throws FileError
    // The first entry matching "folder\*.*"; null when nothing is found.
    virtual std::unique_ptr<IFileSearch> FindFirstFileA(const std::string& pattern, std::uint32_t attributeMask,
                                                        FindEntry& first) = 0;
    virtual std::optional<std::uint32_t> GetFileAttributesA(const std::string& path) = 0;
    virtual bool SetFileAttributesA(const std::string& path, std::uint32_t attributes) = 0;
    virtual bool DeleteFileA(const std::string& path) = 0;       // a file or a symbolic link itself
    virtual bool RemoveDirectoryA(const std::string& path) = 0;  // an empty folder or a folder link itself
    // Read-only, no read or write sharing; throws FileError when it cannot be opened so.
    virtual std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) = 0;
    // The real host path behind a system path, resolved through the drive
    // letters ("x:\a" -> ".../drives/a/a"); empty when it cannot be resolved.
    virtual std::string ResolvePath(const std::string& path) = 0;

    // ---- What keeping the mirror's promise needs: telling a file Korvane
    // wrote from the user's, keeping the user's files at a teardown, and
    // never crossing into another mounted file system. Defaults answer
    // "unknown", so a service without them keeps every file it cannot judge.

    // A regular file's identity, never through a link: nothing for a folder,
    // a link or a missing file.
    virtual std::optional<FileIdentity> GetFileIdentity(const std::string& /*path*/) { return std::nullopt; }
    // The mounted file system a path lies on (the path itself, a link not
    // followed); nothing when it does not exist.
    virtual std::optional<std::uint64_t> GetMountId(const std::string& /*path*/) { return std::nullopt; }
    // A placeholder was written at path: where other programs could take it
    // for the phone's file, they are kept from reading it (this program still
    // reads it through OpenReadUnshared). Windows keeps it as it is.
    virtual void KeepPlaceholder(const std::string& /*path*/) {}
    // A file of the user's stands where a placeholder was (a copy over it
    // keeps the placeholder's modes): the user may read it again.
    virtual void ReleasePlaceholder(const std::string& /*path*/) {}
    // Whether the folder holds an entry of exactly this name, the name taken
    // whole (a host name may hold the system's separator).
    virtual bool HasEntry(const std::string& /*folder*/, const std::string& /*name*/) { return false; }
    // Moves a file (not a folder, not through a link) to a new name on the
    // same file system; never replaces an existing entry.
    virtual bool MoveFileA(const std::string& /*from*/, const std::string& /*to*/) { return false; }
    // A new file for path, written under a temporary name beside it (see
    // IPendingFile). Throws FileError when the folder does not exist or the
    // temporary file cannot be made, and, unless replace is true, when path
    // exists already (a file, a folder or a link). A service that cannot
    // rename in place (a test double without it) refuses every call.
    virtual std::unique_ptr<IPendingFile> CreatePendingFile(const std::string& path, bool replace) {
        (void)replace;
        throw FileError("Cannot create file \"" + path + "\". Not supported here");
    }

    // A file of this program's own that may tell what the user keeps private
    // (the phones' upload records): replaced as CreatePendingFile(path, true)
    // does, readable by this user alone, in a folder (made where missing)
    // that is this user's alone. A service without modes makes a pending file.
    virtual std::unique_ptr<IPendingFile> CreatePrivateFile(const std::string& path) {
        const std::size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos && !GetFileAttributesA(path.substr(0, slash)))
            ForceDirectories(path.substr(0, slash));
        return CreatePendingFile(path, true);
    }

    // A file the user asked for as a destination, written the way cp writes
    // one. Nothing or a regular file under the name: a pending file, as
    // CreatePendingFile makes it. A symbolic link: where throughLinks, written
    // through to what it leads to by the same rules, the link itself kept;
    // else refused, as is a link that leads nowhere. A device or a named
    // pipe: written into, never replaced (its bytes cannot be taken back, so
    // a failure may leave some of them there); a pipe no program reads is
    // refused rather than waited on. A folder or a socket: refused. Without
    // replace anything under the name refuses. Throws FileError, with the
    // reason alone for messages ("No space left on device" comes from a
    // Write or the Commit). A service that cannot tell the kinds apart
    // refuses a link and otherwise makes a pending file.
    virtual std::unique_ptr<IPendingFile> CreateDestination(const std::string& path, bool replace, bool throughLinks) {
        (void)throughLinks;
        const auto attributes = GetFileAttributesA(path);
        if (attributes && (*attributes & kFileAttributeReparsePoint) != 0)
            throw FileError("Cannot create file \"" + path + "\". " + kNotThroughLink, kNotThroughLink);
        return CreatePendingFile(path, replace);
    }
    // The reason a link is not written through.
    static constexpr const char* kNotThroughLink = "a symbolic link, not written through";

    // ---- Paths shown to the user ----
    // A path of either system form as the user knows it on this system, in
    // UTF-8 for the texts of boxes and balloons. Windows shows its own forms
    // (the path itself); a host with other path forms overrides this.
    virtual std::string DisplayPath(const std::string& path) { return Cp1251ToUtf8(path); }
};

}  // namespace korvane
