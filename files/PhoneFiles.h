#pragma once
// The phone's file operations as every front needs them: a narrow interface
// over the phone item, so the fronts' logic runs against a fake in tests and
// against a real phone in the programs. Every path is a full phone path in
// Windows-1251 ("/a/mobile/sun.jpg"). The phone holds one open file at a
// time, for reading or for writing.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/PhoneLease.h"
#include "p2k/FsacUpload.h"
#include "p2k/MotoP2KItem.h"
#include "p2k/P2KStatus.h"
#include "platform/FileSystem.h"

namespace korvane::files {

// One file the phone listed: its full phone path, size and attribute word.
struct PhoneEntry {
    std::string Path;
    std::uint32_t Size = 0;
    std::uint16_t Attributes = 0;
};

// The largest block one read or write request carries.
inline constexpr std::size_t kPhoneBlock = 1024;

class IPhoneFiles {
public:
    virtual ~IPhoneFiles() = default;

    // Makes sure a phone is there and open, reconnecting to one that came
    // back; false when there is none (or it cannot be opened: LastStatus
    // tells Busy, AccessDenied, Gone ...).
    virtual bool Ready() = 0;
    // Counts the phones connected so far: it changes whenever the phone went
    // away or another connection began, so state kept from before is stale.
    virtual std::uint32_t Connection() const = 0;
    // Why the last connection attempt failed, in English; empty when it did not.
    virtual std::string LastProblem() const = 0;
    // Why the last operation failed (Ok after one that succeeded), and the
    // reason the phone gave with a refusal.
    virtual TP2KStatus LastStatus() const = 0;
    virtual std::optional<std::uint8_t> LastReason() const { return std::nullopt; }
    // How many times the phone of this connection stopped answering and was
    // brought back (reset and opened again). What was known of it stays
    // true, but a front that keeps a listing reads it again when this
    // changes: the phone may have done a command whose answer never came.
    virtual std::uint32_t Recoveries() const { return 0; }

    // The volumes, such as "/a"; nullopt on failure.
    virtual std::optional<std::vector<std::string>> Volumes() = 0;
    // The phone's search: every file matching a pattern of the one form the
    // phone answers, a folder and a wildcard joined by the bar ("/a/|*"), in
    // that folder and every folder below. False when the search or its
    // results failed; a search that finds nothing is true.
    virtual bool Search(const std::string& pattern, const std::function<void(const PhoneEntry&)>& each) = 0;

    // The open file: reading (with the listed attributes) or writing.
    virtual bool OpenRead(const std::string& path, std::uint16_t attributes) = 0;
    virtual bool OpenWrite(const std::string& path) = 0;
    virtual bool Seek(std::uint32_t offset) = 0;
    // Up to buffer.size() (1 .. 1024) bytes; 0 at the end, -1 on failure.
    virtual std::int32_t Read(std::span<std::uint8_t> buffer) = 0;
    // buffer.size() is 1 .. 1024.
    virtual bool Write(std::span<const std::uint8_t> buffer) = 0;
    virtual bool Close() = 0;

    // A whole file written: open, the source block by block, close. report
    // tells whether the open succeeded and how many bytes went.
    virtual bool WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                           TP2KTransferReport& report) = 0;
    // A whole file read into target from its start; report as above.
    virtual bool ReadFile(const PhoneEntry& file, IOutputStream& target, const TP2KProgressCallback& progress,
                          TP2KTransferReport& report) = 0;

    virtual bool Delete(const std::string& path) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    virtual bool RemoveFolder(const std::string& path) = 0;
    virtual std::optional<std::uint32_t> FreeSpace(const std::string& volume) = 0;

    // The one lease on the phone's one open file: every front that reads,
    // writes or lists through these files asks it for its turn.
    PhoneLease& Lease() { return FLease; }

private:
    PhoneLease FLease;
};

// Every file below a folder (a volume such as "/a" or a folder path), in any
// subfolder, as the phone's search of "folder/|*" gives them: only entries
// that lie inside the folder are passed on. False when the listing failed
// (phone.LastStatus says why); an empty or missing folder lists nothing.
bool ListBelow(IPhoneFiles& phone, const std::string& folder, const std::function<void(const PhoneEntry&)>& each);

// One file by its full path, found with the phone's search of its folder for
// its name; names compare without regard to case. The one single-file lookup
// of every front. Nothing with Status NotFound when there is no such file (a
// folder of that name is no file), BadRequest for a path that is no full
// phone path (nothing is sent), another status when the search failed.
struct LookUpResult {
    TP2KStatus Status = TP2KStatus::Ok;
    std::optional<PhoneEntry> File;
};
LookUpResult LookUp(IPhoneFiles& phone, const std::string& path);

}  // namespace korvane::files
