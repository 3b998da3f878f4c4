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

namespace korvane::mount {

using files::IPhoneFiles;
using files::kPhoneBlock;

// The local bytes of one spooled file.
class ISpoolFile {
public:
    virtual ~ISpoolFile() = default;
    virtual bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // Bytes read at offset (fewer at the end), -1 on failure.
    virtual std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    virtual std::uint64_t Size() = 0;
    virtual bool Resize(std::uint64_t size) = 0;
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

// The largest file the phone's 32-bit sizes hold.
inline constexpr std::uint64_t kPhoneMaxFileSize = 0xFFFFFFFFu;

class WriteSpool {
public:
    WriteSpool(std::string phonePath, std::unique_ptr<ISpoolFile> file)
        : FPath(std::move(phonePath)), FFile(std::move(file)) {}

    const std::string& Path() const { return FPath; }
    ISpoolFile& File() { return *FFile; }
    std::uint64_t Size() { return FFile->Size(); }
    // Changed since the last upload (or since it was opened)?
    bool Dirty() const { return FDirty; }
    void MarkDirty() {
        FDirty = true;
        FFailed = false;
    }
    // The last upload failed (and nothing changed since).
    bool Failed() const { return FFailed; }

    // Sends the spool to the phone under its path: an existing file there is
    // deleted first (existsOnPhone), then the spool is written from its start
    // in blocks of at most 1024 bytes and the file closed. On a failure the
    // phone is asked to drop whatever arrived, so no short file stays under
    // the name; the spool is kept for the caller. True when every byte arrived.
    bool Upload(IPhoneFiles& phone, bool existsOnPhone);

private:
    std::string FPath;
    std::unique_ptr<ISpoolFile> FFile;
    bool FDirty = false;
    bool FFailed = false;
};

}  // namespace korvane::mount
