#pragma once
// File services for tests of the phone access: one that holds nothing, for
// code that must not touch local files, and one that keeps downloads in
// memory, where a pending file shows under its name only once committed.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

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

}  // namespace korvane::fake
