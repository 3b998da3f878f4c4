#pragma once
// How korvane-p2k writes numbers, sizes, times, trees and progress for the
// terminal. Names arrive in Windows-1251 and leave as UTF-8.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace korvane::tool {

// 0x1234 with 8 digits -> "00001234"
std::string Hex(std::uint32_t value, int digits);
// 12345678 -> "11.8 MiB"; below a KiB the exact count: "1000 bytes"
std::string HumanBytes(std::uint64_t bytes);
// 1234 ms -> "1.2 s"
std::string Seconds(std::uint32_t ms);

// One line of ls before the name: size and attribute word, "      1234  0020  "
std::string ListColumns(std::uint32_t size, std::uint32_t attributes);
// One line of df: "/a       50138348 bytes free (47.8 MiB)"
std::string FreeSpaceLine(const std::string& volumeUtf8, std::uint32_t freeBytes);

// The bar a transfer draws over itself on a terminal:
// "\r[##########--------------------] 34%  1024/3000"
std::string ProgressBar(int percent, std::int32_t done, std::int32_t total);

// Names as the phone's users expect them ordered: without regard to case,
// and names that differ only in case in a fixed order.
struct IgnoreCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The files below one folder, as tree prints them.
struct TreeNode {
    std::map<std::string, TreeNode, IgnoreCaseLess> Children;
    bool IsFile = false;
    std::uint32_t Size = 0;
};

struct TreeCounts {
    std::uint64_t Folders = 0;
    std::uint64_t Files = 0;
    std::uint64_t Bytes = 0;
};

// Puts a file under top by its path below it (Windows-1251, levels joined by
// '/'), making the folders on the way.
void AddTreeFile(TreeNode& top, const std::string& relative, std::uint32_t size);
// A file's size column in the tree: "[      1234]  "
std::string TreeSizeColumn(std::uint32_t size);
// Every node below node, folders and files in name order, drawn with the
// box characters; counts adds up what was printed.
void PrintTree(std::ostream& out, const TreeNode& node, TreeCounts& counts);
// The tree's last line: "3 folders, 1 file, 1350 bytes"
std::string TreeSummary(const TreeCounts& counts);

}  // namespace korvane::tool
