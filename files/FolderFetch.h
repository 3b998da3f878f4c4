#pragma once
// One phone folder kept in step in a local folder, the phone's side taken as
// it stands: every file listed below the phone folder is fetched into the
// same relative path unless the local copy is unchanged. Nothing local is
// ever deleted. The phone's names become local names, so every level must be
// a plain local name, a link met inside the local folder is never followed
// or written through, and a file where the phone has a folder (or a folder
// where it has a file) is skipped with its reason. Every file moves through
// GetFile: a stop or a failure leaves it whole or absent, never half written.
//
// Also the one home of the rules the copying fronts share for phone names
// becoming local paths (in the file services' form: Windows-1251, levels
// joined by backslashes) and for a local copy counting as unchanged.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/PhoneFiles.h"
#include "files/Transfers.h"
#include "files/UploadRecord.h"
#include "platform/FileSystem.h"

namespace korvane::files {

// Names Windows gives to devices in every folder ("con", "com1.txt"), and
// names it cuts (a trailing dot or space): as local names they would not
// lead to a file of that name.
bool IsWindowsReservedName(const std::string& name);

// "c:\dir" + "f" -> "c:\dir\f"; "c:\" + "f" -> "c:\f"; "" + "f" -> "f"
std::string LocalJoin(const std::string& folder, const std::string& name);

// Whether one level of a phone name (Windows-1251) may become one level of a
// local path: a plain name, never "." or "..", without a separator; with
// windowsNames also none that Windows reserves.
bool LocalNameAllowed(const std::string& level, bool windowsNames);

// The local levels of a phone file's path below a folder ("x/y.jpg" ->
// {"x", "y.jpg"}); empty when a level cannot be a local name, so that
// nothing lands outside the target folder.
std::vector<std::string> LocalLevels(const std::string& relative, bool windowsNames);

// The local path of levels below top, the folders above its last level made
// where missing (made remembers them); empty when a folder cannot be made,
// is a file, or is a link that may lead outside top.
std::string MakeLocalFolders(IFileSystem& local, const std::string& top, const std::vector<std::string>& levels,
                             std::set<std::string>& made);

// What stands on the way from top to the last of levels: a level above the
// last that is a link (never followed) or a file where a folder must be, or
// else what the last level itself is.
struct LocalWay {
    std::string Path;  // the local path of the last level, or of the one in the way
    static constexpr std::size_t kClear = static_cast<std::size_t>(-1);
    std::size_t BlockedAt = kClear;  // the level above the last that stands in the way
    bool BlockedByLink = false;      // ... because it is a link (else: a file)
    // The last level's attributes, when it exists and nothing above stands in the way.
    std::optional<std::uint32_t> Last;
    bool Blocked() const { return BlockedAt != kClear; }
};
LocalWay LookAlong(IFileSystem& local, const std::string& top, const std::vector<std::string>& levels);

// Whether the local file at path is the phone's file: the same size, and,
// where the phone's upload record knows the hash of what it holds under that
// name at that size, the same bytes. A file that cannot be read is not.
bool LocalCopyUnchanged(IFileSystem& local, const std::string& path, const PhoneEntry& file,
                        const UploadRecord* record);

// The temporary name of a safe replace (ReplacementName): the program's
// own, never one of the user's files.
bool IsReplacementName(const std::string& phonePath);

// Where a fetch stands, after every block and before every file.
struct FetchProgress {
    int FilesDone = 0;  // fetched, unchanged or failed so far
    int FilesTotal = 0;
    std::uint64_t BytesDone = 0;   // of the files done so far, with the file under way
    std::uint64_t BytesTotal = 0;  // of every listed file
    std::string PhonePath;         // the file under way (Windows-1251); empty between files
    std::int32_t FileDone = 0;
    std::int32_t FileSize = 0;
};

struct FetchFailure {
    std::string PhonePath;  // Windows-1251
    std::string Reason;     // English, with the names it gives in Windows-1251
};

// One file's end, for a front that tells each.
struct FetchedFile {
    enum class Outcome { Fetched, Unchanged, Failed } Result = Outcome::Failed;
    const PhoneEntry* File = nullptr;
    std::string LocalPath;  // where it went or would have gone; empty when it has no local name
    std::string Relative;   // below the local folder, levels joined by '/' (Windows-1251)
    std::string Reason;     // a failure's, as FetchFailure's
    // The transfer's own result, when one was begun.
    const TransferResult* Transfer = nullptr;
    bool Stopped = false;  // the transfer ended because of a stop
};

struct FetchOptions {
    // The phone's upload record, for what the phone holds; none: sizes alone.
    const UploadRecord* Record = nullptr;
    // Names Windows reserves are no local names here.
    bool WindowsNames = false;
    // The levels below the local folder the files go into, each made where
    // missing; one that is a file or a link fails the whole fetch.
    std::vector<std::string> Below;
    // Asked before each file and between the blocks of one: true ends the
    // fetch, the file under way removed.
    std::function<bool()> Stop;
    // After every block and before every file; false ends the file under way
    // (a stop, or a phone that left).
    std::function<bool(const FetchProgress&)> Progress;
    // The holder the phone's lease is taken for, per listing and per file
    // (none: the fetch's own); while another holder uses the phone, Wait is
    // called (it lets the loop run) until the phone is free or Stop says so.
    // Without Wait, a phone in another's use fails the fetch.
    const void* Holder = nullptr;
    std::function<void()> Wait;
    // Around a file's transfer: before it, and as soon as it ended (before
    // Stop and Left are asked about it).
    std::function<void(const PhoneEntry&)> Starting;
    std::function<void(const PhoneEntry&)> Ended;
    // After a failed transfer: whether the phone left (none: the phone's
    // status says so, or it is no longer ready). The rest is not begun then.
    std::function<bool()> Left;
    // At every file's end.
    std::function<void(const FetchedFile&)> Done;
};

struct FetchResult {
    bool Listed = false;  // the phone folder was listed (and the local folder stood)
    bool Stopped = false;
    bool PhoneGone = false;  // the phone left: the rest was not begun
    int Fetched = 0;
    int Unchanged = 0;
    int Failed = 0;           // with the files not begun after a stop or the phone's end
    std::uint64_t Bytes = 0;  // fetched
    std::vector<FetchFailure> Failures;
    // The files of the folder the local folder now holds as the phone does.
    int InStep() const { return Fetched + Unchanged; }
};

// Keeps localFolder (its Below levels) in step with phoneFolder (a volume such
// as "/a" or a folder path). The temporaries of a safe replace are left out.
FetchResult FetchFolder(IPhoneFiles& phone, const std::string& phoneFolder, IFileSystem& local,
                        const std::string& localFolder, const FetchOptions& options);

}  // namespace korvane::files
