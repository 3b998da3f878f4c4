/*
 * Turns sizes, times, progress and file trees into terminal text. For a tree, AddTreeFile is
 * called for each file first and builds nested nodes, PrintTree then walks them and adds to the
 * counts, and TreeSummary puts the counts into words. PrintTree never resets the counts, so
 * several trees can share one total. Names stay in Windows-1251 as map keys and become UTF-8 only
 * when written.
 */
#include "programs/korvane-p2k/Output.h"

#include <cstdio>

#include "platform/Cp1251.h"

namespace korvane::tool {

namespace {

constexpr int kBarWidth = 30;

// All levels share one indent string: each folder lengthens it for its children and cuts it back
// before the next sibling is drawn.
void PrintTreeLevel(std::ostream& out, const TreeNode& node, std::string& indent, TreeCounts& counts) {
    std::size_t left = node.Children.size();
    for (const auto& [name, child] : node.Children) {
        const bool last = --left == 0;
        out << indent << (last ? "└── " : "├── ");
        if (child.IsFile) {
            out << TreeSizeColumn(child.Size) << Cp1251ToTerminal(name) << "\n";
            ++counts.Files;
            counts.Bytes += child.Size;
            continue;
        }
        out << Cp1251ToTerminal(name) << "/\n";
        ++counts.Folders;
        // The mark is a length in bytes, not columns: the bar piece fills four columns but takes
        // six bytes in UTF-8.
        const std::size_t mark = indent.size();
        indent += last ? "    " : "│   ";
        PrintTreeLevel(out, child, indent, counts);
        indent.resize(mark);
    }
}

}  // namespace

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string HumanBytes(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 is divided once and gives "1.5 KiB". The unit stops at GiB, so larger values just get a
    // longer number.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string Seconds(std::uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

std::string ListColumns(std::uint32_t size, std::uint32_t attributes) {
    char columns[32];
    // The largest 32-bit size has ten digits, so the size column never pushes the following ones
    // aside.
    std::snprintf(columns, sizeof columns, "%10u  %04X  ", static_cast<unsigned>(size),
                  static_cast<unsigned>(attributes));
    return columns;
}

std::string FreeSpaceLine(const std::string& volumeUtf8, std::uint32_t freeBytes) {
    char columns[40];
    std::snprintf(columns, sizeof columns, "%-4s %12u bytes free", volumeUtf8.c_str(),
                  static_cast<unsigned>(freeBytes));
    return std::string(columns) + " (" + HumanBytes(freeBytes) + ")";
}

std::string ProgressBar(int percent, std::int32_t done, std::int32_t total) {
    // Whole-number division rounds down: 34 * 30 / 100 gives 10 marks. percent must lie within 0
    // to 100, since otherwise one of the two lengths turns negative and becomes a huge size_t.
    const int filled = percent * kBarWidth / 100;
    return "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + std::to_string(percent) + "%  " +
           std::to_string(done) + "/" + std::to_string(total);
}

bool IgnoreCaseLess::operator()(const std::string& a, const std::string& b) const {
    const int order = AnsiCompareTextIgnoreCase(a, b);
    // Names equal but for case are ordered by their bytes. If they compared as equal, the map
    // would hold "A.txt" and "a.txt" as one node.
    return order != 0 ? order < 0 : a < b;
}

void AddTreeFile(TreeNode& top, const std::string& relative, std::uint32_t size) {
    TreeNode* node = &top;
    std::size_t start = 0;
    for (;;) {
        // For "mobile/sun.jpg" the first round steps into "mobile", making it if needed, and the
        // second finds no slash and stores the file. Adding the same path again only overwrites
        // its size.
        const std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) {
            TreeNode& file = node->Children[relative.substr(start)];
            file.IsFile = true;
            file.Size = size;
            return;
        }
        node = &node->Children[relative.substr(start, slash - start)];
        start = slash + 1;
    }
}

std::string TreeSizeColumn(std::uint32_t size) {
    char column[24];
    std::snprintf(column, sizeof column, "[%10u]  ", static_cast<unsigned>(size));
    return column;
}

void PrintTree(std::ostream& out, const TreeNode& node, TreeCounts& counts) {
    std::string indent;
    PrintTreeLevel(out, node, indent, counts);
}

std::string TreeSummary(const TreeCounts& counts) {
    return std::to_string(counts.Folders) + (counts.Folders == 1 ? " folder, " : " folders, ") +
           std::to_string(counts.Files) + (counts.Files == 1 ? " file, " : " files, ") + std::to_string(counts.Bytes) +
           " bytes";
}

}  // namespace korvane::tool
