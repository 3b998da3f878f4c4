#pragma once
// File services for tests of the phone access: one that holds nothing, for
// code that must not touch local files; one that keeps downloads in memory,
// where a pending file shows under its name only once committed; and one
// with folders as well, for code that walks, reads and makes local trees.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane::fake {

// Every call finds nothing and changes nothing; a test overrides what it uses.
class NullFileSystem : public IFileSystem {
public:
    explicit NullFileSystem(std::string currentDirectory = "C:\\korvane") : FCurrent(std::move(currentDirectory)) {}

    std::string GetCurrentDirectoryA() override { return FCurrent; }
    bool CreateDirectoryA(const std::string&) override { return false; }
    bool ForceDirectories(const std::string&) override { return false; }
    std::unique_ptr<IOutputFile> CreateForWrite(const std::string& path) override {
        throw FileError("Cannot create file \"" + path + "\". Not supported here");
    }
    std::unique_ptr<IFileSearch> FindFirstFileA(const std::string&, std::uint32_t, FindEntry&) override {
        return nullptr;
    }
    std::optional<std::uint32_t> GetFileAttributesA(const std::string&) override { return std::nullopt; }
    bool SetFileAttributesA(const std::string&, std::uint32_t) override { return false; }
    bool DeleteFileA(const std::string&) override { return false; }
    bool RemoveDirectoryA(const std::string&) override { return false; }
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override {
        throw FileError("Cannot open file \"" + path + "\". The system cannot find the file specified");
    }
    std::string ResolvePath(const std::string& path) override { return path; }

private:
    std::string FCurrent;
};

class PendingMemoryFiles : public NullFileSystem {
public:
    using NullFileSystem::NullFileSystem;

    std::map<std::string, std::vector<std::uint8_t>> Files;  // committed, by name
    std::map<std::string, std::vector<std::uint8_t>> Open;   // pending files still open, by target
    int Abandoned = 0;                                       // pending files dropped without a commit

    std::unique_ptr<IPendingFile> CreatePendingFile(const std::string& path, bool replace) override {
        if (!replace && Files.count(path)) throw FileError("Cannot create file \"" + path + "\". File exists");
        return std::make_unique<Pending>(*this, path);
    }

private:
    class Pending : public IPendingFile {
    public:
        Pending(PendingMemoryFiles& owner, std::string path) : FOwner(owner), FPath(std::move(path)) {
            FOwner.Open[FPath];
        }
        ~Pending() override {
            FOwner.Open.erase(FPath);
            if (!FCommitted) ++FOwner.Abandoned;
        }
        void Write(std::span<const std::uint8_t> data) override {
            auto& bytes = FOwner.Open[FPath];
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        void Commit() override {
            FOwner.Files[FPath] = FOwner.Open[FPath];
            FCommitted = true;
        }

    private:
        PendingMemoryFiles& FOwner;
        std::string FPath;
        bool FCommitted = false;
    };
};

// Files and folders in memory, in the file services' path form
// ("\work\pic.jpg"): files to read and to find, folders (some of them
// links) to walk and to make, and downloads that need their folder and show
// under their name only once committed.
class MemoryFileSystem : public PendingMemoryFiles {
public:
    // The current folder exists from the start.
    explicit MemoryFileSystem(std::string currentDirectory = "C:\\korvane")
        : PendingMemoryFiles(currentDirectory), Folders{std::move(currentDirectory)} {}

    std::set<std::string> Folders;
    std::set<std::string> Links;  // folders and files that are symbolic links

    bool CreateDirectoryA(const std::string& path) override {
        if (!Folders.count(Parent(path)) || Exists(path)) return false;
        Folders.insert(path);
        return true;
    }
    bool ForceDirectories(const std::string& path) override {
        if (path.empty() || Folders.count(path)) return true;
        return ForceDirectories(Parent(path)) && CreateDirectoryA(path);
    }
    // Every entry of the folder, "." and ".." first; links marked as reparse points.
    std::unique_ptr<IFileSearch> FindFirstFileA(const std::string& pattern, std::uint32_t, FindEntry& first) override {
        const std::string folder = Parent(pattern);
        if (!Folders.count(folder)) return nullptr;
        std::vector<FindEntry> entries{{".", kFileAttributeDirectory}, {"..", kFileAttributeDirectory}};
        for (const auto& name : Folders)
            if (name != folder && Parent(name) == folder) entries.push_back({Base(name), FolderAttributes(name)});
        for (const auto& [name, content] : Files)
            if (Parent(name) == folder) entries.push_back({Base(name), kFileAttributeArchive});
        auto search = std::make_unique<SnapshotSearch>(std::move(entries));
        search->FindNextFileA(first);
        return search;
    }
    std::optional<std::uint32_t> GetFileAttributesA(const std::string& path) override {
        if (Folders.count(path)) return FolderAttributes(path);
        if (Files.count(path)) return kFileAttributeArchive | (Links.count(path) ? kFileAttributeReparsePoint : 0u);
        return std::nullopt;
    }
    bool DeleteFileA(const std::string& path) override { return Files.erase(path) != 0; }
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override {
        const auto it = Files.find(path);
        if (it == Files.end())
            throw FileError("Cannot open file \"" + path + "\". The system cannot find the file specified");
        return std::make_unique<MemoryStream>(it->second);
    }
    std::unique_ptr<IPendingFile> CreatePendingFile(const std::string& path, bool replace) override {
        if (!Folders.count(Parent(path)))
            throw FileError("Cannot create file \"" + path + "\". The system cannot find the path specified");
        // A folder is never replaced by a file.
        if (Folders.count(path)) throw FileError("Cannot create file \"" + path + "\". File exists");
        return PendingMemoryFiles::CreatePendingFile(path, replace);
    }

    bool Exists(const std::string& path) const { return Folders.count(path) || Files.count(path); }
    // "\work\pic.jpg" -> "\work"; a name without a folder has none.
    static std::string Parent(const std::string& path) {
        const std::size_t slash = path.rfind('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    static std::string Base(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

private:
    std::uint32_t FolderAttributes(const std::string& path) const {
        return kFileAttributeDirectory | (Links.count(path) ? kFileAttributeReparsePoint : 0u);
    }
};

}  // namespace korvane::fake
