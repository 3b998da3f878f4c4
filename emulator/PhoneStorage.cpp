// The phone's file stores: in memory, in a host folder, and the sample tree.
#include "emulator/PhoneStorage.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>

#include "platform/Cp1251.h"

namespace korvane::emu {

namespace fs = std::filesystem;

namespace {

// Begins at index 1 and so takes a leading slash for granted. "/a/x" gives "a" and "x". Because
// the loop runs while start equals the size, "/a/" gives "a" and an empty part, which lets
// IsPlainPhonePath refuse a trailing or doubled slash. An empty name gives no parts at all, so
// callers must rule it out before they use front().
std::vector<std::string> SplitPath(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string BaseName(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           AnsiCompareTextIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

// The slash keeps a search of "/a" from also matching names under a volume such as "/ab".
std::string WithTrailingSlash(std::string prefix) {
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return prefix;
}

// The volumes most phones list; a 3G model may add /e, another list one only.
const std::vector<std::string> kDefaultVolumes{"/a", "/b", "/c"};

// Any volume other than /a and /b gets the capacity of /c, so an added /e needs no entry here.
std::uint32_t VolumeCapacity(const std::string& volume) {
    if (AnsiCompareTextIgnoreCase(volume, "/a") == 0) return kVolumeCapacityA;
    if (AnsiCompareTextIgnoreCase(volume, "/b") == 0) return kVolumeCapacityB;
    return kVolumeCapacityC;
}

// The parent of "/a/x" is "/a", a volume, which IsFolder accepts. That is how CreateFolder can
// make a first-level folder.
std::string ParentOf(const std::string& name) {
    return name.substr(0, name.rfind('/'));
}

// The search starts after the leading slash. "/a/x/y" gives "/a", and a bare "/a" finds no second
// slash and comes back whole.
std::string VolumeOf(const std::string& name) {
    return name.substr(0, name.find('/', 1));
}

// Phone names compare without regard to case.
struct NoCase {
    // Two spellings of one name are the same key. The lower_bound scans below also count on this
    // order keeping names with a common prefix next to each other, so a different comparison must
    // preserve that.
    bool operator()(const std::string& a, const std::string& b) const { return AnsiCompareTextIgnoreCase(a, b) < 0; }
};

// Keeps files in one sorted map keyed by full name. There is no folder tree: a folder exists
// because something lies below it or because FFolders names it, so each folder question is a
// prefix scan over both containers.
class MemoryStorage : public IPhoneStorage {
public:
    explicit MemoryStorage(std::vector<std::string> volumes) : FVolumes(std::move(volumes)) {}
    std::vector<std::string> Volumes() override { return FVolumes; }

    // Covers the whole subtree below the prefix, while the wildcard is tried on the last part of
    // the name alone. Results come in the map's caseless order and carry the spelling first
    // written.
    std::vector<File> Search(const std::string& volumePrefix, const std::string& wildcard) override {
        const std::string prefix = WithTrailingSlash(volumePrefix);
        std::vector<File> found;
        for (const auto& [name, entry] : FFiles)
            if (StartsWithIgnoreCase(name, prefix) && MatchWildcard(wildcard, BaseName(name)))
                found.push_back(entry.Meta);
        return found;
    }

    // Nothing means there is no such file; an empty file gives an empty vector. The caller gets a
    // copy.
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override {
        auto it = FFiles.find(name);
        if (it == FFiles.end()) return std::nullopt;
        return it->second.Content;
    }

    bool Write(const std::string& name, const std::vector<std::uint8_t>& content) override {
        // All refusals must come before FFiles[name] below, which inserts an entry and would leave
        // an empty file behind a failed write.
        if (!IsPlainPhonePath(name) || !OnAVolume(name) || ClashesWithFolders(name)) return false;
        const auto existing = FFiles.find(name);
        const std::uint64_t replaced = existing == FFiles.end() ? 0 : existing->second.Content.size();
        // The old content is given back before the new is counted. With 100 bytes used, 40 of them
        // in this file, a write of 50 needs 110. Used already includes the replaced bytes, so the
        // subtraction can't wrap.
        if (Used(VolumeOf(name)) - replaced + content.size() > VolumeCapacity(VolumeOf(name))) return false;
        Entry& entry = FFiles[name];
        // A name written again under another case keeps the name it had.
        if (entry.Meta.Name.empty()) entry.Meta.Name = name;
        entry.Meta.Size = static_cast<std::uint32_t>(content.size());
        entry.Content = content;
        return true;
    }

    bool Delete(const std::string& name) override { return FFiles.erase(name) != 0; }

    bool IsFolder(const std::string& name) override {
        // Volumes are tested first because IsPlainPhonePath refuses a name of one part such as
        // "/a".
        if (IsVolume(name)) return true;
        if (!IsPlainPhonePath(name)) return false;
        // A folder known just through its files is gone once the last of them is deleted; one made
        // by CreateFolder stays.
        return FFolders.count(name) != 0 || HasBelow(FFiles, name) || HasBelow(FFolders, name);
    }

    bool CreateFolder(const std::string& name) override {
        if (!IsPlainPhonePath(name) || !OnAVolume(name)) return false;
        // Makes one level at a time: "/a/x/y" fails until "/a/x" exists. A name already taken by a
        // file or folder is refused too.
        if (FFiles.count(name) || IsFolder(name) || !IsFolder(ParentOf(name))) return false;
        FFolders.insert(name);
        return true;
    }

    bool RemoveFolder(const std::string& name) override {
        if (!IsPlainPhonePath(name) || !IsFolder(name)) return false;
        if (HasBelow(FFiles, name) || HasBelow(FFolders, name)) return false;
        // With nothing below it, a folder that passed IsFolder can only be known through FFolders,
        // so the erase finds it.
        return FFolders.erase(name) != 0;
    }

    bool RemoveFolderWithFiles(const std::string& name) override {
        if (!IsPlainPhonePath(name) || !IsFolder(name)) return false;
        EraseBelow(FFiles, name);
        EraseBelow(FFolders, name);
        // The folder may have existed just through its files and have no entry of its own, so the
        // result of this erase doesn't matter.
        FFolders.erase(name);
        return true;
    }

    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override {
        if (!IsVolume(volume)) return std::nullopt;
        // The min keeps the unsigned subtraction from wrapping.
        return static_cast<std::uint32_t>(VolumeCapacity(volume) -
                                          std::min<std::uint64_t>(Used(volume), VolumeCapacity(volume)));
    }

private:
    struct Entry {
        File Meta;
        std::vector<std::uint8_t> Content;
    };

    bool IsVolume(const std::string& name) {
        const auto volumes = Volumes();
        return std::any_of(volumes.begin(), volumes.end(),
                           [&name](const std::string& v) { return AnsiCompareTextIgnoreCase(v, name) == 0; });
    }

    // Calls front() on the parts, so the name must have passed IsPlainPhonePath first, as it has
    // in Write and CreateFolder.
    bool OnAVolume(const std::string& name) { return IsVolume("/" + SplitPath(name).front()); }

    // Whether anything of the sorted container lies below the folder.
    template <class Container>
    static bool HasBelow(const Container& items, const std::string& folder) {
        const std::string prefix = folder + "/";
        // lower_bound lands on the first name not before "folder/". If that one lacks the prefix,
        // no later one has it, so a single comparison settles the question.
        auto below = items.lower_bound(prefix);
        return below != items.end() && StartsWithIgnoreCase(KeyOf(*below), prefix);
    }

    // The name of an item of the file map or of the folder set.
    template <class Item>
    static const std::string& KeyOf(const Item& item) {
        // The branch must be chosen at compile time, since a string has no member first.
        if constexpr (std::is_same_v<Item, std::string>)
            return item;
        else
            return item.first;
    }

    template <class Container>
    static void EraseBelow(Container& items, const std::string& folder) {
        const std::string prefix = folder + "/";
        // The prefix ends in a slash, so the folder's own entry is not matched and the caller
        // removes it. erase returns the next item, which keeps the iterator valid.
        auto it = items.lower_bound(prefix);
        while (it != items.end() && StartsWithIgnoreCase(KeyOf(*it), prefix)) it = items.erase(it);
    }

    // A file may not take the name of a folder, nor live below a file.
    bool ClashesWithFolders(const std::string& name) const {
        if (HasBelow(FFiles, name) || FFolders.count(name)) return true;
        // Tries each leading part of the name as a file: for "/a/x/y" these are "/a" and "/a/x".
        for (std::size_t slash = name.find('/', 1); slash != std::string::npos; slash = name.find('/', slash + 1))
            if (FFiles.count(name.substr(0, slash))) return true;
        return false;
    }

    std::uint64_t Used(const std::string& volume) const {
        std::uint64_t used = 0;
        // Counts content bytes alone; names and empty folders take no space.
        for (auto it = FFiles.lower_bound(volume + "/");
             it != FFiles.end() && StartsWithIgnoreCase(it->first, volume + "/"); ++it)
            used += it->second.Content.size();
        return used;
    }

    std::vector<std::string> FVolumes;
    std::map<std::string, Entry, NoCase> FFiles;
    std::set<std::string, NoCase> FFolders;  // folders made empty; others follow from their files
};

// Windows would read these as devices or strip them, whatever folder they are in.
bool IsHostSafePart(const std::string& part) {
    static const std::string kForbidden = "<>:\"|?*";
    if (part.find_first_of(kForbidden) != std::string::npos) return false;
    // back() needs a part that isn't empty. ToHostPath ensures this by running IsPlainPhonePath
    // before it passes parts here.
    if (part.back() == '.' || part.back() == ' ') return false;
    // A device name counts whatever extension follows, so the stem ends at the first dot:
    // "con.tar.gz" gives "CON". Blanks before the dot are dropped as well, so "nul .txt" gives
    // "NUL".
    std::string stem = AnsiUpperCase(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const std::array<std::string, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return false;
    // Just one digit may follow: "COM1" is refused, while "COM10" has five characters and passes.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9')
        return false;
    return true;
}

// The char8_t string tells the path that the bytes are UTF-8. A plain string would be read in the
// ANSI code page on Windows and garble Cyrillic names.
fs::path Utf8Path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class FolderStorage : public IPhoneStorage {
public:
    FolderStorage(const std::string& hostFolder, const std::vector<std::string>& volumes)
        : FRoot(Utf8Path(hostFolder)) {
        std::error_code ec;
        for (const auto& volume : volumes) FVolumeFolders.push_back(volume.substr(1));
        // Errors are passed over here; a volume whose folder couldn't be made is left out by
        // Volumes.
        for (const auto& volume : FVolumeFolders) fs::create_directories(FRoot / volume, ec);
    }

    std::vector<std::string> Volumes() override {
        std::vector<std::string> volumes;
        std::error_code ec;
        // symlink_status doesn't follow links, so a link standing in for a volume folder is not
        // listed.
        for (const auto& volume : FVolumeFolders)
            if (fs::is_directory(fs::symlink_status(FRoot / volume, ec))) volumes.push_back("/" + volume);
        return volumes;
    }

    std::vector<File> Search(const std::string& volumePrefix, const std::string& wildcard) override {
        std::vector<File> found;
        const std::string prefix = WithTrailingSlash(volumePrefix);
        // Adding the slash and cutting it off again makes "/a" and "/a/" the same folder.
        const auto folder = ToHostPath(prefix.substr(0, prefix.size() - 1), /*volumeAlone=*/true);
        if (!folder) return found;
        const fs::path start = *folder;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(start, ec))) return found;
        // Without the option to follow directory links, the walk doesn't enter linked folders.
        for (fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const auto status = it->symlink_status(ec);
            // An error on one item doesn't end the walk: increment sets ec anew before the loop
            // tests it.
            if (ec || !fs::is_regular_file(status)) continue;
            const auto name = ToPhoneName(it->path());
            // Files whose names the phone couldn't spell are left out, as they couldn't be opened
            // by name either.
            if (!name || !MatchWildcard(wildcard, BaseName(*name))) continue;
            const auto size = fs::file_size(it->path(), ec);
            if (ec) continue;
            File file;
            file.Name = *name;
            // The size field has 32 bits, so a larger host file is shown at the maximum instead of
            // a wrapped size.
            file.Size = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, 0xFFFFFFFFu));
            found.push_back(file);
        }
        // Directory order differs between hosts; sorting makes the result repeatable.
        std::sort(found.begin(), found.end(), [](const File& a, const File& b) { return a.Name < b.Name; });
        return found;
    }

    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override {
        const auto path = Locate(name);
        std::error_code ec;
        // The link and type checks come before the open, because a stream would follow a link.
        if (!path || !NoLinkOnTheWay(*path) || !fs::is_regular_file(fs::symlink_status(*path, ec))) return std::nullopt;
        std::ifstream in(*path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Write(const std::string& name, const std::vector<std::uint8_t>& content) override {
        const auto path = Locate(name);
        if (!path || !NoLinkOnTheWay(*path)) return false;
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        if (ec || !NoLinkOnTheWay(*path)) return false;
        const auto status = fs::symlink_status(*path, ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) return false;
        // The volume holds no more than its capacity, as the memory storage;
        // the file written over gives its room back.
        const std::uint64_t replaced = fs::exists(status) ? fs::file_size(*path, ec) : 0;
        const auto free = FreeSpace(VolumeOf(name));
        if (free && content.size() > std::uint64_t{*free} + replaced) return false;
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        out.close();
        return static_cast<bool>(out);
    }

    bool Delete(const std::string& name) override {
        const auto path = Locate(name);
        std::error_code ec;
        if (!path || !NoLinkOnTheWay(*path) || !fs::is_regular_file(fs::symlink_status(*path, ec))) return false;
        return fs::remove(*path, ec) && !ec;
    }

    bool IsFolder(const std::string& name) override {
        // volumeAlone lets a bare "/a" through, which the operations that create or remove leave
        // out.
        const auto path = Locate(name, /*volumeAlone=*/true);
        std::error_code ec;
        return path && NoLinkOnTheWay(*path) && fs::is_directory(fs::symlink_status(*path, ec));
    }

    bool CreateFolder(const std::string& name) override {
        const auto path = Locate(name);
        std::error_code ec;
        if (!path || !NoLinkOnTheWay(*path) || fs::exists(fs::symlink_status(*path, ec))) return false;
        // The parent must be there already, unlike in Write, which creates missing folders.
        if (!fs::is_directory(fs::symlink_status(path->parent_path(), ec))) return false;
        return fs::create_directory(*path, ec) && !ec;
    }

    bool RemoveFolder(const std::string& name) override {
        // Without volumeAlone a bare volume name gives no path, so a volume itself can't be
        // removed here or in RemoveFolderWithFiles.
        const auto path = Locate(name);
        std::error_code ec;
        if (!path || !NoLinkOnTheWay(*path) || !fs::is_directory(fs::symlink_status(*path, ec))) return false;
        if (!fs::is_empty(*path, ec) || ec) return false;
        return fs::remove(*path, ec) && !ec;
    }

    bool RemoveFolderWithFiles(const std::string& name) override {
        const auto path = Locate(name);
        std::error_code ec;
        if (!path || !NoLinkOnTheWay(*path) || !fs::is_directory(fs::symlink_status(*path, ec))) return false;
        // Links below the folder are removed as links; nothing they lead to is touched.
        fs::remove_all(*path, ec);
        return !ec;
    }

    std::optional<std::uint32_t> FreeSpace(const std::string& volume) override {
        const auto folder = Locate(volume, /*volumeAlone=*/true);
        std::error_code ec;
        // Locate would also accept a deeper name such as "/a/x"; the slash test limits this to the
        // volume itself.
        if (!folder || volume.find('/', 1) != std::string::npos || !fs::is_directory(fs::symlink_status(*folder, ec)))
            return std::nullopt;
        std::uint64_t used = 0;
        for (fs::recursive_directory_iterator it(*folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (fs::is_regular_file(it->symlink_status(ec))) used += fs::file_size(it->path(), ec);
            if (ec) ec.clear();
        }
        const std::uint64_t capacity = VolumeCapacity(volume);
        // The host folder can hold more than the volume's capacity. With a capacity of 1000 and
        // 1500 used, the min gives 0 free where a plain subtraction would wrap.
        std::uint64_t free = capacity - std::min(used, capacity);
        // Never more than the host can still take.
        const auto space = fs::space(FRoot, ec);
        if (!ec) free = std::min<std::uint64_t>(free, space.available);
        return static_cast<std::uint32_t>(free);
    }

private:
    // The host path of a phone name, or nothing when the name could leave the folder.
    std::optional<fs::path> ToHostPath(const std::string& name, bool volumeAlone = false) const {
        // IsPlainPhonePath wants at least two parts, so a lone volume needs its own test.
        const bool isVolume = volumeAlone && name.size() > 1 && name.find('/', 1) == std::string::npos;
        if (!isVolume && !IsPlainPhonePath(name)) return std::nullopt;
        const auto parts = SplitPath(name);
        // The first part must be one of the volume folders, which keeps anything else under the
        // root out of reach.
        if (std::find(FVolumeFolders.begin(), FVolumeFolders.end(), parts.front()) == FVolumeFolders.end())
            return std::nullopt;
        fs::path path = FRoot / parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (!IsHostSafePart(parts[i])) return std::nullopt;
            path /= Utf8Path(Cp1251ToUtf8(parts[i]));
        }
        return path;
    }

    // The host path of a phone name with every existing level found without
    // regard to case, as the phone finds it; levels that do not exist yet keep
    // the case they were given.
    std::optional<fs::path> Locate(const std::string& name, bool volumeAlone = false) const {
        // Used here as the check of the name; the path returned is built again below, level by
        // level.
        auto path = ToHostPath(name, volumeAlone);
        if (!path) return std::nullopt;
        const auto parts = SplitPath(name);
        fs::path found = FRoot / parts.front();
        std::error_code ec;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            fs::path next = found / Utf8Path(Cp1251ToUtf8(parts[i]));
            // An exact spelling wins, and the folder is listed only when there is none. For
            // "/a/Logo.GIF" with "logo.gif" on a case-sensitive host, the scan yields a/logo.gif.
            if (!fs::exists(fs::symlink_status(next, ec)) && fs::is_directory(fs::symlink_status(found, ec))) {
                for (fs::directory_iterator it(found, ec), end; !ec && it != end; it.increment(ec)) {
                    const auto u8 = it->path().filename().u8string();
                    const std::string utf8(u8.begin(), u8.end());
                    // A host name outside the code page can't equal a phone name, so it is skipped
                    // before conversion.
                    if (Utf8FitsCp1251(utf8) && AnsiCompareTextIgnoreCase(Utf8ToCp1251(utf8), parts[i]) == 0) {
                        next = it->path();
                        break;
                    }
                }
                ec.clear();
            }
            // If nothing matched, next still has the given spelling. Below a missing level found
            // is no directory, so the scan is skipped there.
            found = std::move(next);
        }
        return found;
    }

    // The reverse of ToHostPath: the file x.txt in the root's folder a becomes "/a/x.txt". Gives
    // nothing for a name that has no Cp1251 form or breaks the rules for phone names.
    std::optional<std::string> ToPhoneName(const fs::path& hostPath) const {
        const auto relative = hostPath.lexically_relative(FRoot);
        std::string name;
        for (const auto& part : relative) {
            const auto u8 = part.u8string();
            const std::string utf8(u8.begin(), u8.end());
            if (!Utf8FitsCp1251(utf8)) return std::nullopt;
            name += '/';
            name += Utf8ToCp1251(utf8);
        }
        if (!IsPlainPhonePath(name)) return std::nullopt;
        return name;
    }

    // A symbolic link below the root could lead anywhere on the host.
    bool NoLinkOnTheWay(const fs::path& path) const {
        // The walk starts below the root, so the root itself may be a link. lexically_relative
        // works on the text of the paths and resolves nothing.
        fs::path walked = FRoot;
        std::error_code ec;
        for (const auto& part : path.lexically_relative(FRoot)) {
            walked /= part;
            const auto status = fs::symlink_status(walked, ec);
            if (fs::is_symlink(status)) return false;
            // Below a missing level nothing can exist, so there is no link left to find.
            if (!fs::exists(status)) return true;
        }
        return true;
    }

    fs::path FRoot;
    std::vector<std::string> FVolumeFolders;  // "a", "b", ...
};

// The same size and seed give the same bytes on every run. The unsigned arithmetic is meant to
// wrap at 32 bits.
std::vector<std::uint8_t> SampleContent(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the byte is taken from
        // bits 16 to 23.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// The file's size is that of the Cp1251 text: "хлеб" takes 8 bytes in UTF-8 and 4 here.
std::vector<std::uint8_t> TextContent(const std::string& utf8) {
    const std::string ansi = Utf8ToCp1251(utf8);
    return std::vector<std::uint8_t>(ansi.begin(), ansi.end());
}

}  // namespace

// Accepts a volume and at least one name below it: "/a/x" passes, while "/a", "/a//x", "/a/x/" and
// "/a/../x" fail. Whether the volume exists is left to the stores.
bool IsPlainPhonePath(const std::string& name) {
    if (name.size() < 2 || name.front() != '/') return false;
    const auto parts = SplitPath(name);
    if (parts.size() < 2) return false;
    for (const auto& part : parts) {
        if (part.empty() || part == "." || part == "..") return false;
        // Without the cast, Cyrillic letters would be negative where char is signed, count as
        // control characters and be refused.
        for (const char c : part)
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

bool MatchWildcard(const std::string& pattern, const std::string& name) {
    // The mask function takes the name first, the reverse of the order here.
    return AnsiMatchesMask(name, pattern);
}

std::unique_ptr<IPhoneStorage> MakeMemoryStorage() {
    return MakeMemoryStorage(kDefaultVolumes);
}

std::unique_ptr<IPhoneStorage> MakeMemoryStorage(const std::vector<std::string>& volumes) {
    return std::make_unique<MemoryStorage>(volumes);
}

std::unique_ptr<IPhoneStorage> MakeFolderStorage(const std::string& hostFolder) {
    return MakeFolderStorage(hostFolder, kDefaultVolumes);
}

std::unique_ptr<IPhoneStorage> MakeFolderStorage(const std::string& hostFolder,
                                                 const std::vector<std::string>& volumes) {
    return std::make_unique<FolderStorage>(hostFolder, volumes);
}

// Returns how many samples were stored; one the store refuses, for lack of space or a missing
// volume, is skipped and the rest still go in. Folders need no step of their own, since Write
// brings them about.
int FillSampleStorage(IPhoneStorage& storage) {
    struct Sample {
        const char* Utf8Name;
        std::size_t Size;  // 0: the text below
        const char* Utf8Text;
    };
    static const Sample kSamples[] = {
        {"/a/mobile/picture/Обои.jpg", 18432, nullptr},
        {"/a/mobile/picture/Закат на море.jpg", 24576, nullptr},
        {"/a/mobile/picture/logo.gif", 1534, nullptr},
        {"/a/mobile/audio/Звонок.mp3", 40960, nullptr},
        {"/a/mobile/audio/Будильник.mid", 2310, nullptr},
        {"/a/mobile/audio/ring01.wav", 8192, nullptr},
        {"/a/mobile/video/Прогулка.3gp", 65536, nullptr},
        {"/a/mobile/kjava/Тетрис.jar", 31744, nullptr},
        {"/a/mobile/system/Ёлка.txt", 0, "С Новым годом!\r\n"},
        {"/b/Фото/Отпуск 2005.jpg", 20480, nullptr},
        {"/b/readme.txt", 0, "Карта памяти\r\n"},
        {"/c/Документы/Список покупок.txt", 0, "хлеб, молоко, ёжики\r\n"},
        {"/c/notes.txt", 0, "empty card\r\n"},
    };
    int written = 0;
    std::uint32_t seed = 1;
    for (const auto& sample : kSamples) {
        // seed advances for generated files alone, so adding a text sample leaves the bytes of the
        // others unchanged.
        const auto content = sample.Utf8Text ? TextContent(sample.Utf8Text) : SampleContent(sample.Size, seed++);
        if (storage.Write(Utf8ToCp1251(sample.Utf8Name), content)) ++written;
    }
    return written;
}

std::unique_ptr<IPhoneStorage> MakeSampleStorage() {
    auto storage = MakeMemoryStorage();
    FillSampleStorage(*storage);
    return storage;
}

}  // namespace korvane::emu
