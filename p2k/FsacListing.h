#pragma once
// FSAC listing: the record of one listed phone file, its attribute word, the
// list merge, and the callback the listing hands every file to.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// Attribute bits of a listed file (see DecodeAttributes); bit 7 only has a
// meaning as an argument of FileOpen.
using TP2KAttributes = std::uint16_t;

// One listed phone file.
struct TP2KFile {
    std::uint32_t Size = 0;
    TP2KAttributes Attributes = 0;
    std::string FileName;  // full phone path, Windows-1251, trimmed
};

// Answers false to ask for no further batch of the listing.
using TP2KFileListCallback = std::function<bool(const TP2KFile& AFile)>;

inline constexpr int kFsacEntriesPerBatch = 3;
inline constexpr std::size_t kFsacEntrySize = 268;

// The attribute word of a listing entry from its flags F and type T.
TP2KAttributes DecodeAttributes(std::uint16_t AFlags, std::uint16_t AType);
// Merges AFile into AList by name (case-insensitive, Windows-1251 letters):
// a listed file keeps its name and takes the new size and attributes.
// Returns the index that now holds the file.
int AddOrUpdateFile(std::vector<TP2KFile>& AList, TP2KFile AFile);
// The record at AIndex, or null when the index is out of range.
const TP2KFile* GetP2KFile(const std::vector<TP2KFile>& AList, int AIndex);
// The volumes of GetDrives' text ("/a\r\n/b\r\n..."), one per line, empty lines left out.
std::vector<std::string> SplitVolumes(const std::string& ADrives);

}  // namespace korvane
