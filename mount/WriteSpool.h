#pragma once
// A file opened for writing is kept in a local spool while it is written and
// goes to the phone whole when it is closed: the phone takes a file only from
// its start to its end, and a file that is half written must never stand on
// the phone under its name.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "files/Transfers.h"
#include "files/UploadRecord.h"

namespace korvane::mount {

using files::IPhoneFiles;
using files::kPhoneBlock;

// The local bytes of one spooled file.
class ISpoolFile {
public:
    virtual ~ISpoolFile() = default;
    // 0, or the errno value of the local failure (ENOSPC when the spool's
    // folder is full).
    virtual int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // Bytes read at offset (fewer at the end), -1 on failure.
    virtual std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    virtual std::uint64_t Size() = 0;
    // 0, or the errno value of the local failure.
    virtual int Resize(std::uint64_t size) = 0;
};

class ISpoolStore {
public:
    virtual ~ISpoolStore() = default;
    // A new empty spool, gone with its object; null when none can be made.
    virtual std::unique_ptr<ISpoolFile> Create() = 0;
};

// Spools in memory (tests, and where no spool folder is at hand).
class MemorySpoolStore : public ISpoolStore {
public:
    std::unique_ptr<ISpoolFile> Create() override;
};

// Where a file lands that could not reach the phone: what was written to the
// mount is the user's work, and a failed upload at its last close must not
// lose it.
struct KeptFile {
    std::string Where;    // the local path of the kept bytes (also when keeping failed)
    std::string Problem;  // empty when they were kept, else why not
};

class IUnsentStore {
public:
    virtual ~IUnsentStore() = default;
    // Keeps the bytes of `content`, meant for phonePath (Windows-1251), with
    // the permission bits mode where known (else for the user alone).
    virtual KeptFile Keep(const std::string& phonePath, ISpoolFile& content,
                          std::optional<std::uint32_t> mode = std::nullopt) = 0;
};

// The largest file the phone's 32-bit sizes hold.
inline constexpr std::uint64_t kPhoneMaxFileSize = 0xFFFFFFFFu;

class WriteSpool {
public:
    WriteSpool(std::string phonePath, std::unique_ptr<ISpoolFile> file)
        : FPath(std::move(phonePath)), FFile(std::move(file)) {}

    const std::string& Path() const { return FPath; }
    // The file is renamed while it is written: it goes to the phone under the new name.
    void Retarget(std::string phonePath) { FPath = std::move(phonePath); }
    ISpoolFile& File() { return *FFile; }
    std::uint64_t Size() { return FFile->Size(); }

    // A change by a writer: 0, or the errno value of the local failure, after
    // which the spool is broken.
    int Write(std::uint64_t offset, std::span<const std::uint8_t> data);
    int Resize(std::uint64_t size);
    // What is spooled is not what the writers wrote (a write failed or was
    // refused): the errno value told to them, 0 while the spool is whole. A
    // broken spool never goes to the phone.
    int Broken() const { return FBroken; }
    void Break(int error) {
        if (!FBroken) FBroken = error;
    }

    // Changed since the last upload (or since it was opened)?
    bool Dirty() const { return FDirty; }
    void MarkDirty() {
        FDirty = true;
        FFailed = false;
    }
    // The last upload failed (and nothing changed since).
    bool Failed() const { return FFailed; }

    // Sends the spool to the phone under its path through the one upload of
    // the project: an existing file there (existsOnPhone) is replaced only
    // once the new content stands complete beside it, the spool is written
    // from its start in blocks of at most 1024 bytes, and a failure leaves no
    // short file under the name. Without keepOld (the phone has no room for
    // both) the old file is deleted first. The spool is kept for the caller.
    // Ok when every byte arrived; a broken spool is never sent.
    files::TransferResult Upload(IPhoneFiles& phone, bool existsOnPhone, files::UploadRecord* record = nullptr,
                                 bool keepOld = true);

private:
    std::string FPath;
    std::unique_ptr<ISpoolFile> FFile;
    bool FDirty = false;
    bool FFailed = false;
    int FBroken = 0;
};

}  // namespace korvane::mount
