#pragma once
// The phone's file operations as the mounted file system needs them: a
// narrow interface, so the mount's logic runs against a fake in tests and
// against a real phone (through TMotoP2KModemItem) in the program.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane::mount {

// One file the phone listed: its full phone path (Windows-1251), size and
// attribute word.
struct PhoneEntry {
    std::string Path;
    std::uint32_t Size = 0;
    std::uint16_t Attributes = 0;
};

// Every path is a full phone path in Windows-1251 ("/a/mobile/sun.jpg").
// The phone holds one open file at a time, for reading or for writing.
class IPhoneFiles {
public:
    virtual ~IPhoneFiles() = default;

    // Makes sure a phone is there and open, reconnecting to one that came
    // back; false when there is none (or it cannot be opened).
    virtual bool Ready() = 0;
    // Counts the phones connected so far: it changes whenever the phone went
    // away or another connection began, so state kept from before is stale.
    virtual std::uint32_t Connection() const = 0;
    // Why the last connection attempt failed, in English; empty when it did not.
    virtual std::string LastProblem() const = 0;

    // The volumes, such as "/a"; nullopt on failure.
    virtual std::optional<std::vector<std::string>> Volumes() = 0;
    // Every file of a volume, in any folder; false when the listing broke off.
    virtual bool List(const std::string& volume, const std::function<void(const PhoneEntry&)>& each) = 0;

    // The open file: reading (with the listed attributes) or writing.
    virtual bool OpenRead(const std::string& path, std::uint16_t attributes) = 0;
    virtual bool OpenWrite(const std::string& path) = 0;
    virtual bool Seek(std::uint32_t offset) = 0;
    // Up to buffer.size() (1 .. 1024) bytes; 0 at the end, -1 on failure.
    virtual std::int32_t Read(std::span<std::uint8_t> buffer) = 0;
    // buffer.size() is 1 .. 1024.
    virtual bool Write(std::span<const std::uint8_t> buffer) = 0;
    virtual bool Close() = 0;

    virtual bool Delete(const std::string& path) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    virtual bool RemoveFolder(const std::string& path) = 0;
    virtual std::optional<std::uint32_t> FreeSpace(const std::string& volume) = 0;
};

// The largest block one read or write request carries.
inline constexpr std::size_t kPhoneBlock = 1024;

}  // namespace korvane::mount
