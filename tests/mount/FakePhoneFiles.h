#pragma once
// A phone's file operations in memory, with the phone's rules (one open file,
// names without regard to case, folders one level at a time, no delete of an
// open file) and a log of what was asked, for the mount's logic.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "mount/PhoneTree.h"
#include "mount/SpoolStore.h"
#include "mount/UnsentStore.h"
#include "mount/WriteSpool.h"
#include "platform/Clock.h"
#include "platform/Cp1251.h"

namespace korvane::mount::test {

class FakeClock : public IClock {
public:
    std::uint32_t GetTickCount() override { return Now; }
    void Sleep(std::uint32_t ms) override { Now += ms; }
    std::uint32_t Now = 1000;
};

class FakePhoneFiles : public IPhoneFiles {
public:
    struct File {
        std::string Path;
        std::vector<std::uint8_t> Bytes;
        std::uint16_t Attributes = 0;
    };

    // State of the phone.
    std::map<std::string, File> Files;  // key: upper-case path
    std::set<std::string> Folders;      // upper-case paths of folders made
    bool Present = true;
    std::uint32_t Free = 1000000;
    bool TellsFree = true;            // false: the free space request is refused
    std::set<std::string> Protected;  // upper-case paths of files whose delete is refused
    // Fails every operation from this many operations on (counting from now
    // with FailAfter(n)).
    std::optional<int> FailAt;
    int Operations = 0;
    // A search that breaks off after giving this many entries, as when the
    // phone stops answering in the middle of the results.
    std::optional<int> SearchBreaksAfter;
    std::vector<std::string> Log;  // "open-read /a/x", "seek 5", "read 1024", "write 1024", ...
    std::size_t LargestBlock = 0;
    std::uint32_t ConnectionCount = 1;

    void Put(const std::string& path, std::vector<std::uint8_t> bytes, std::uint16_t attributes = 0) {
        Files[AnsiUpperCase(path)] = File{path, std::move(bytes), attributes};
    }
    const File* Get(const std::string& path) const {
        const auto found = Files.find(AnsiUpperCase(path));
        return found == Files.end() ? nullptr : &found->second;
    }
    void FailAfter(int n) { FailAt = Operations + n; }
    void Unplug() {
        Present = false;
        OpenPath.reset();
    }
    void Plug() {
        Present = true;
        ++ConnectionCount;
    }
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(Log.begin(), Log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    bool Ready() override { return Present; }
    std::uint32_t Connection() const override { return ConnectionCount; }
    std::string LastProblem() const override { return Present ? "" : "no P2K phone found"; }

    std::optional<std::vector<std::string>> Volumes() override {
        if (!Step("volumes")) return std::nullopt;
        return std::vector<std::string>{"/a", "/b", "/c"};
    }
    TP2KStatus LastStatus() const override { return Status; }
    bool Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) override {
        if (!Step("search " + pattern)) return false;
        // As the phone: only a folder and a wildcard joined by the bar are answered.
        const std::size_t bar = pattern.find('|');
        if (bar == std::string::npos) return true;
        const std::string prefix = AnsiUpperCase(pattern.substr(0, bar));
        const std::string wildcard = pattern.substr(bar + 1);
        int given = 0;
        for (const auto& [key, file] : Files) {
            if (key.rfind(prefix, 0) != 0 || !AnsiMatchesMask(file.Path.substr(file.Path.rfind('/') + 1), wildcard))
                continue;
            if (SearchBreaksAfter && given++ == *SearchBreaksAfter) {
                Status = TP2KStatus::Transport;
                return false;
            }
            each(PhoneEntry{file.Path, static_cast<std::uint32_t>(file.Bytes.size()), file.Attributes});
        }
        return true;
    }
    bool OpenRead(const std::string& path, std::uint16_t) override {
        if (!Step("open-read " + path) || OpenPath || !Get(path)) return Status == TP2KStatus::Ok ? Refuse() : false;
        OpenPath = AnsiUpperCase(path);
        Writing = false;
        Position = 0;
        return true;
    }
    bool OpenWrite(const std::string& path) override {
        if (!Step("open-write " + path) || OpenPath || !FolderExists(Parent(path)))
            return Status == TP2KStatus::Ok ? Refuse() : false;
        OpenPath = AnsiUpperCase(path);
        OpenSpelling = path;
        Writing = true;
        Written.clear();
        return true;
    }
    bool Seek(std::uint32_t offset) override {
        if (!Step("seek " + std::to_string(offset)) || !OpenPath || Writing)
            return Status == TP2KStatus::Ok ? Refuse() : false;
        Position = offset;
        return true;
    }
    std::int32_t Read(std::span<std::uint8_t> buffer) override {
        LargestBlock = std::max(LargestBlock, buffer.size());
        if (!Step("read " + std::to_string(buffer.size())) || !OpenPath || Writing || buffer.size() > kPhoneBlock)
            return -1;
        const auto& bytes = Files.at(*OpenPath).Bytes;
        if (Position >= bytes.size()) return 0;
        const auto n = std::min<std::size_t>(buffer.size(), bytes.size() - Position);
        std::copy_n(bytes.begin() + Position, n, buffer.begin());
        Position += static_cast<std::uint32_t>(n);
        return static_cast<std::int32_t>(n);
    }
    bool Write(std::span<const std::uint8_t> buffer) override {
        LargestBlock = std::max(LargestBlock, buffer.size());
        if (!Step("write " + std::to_string(buffer.size())) || !OpenPath || !Writing || buffer.size() > kPhoneBlock)
            return false;
        Written.insert(Written.end(), buffer.begin(), buffer.end());
        return true;
    }
    bool Close() override {
        if (!Step("close") || !OpenPath) return Status == TP2KStatus::Ok ? Refuse() : false;
        // As the phone: a written file takes its place when it is closed.
        if (Writing) Files[*OpenPath] = File{OpenSpelling, Written, 0};
        OpenPath.reset();
        return true;
    }
    // The whole-file transfers, block by block over the calls above.
    bool WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                   TP2KTransferReport& report) override {
        report = {};
        if (!OpenWrite(path)) {
            Close();
            return false;
        }
        report.Opened = true;
        const auto total = static_cast<std::int32_t>(source.Size());
        std::vector<std::uint8_t> block(kPhoneBlock);
        bool ok = true;
        while (ok && report.Done < total) {
            std::size_t got = 0;
            try {
                got = source.Read(block);
            } catch (const FileError&) {
                got = 0;
            }
            if (got == 0) {
                ok = false;
                Status = TP2KStatus::LocalFile;
                break;
            }
            ok = Write(std::span<const std::uint8_t>(block.data(), got));
            if (ok) report.Done += static_cast<std::int32_t>(got);
            if (ok && progress && !progress(report.Done, total)) ok = false;
        }
        const TP2KStatus failure = Status;
        ok = Close() && ok;
        if (!ok && failure != TP2KStatus::Ok) Status = failure;
        return ok;
    }
    bool ReadFile(const PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                  TP2KTransferReport& report) override {
        report = {};
        if (!OpenRead(file.Path, file.Attributes)) return false;
        report.Opened = true;
        std::vector<std::uint8_t> block(kPhoneBlock);
        bool ok = true;
        while (ok && report.Done < static_cast<std::int32_t>(file.Size)) {
            const std::int32_t got = Read(block);
            ok = got > 0;
            if (!ok) break;
            try {
                target.Write(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(got)));
            } catch (const FileError&) {
                Status = TP2KStatus::LocalFile;
                ok = false;
                break;
            }
            report.Done += got;
            if (progress && !progress(report.Done, static_cast<std::int32_t>(file.Size))) ok = false;
        }
        Close();
        return ok;
    }
    bool Delete(const std::string& path) override {
        if (!Step("delete " + path)) return false;
        const std::string key = AnsiUpperCase(path);
        if (OpenPath == key || !Files.count(key) || Protected.count(key)) return Refuse();
        Files.erase(key);
        return true;
    }
    bool MakeFolder(const std::string& path) override {
        if (!Step("mkdir " + path) || FolderExists(path) || !FolderExists(Parent(path)))
            return Status == TP2KStatus::Ok ? Refuse() : false;
        Folders.insert(AnsiUpperCase(path));
        return true;
    }
    bool RemoveFolder(const std::string& path) override {
        if (!Step("rmdir " + path) || !Folders.count(AnsiUpperCase(path)))
            return Status == TP2KStatus::Ok ? Refuse() : false;
        const std::string prefix = AnsiUpperCase(path + "/");
        for (const auto& [key, file] : Files)
            if (key.rfind(prefix, 0) == 0) return Refuse();
        for (const auto& folder : Folders)
            if (folder.rfind(prefix, 0) == 0) return Refuse();
        Folders.erase(AnsiUpperCase(path));
        return true;
    }
    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override {
        if (!Step("free " + volume) || !TellsFree) return std::nullopt;
        return Free;
    }

    std::optional<std::string> OpenPath;
    TP2KStatus Status = TP2KStatus::Ok;

private:
    bool Step(const std::string& what) {
        Log.push_back(what);
        ++Operations;
        Status = TP2KStatus::Ok;
        if (!Present) {
            Status = TP2KStatus::Gone;
            return false;
        }
        if (FailAt && Operations > *FailAt) {
            Status = TP2KStatus::Transport;
            return false;
        }
        return true;
    }
    bool Refuse() {
        Status = TP2KStatus::Refused;
        return false;
    }
    static std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
    bool FolderExists(const std::string& path) const {
        if (path == "/a" || path == "/b" || path == "/c") return true;
        const std::string key = AnsiUpperCase(path);
        if (Folders.count(key)) return true;
        for (const auto& [fileKey, file] : Files)
            if (fileKey.rfind(key + "/", 0) == 0) return true;
        return false;
    }

    bool Writing = false;
    std::uint32_t Position = 0;
    std::string OpenSpelling;
    std::vector<std::uint8_t> Written;
};

// Spools in a folder that holds Capacity bytes in all, as a small $TMPDIR:
// a write past it fails with ENOSPC.
class SmallSpoolStore : public ISpoolStore {
public:
    explicit SmallSpoolStore(std::uint64_t capacity) : Capacity(capacity) {}
    std::unique_ptr<ISpoolFile> Create() override { return std::make_unique<Spool>(*this); }
    std::uint64_t Capacity;
    std::uint64_t Used = 0;

private:
    class Spool : public ISpoolFile {
    public:
        explicit Spool(SmallSpoolStore& store) : FStore(store) {}
        ~Spool() override { FStore.Used -= FBytes.size(); }
        int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
            if (offset + data.size() > FBytes.size()) {
                if (const int error = Resize(offset + data.size())) return error;
            }
            std::copy(data.begin(), data.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(offset));
            return 0;
        }
        std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
            if (offset >= FBytes.size()) return 0;
            const auto n = std::min<std::size_t>(out.size(), FBytes.size() - offset);
            std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
            return static_cast<std::int64_t>(n);
        }
        std::uint64_t Size() override { return FBytes.size(); }
        int Resize(std::uint64_t size) override {
            if (FStore.Used - FBytes.size() + size > FStore.Capacity) return ENOSPC;
            FStore.Used = FStore.Used - FBytes.size() + size;
            FBytes.resize(size);
            return 0;
        }

    private:
        SmallSpoolStore& FStore;
        std::vector<std::uint8_t> FBytes;
    };
};

// What did not reach the phone, kept in memory by phone path.
class FakeUnsentStore : public IUnsentStore {
public:
    KeptFile Keep(const std::string& phonePath, ISpoolFile& content, std::optional<std::uint32_t> mode) override {
        (void)mode;
        std::vector<std::uint8_t> bytes(content.Size());
        content.ReadAt(0, bytes);
        if (!Problem.empty()) return {"/kept" + phonePath, Problem};
        Kept[phonePath] = std::move(bytes);
        return {"/kept" + phonePath, ""};
    }
    std::map<std::string, std::vector<std::uint8_t>> Kept;
    std::string Problem;  // set: keeping fails with it
};

}  // namespace korvane::mount::test
