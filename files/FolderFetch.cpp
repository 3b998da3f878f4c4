#include "files/FolderFetch.h"

#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane::files {

bool IsWindowsReservedName(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
    std::string stem = AnsiUpperCase(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

std::string LocalJoin(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

bool LocalNameAllowed(const std::string& level, bool windowsNames) {
    return IsPhoneNameLevel(level) && !(windowsNames && IsWindowsReservedName(level));
}

std::vector<std::string> LocalLevels(const std::string& relative, bool windowsNames) {
    std::vector<std::string> levels;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', from);
        const std::string level = relative.substr(from, slash == std::string::npos ? slash : slash - from);
        if (!LocalNameAllowed(level, windowsNames)) return {};
        levels.push_back(level);
        if (slash == std::string::npos) return levels;
        from = slash + 1;
    }
}

std::string MakeLocalFolders(IFileSystem& local, const std::string& top, const std::vector<std::string>& levels,
                             std::set<std::string>& made) {
    std::string target = top;
    for (std::size_t level = 0; level + 1 < levels.size(); ++level) {
        target = LocalJoin(target, levels[level]);
        if (made.count(target)) continue;
        const auto attributes = local.GetFileAttributesA(target);
        // A linked folder may lead outside the target.
        const bool ok =
            attributes ? (*attributes & kFileAttributeDirectory) != 0 && (*attributes & kFileAttributeReparsePoint) == 0
                       : local.CreateDirectoryA(target);
        if (!ok) return {};
        made.insert(target);
    }
    return levels.empty() ? std::string() : LocalJoin(target, levels.back());
}

LocalWay LookAlong(IFileSystem& local, const std::string& top, const std::vector<std::string>& levels) {
    LocalWay way;
    way.Path = top;
    bool missing = false;
    for (std::size_t level = 0; level < levels.size() && !way.Blocked(); ++level) {
        way.Path = LocalJoin(way.Path, levels[level]);
        if (missing) continue;
        const auto attributes = local.GetFileAttributesA(way.Path);
        missing = !attributes;
        if (missing) continue;
        if (level + 1 == levels.size()) {
            way.Last = attributes;
        } else if ((*attributes & kFileAttributeReparsePoint) != 0) {
            way.BlockedAt = level;
            way.BlockedByLink = true;
        } else if ((*attributes & kFileAttributeDirectory) == 0) {
            way.BlockedAt = level;
        }
    }
    return way;
}

bool LocalCopyUnchanged(IFileSystem& local, const std::string& path, const PhoneEntry& file,
                        const UploadRecord* record) {
    try {
        const auto stream = local.OpenReadUnshared(path);
        if (stream->Size() != static_cast<std::int64_t>(file.Size)) return false;
        // A record that knows what the phone holds under the name tells a
        // change that kept the size.
        const auto entry = record ? record->ArrivedAs(file.Path, file.Size) : std::nullopt;
        if (!entry || entry->Hash == 0) return true;
        return HashContent(*stream).Hash == entry->Hash;
    } catch (const FileError&) {
        return false;
    }
}

bool IsReplacementName(const std::string& phonePath) {
    return AnsiUpperCase(ReplacementName(phonePath)) == AnsiUpperCase(phonePath);
}

namespace {

class Fetch {
public:
    Fetch(IPhoneFiles& phone, IFileSystem& local, const FetchOptions& options)
        : FPhone(phone), FLocal(local), FOptions(options), FHolder(options.Holder ? options.Holder : this) {}

    FetchResult Run(const std::string& phoneFolder, const std::string& localFolder) {
        std::vector<PhoneEntry> listed;
        {
            const auto turn = Turn();
            if (!turn) return Ended(phoneFolder);
            if (!ListBelow(FPhone, phoneFolder, [&listed](const PhoneEntry& entry) {
                    if (!IsReplacementName(entry.Path)) listed.push_back(entry);
                })) {
                FResult.Failures.push_back(
                    {phoneFolder,
                     "the phone's listing failed: " + DescribeFailure(FPhone.LastStatus(), FPhone.LastReason())});
                FResult.PhoneGone = Gone();
                return FResult;
            }
        }
        std::string top = localFolder;
        for (const auto& level : FOptions.Below) {
            top = LocalJoin(top, level);
            const auto attributes = FLocal.GetFileAttributesA(top);
            const bool ok = attributes ? (*attributes & kFileAttributeDirectory) != 0 &&
                                             (*attributes & kFileAttributeReparsePoint) == 0
                                       : FLocal.CreateDirectoryA(top);
            if (!ok) {
                FResult.Failures.push_back(
                    {phoneFolder, attributes ? "the local folder " + level + " is " +
                                                   ((*attributes & kFileAttributeReparsePoint) ? "a link" : "no folder")
                                             : "cannot make the local folder " + level});
                FResult.Failed = static_cast<int>(listed.size());
                return FResult;
            }
        }
        FResult.Listed = true;
        FProgress.FilesTotal = static_cast<int>(listed.size());
        for (const auto& entry : listed) FProgress.BytesTotal += entry.Size;

        const std::size_t prefix = phoneFolder.size() + (phoneFolder.back() == '/' ? 0 : 1);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            FProgress.PhonePath.clear();
            FProgress.FileDone = FProgress.FileSize = 0;
            if (Stopping() || (FOptions.Progress && !FOptions.Progress(FProgress)) || Stopping()) {
                FResult.Stopped = true;
                FResult.Failed += static_cast<int>(listed.size() - i);
                break;
            }
            One(listed[i], listed[i].Path.substr(std::min(prefix, listed[i].Path.size())), top);
            ++FProgress.FilesDone;
            if (FResult.Stopped || FResult.PhoneGone) {
                FResult.Failed += static_cast<int>(listed.size() - i - 1);
                break;
            }
        }
        return FResult;
    }

private:
    bool Stopping() const { return FOptions.Stop && FOptions.Stop(); }
    bool Gone() { return FPhone.LastStatus() == TP2KStatus::Gone || !FPhone.Ready(); }

    // The phone's turn for this fetch; none once Stop says so, or when
    // another holder has it and there is no waiting.
    std::optional<PhoneLease::Use> Turn() {
        for (;;) {
            if (auto use = FPhone.Lease().Take(FHolder, PhoneLease::Purpose::Read)) return use;
            if (!FOptions.Wait || Stopping()) return std::nullopt;
            FOptions.Wait();
        }
    }

    FetchResult Ended(const std::string& phoneFolder) {
        if (Stopping())
            FResult.Stopped = true;
        else
            FResult.Failures.push_back({phoneFolder, "another part of the program uses the phone"});
        return FResult;
    }

    void Tell(FetchedFile& told) {
        if (told.Result == FetchedFile::Outcome::Failed) {
            ++FResult.Failed;
            if (!told.Stopped) FResult.Failures.push_back({told.File->Path, told.Reason});
        }
        if (FOptions.Done) FOptions.Done(told);
    }

    void Skip(FetchedFile& told, std::string reason) {
        told.Reason = std::move(reason);
        Tell(told);
    }

    void One(const PhoneEntry& entry, const std::string& relative, const std::string& top) {
        FetchedFile told;
        told.File = &entry;
        told.Relative = relative;
        const std::vector<std::string> levels = LocalLevels(relative, FOptions.WindowsNames);
        if (levels.empty()) return Skip(told, "its name cannot be a local file name");
        // What stands in the way, level by level: never followed, never replaced.
        const LocalWay way = LookAlong(FLocal, top, levels);
        const auto shown = [&levels](std::size_t last) {
            std::string joined;
            for (std::size_t level = 0; level <= last; ++level) joined += (level ? "/" : "") + levels[level];
            return joined;
        };
        const std::string& path = way.Path;
        if (way.Blocked()) {
            if (!way.BlockedByLink) return Skip(told, shown(way.BlockedAt) + " is a file where the phone has a folder");
            told.LocalPath = path;  // the link's own path
            return Skip(told, shown(way.BlockedAt) + " is a symbolic link, not followed");
        }
        if (way.Last && (*way.Last & kFileAttributeReparsePoint) != 0) {
            told.LocalPath = path;
            return Skip(told, shown(levels.size() - 1) + " is a symbolic link, not followed");
        }
        if (way.Last && (*way.Last & kFileAttributeDirectory) != 0)
            return Skip(told, shown(levels.size() - 1) + " is a folder where the phone has a file");
        told.LocalPath = path;
        if (way.Last && LocalCopyUnchanged(FLocal, path, entry, FOptions.Record)) {
            ++FResult.Unchanged;
            FProgress.BytesDone += entry.Size;
            told.Result = FetchedFile::Outcome::Unchanged;
            return Tell(told);
        }
        if (MakeLocalFolders(FLocal, top, levels, FMade).empty())
            return Skip(told, "cannot make the local folder for " + relative);

        const auto turn = Turn();
        if (!turn) {
            FResult.Stopped = Stopping();
            told.Stopped = FResult.Stopped;
            return Skip(told, "another part of the program uses the phone");
        }
        if (FOptions.Starting) FOptions.Starting(entry);
        FProgress.PhonePath = entry.Path;
        FProgress.FileSize = static_cast<std::int32_t>(entry.Size);
        const std::uint64_t before = FProgress.BytesDone;
        const TransferResult result = GetFile(
            FPhone, entry, FLocal, path, /*replace=*/true,
            [this, before](std::int32_t done, std::int32_t) {
                FProgress.FileDone = done;
                FProgress.BytesDone = before + static_cast<std::uint64_t>(done);
                if (FOptions.Progress && !FOptions.Progress(FProgress)) return false;
                return !Stopping();
            },
            /*throughLinks=*/false);
        if (FOptions.Ended) FOptions.Ended(entry);
        told.Transfer = &result;
        if (result.Ok()) {
            ++FResult.Fetched;
            FResult.Bytes += entry.Size;
            FProgress.BytesDone = before + entry.Size;
            told.Result = FetchedFile::Outcome::Fetched;
            return Tell(told);
        }
        FProgress.BytesDone = before;
        if (Stopping()) {
            FResult.Stopped = told.Stopped = true;
            return Skip(told, "stopped");
        }
        if (result.Status != TP2KStatus::LocalFile && (FOptions.Left ? FOptions.Left() : Gone())) {
            FResult.PhoneGone = true;
            return Skip(told, "the phone is gone");
        }
        if (result.Status == TP2KStatus::LocalFile)
            return Skip(told, result.LocalReason.empty() ? "the local file could not be written" : result.LocalReason);
        Skip(told, result.Text());
    }

    IPhoneFiles& FPhone;
    IFileSystem& FLocal;
    const FetchOptions& FOptions;
    const void* FHolder;
    FetchResult FResult;
    FetchProgress FProgress;
    std::set<std::string> FMade;
};

}  // namespace

FetchResult FetchFolder(IPhoneFiles& phone, const std::string& phoneFolder, IFileSystem& local,
                        const std::string& localFolder, const FetchOptions& options) {
    return Fetch(phone, local, options).Run(phoneFolder, localFolder);
}

}  // namespace korvane::files
