#include "mount/ServedAttributes.h"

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
    char* end = nullptr;
    const unsigned long word = std::strtoul(text.c_str(), &end, 16);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return static_cast<std::uint16_t>(word);
}

}  // namespace korvane::mount
