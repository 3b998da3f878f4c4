/*
 * Builds a phone listing from a shape and keeps written files in a separate map. Search sees only
 * the generated listing, while Read, Write and Delete touch only the written files, so a listed
 * photo has no content to read and a written file never shows up in a search or the totals.
 */
#include "ListingStorage.h"

#include <cstdio>

namespace korvane::bench {

ListingStorage::ListingStorage(const ListingShape& shape) {
    // Both counts must be above zero, as they divide here.
    const int perFolder = shape.Files / shape.Folders;
    const std::uint64_t base = shape.TotalBytes / static_cast<std::uint64_t>(shape.Files);
    int index = 0;
    for (int folder = 0; folder < shape.Folders; ++folder) {
        const char volume = "abc"[folder % 3];
        // Names of equal length: no folder path is part of another, so every
        // folder is an entry of the notifier's list.
        char folderName[64];
        std::snprintf(folderName, sizeof folderName, "/%c/mobile/album%04d", volume, folder);
        FFolders.push_back(folderName);
        // The last folder takes the remainder: 10 files in 3 folders make 3, 3 and 4.
        const int files = folder == shape.Folders - 1 ? shape.Files - index : perFolder;
        for (int i = 0; i < files; ++i, ++index) {
            char fileName[96];
            std::snprintf(fileName, sizeof fileName, "%s/photo_%05d.jpg", folderName, index);
            File file;
            file.Name = fileName;
            // Sizes around the mean, in pairs that cancel, so the total stays exact.
            const auto spread = static_cast<std::int64_t>((static_cast<std::uint64_t>(index / 2) * 7919u) % 50000u);
            // With a mean of 200000, files 2 and 3 get 207919 and 192081. The mean must be at
            // least 49999, or a size could turn negative before the unsigned cast.
            const std::int64_t size = static_cast<std::int64_t>(base) + (index % 2 ? -spread : spread);
            file.Size = static_cast<std::uint32_t>(size);
            FTotal += file.Size;
            FByVolume[std::string("/") + volume + "/"].push_back(file);
            ++FCount;
        }
    }
}

std::vector<ListingStorage::File> ListingStorage::Search(const std::string& volumePrefix, const std::string&) {
    // An exact key lookup, so the prefix needs its closing slash, "/a/". The wildcard is ignored.
    const auto it = FByVolume.find(volumePrefix);
    if (it == FByVolume.end()) return {};
    return it->second;
}

std::optional<std::vector<std::uint8_t>> ListingStorage::Read(const std::string& name) {
    const auto it = FWritten.find(name);
    if (it == FWritten.end()) return std::nullopt;
    return it->second;
}

bool ListingStorage::Write(const std::string& name, const std::vector<std::uint8_t>& content) {
    FWritten[name] = content;
    return true;
}

bool ListingStorage::Delete(const std::string& name) {
    return FWritten.erase(name) != 0;
}

}  // namespace korvane::bench
