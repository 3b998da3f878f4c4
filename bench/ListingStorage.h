#pragma once
// A phone with a large listing and no contents behind it: the files exist as
// names and sizes only (a 2 GB phone costs no memory), spread over folders of
// the volumes /a, /b and /c. Files written to it are kept in memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emulator/EmulatedPhone.h"

namespace korvane::bench {

struct ListingShape {
    int Files = 10000;
    int Folders = 1000;
    std::uint64_t TotalBytes = 2'000'000'000;
};

class ListingStorage : public emu::IPhoneStorage {
public:
    explicit ListingStorage(const ListingShape& shape);

    std::uint64_t TotalBytes() const { return FTotal; }
    std::size_t FileCount() const { return FCount; }
    // Every folder that holds files, as a phone path ("/a/mobile/album0003").
    const std::vector<std::string>& Folders() const { return FFolders; }
    // One listed file, for spot checks.
    const File& Sample() const { return FByVolume.begin()->second.front(); }

    std::vector<std::string> Volumes() override { return {"/a", "/b", "/c"}; }
    std::vector<File> Search(const std::string& volumePrefix, const std::string& wildcard) override;
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override;
    bool Write(const std::string& name, const std::vector<std::uint8_t>& content) override;
    bool Delete(const std::string& name) override;

private:
    std::map<std::string, std::vector<File>> FByVolume;  // "/a/" -> files in listing order
    std::vector<std::string> FFolders;
    std::map<std::string, std::vector<std::uint8_t>> FWritten;
    std::uint64_t FTotal = 0;
    std::size_t FCount = 0;
};

}  // namespace korvane::bench
