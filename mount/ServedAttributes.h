#pragma once
// What a served folder tells of the phone beyond its files, in extended
// attributes: written by the mounted file system, read by the served-folder
// client. The texts of the attributes are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

namespace korvane::mount {

// The extended attributes of the served root and its entries.
inline constexpr const char* kModelAttribute = "user.korvane.model";
inline constexpr const char* kDeviceAttribute = "user.korvane.device";
inline constexpr const char* kFirmwareAttribute = "user.korvane.firmware";
inline constexpr const char* kVolumesAttribute = "user.korvane.volumes";
// A file's attribute word as the phone listed it, four hex digits ("0020").
inline constexpr const char* kFileAttributesAttribute = "user.korvane.attributes";
// A volume's free space in bytes, as the phone tells it (statfs rounds it to blocks).
inline constexpr const char* kFreeAttribute = "user.korvane.free";

// The attribute word's text, and the word a text gives (nothing when it is none).
std::string AttributeWordText(std::uint16_t attributes);
std::optional<std::uint16_t> ParseAttributeWord(const std::string& text);

}  // namespace korvane::mount
