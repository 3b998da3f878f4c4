#pragma once
// Where the mount keeps the bytes of a file being written until it goes to
// the phone whole: a store that makes spools, and one spooled file.
#include <cstdint>
#include <memory>
#include <span>

namespace korvane::mount {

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

}  // namespace korvane::mount
