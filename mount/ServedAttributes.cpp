#include "mount/ServedAttributes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace korvane::mount {

std::string AttributeWordText(std::uint16_t attributes) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(attributes));
    return text;
}

std::optional<std::uint16_t> ParseAttributeWord(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    // Hex digits only: strtoul alone would also take a sign ("-1" as FFFF)
    // and leading blanks.
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace korvane::mount
