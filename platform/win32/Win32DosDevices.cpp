#include "platform/win32/Win32DosDevices.h"

#include <windows.h>

#include "platform/Cp1251.h"

namespace korvane {

namespace {

// A definition made without the raw flag is stored as an object-manager path.
constexpr std::string_view kDosDevicesPrefix = "\\??\\";

bool LeadsTo(const std::string& definition, const std::string& target) {
    std::string_view d = definition;
    if (AnsiCompareTextIgnoreCase(d, target) == 0) return true;
    if (d.substr(0, kDosDevicesPrefix.size()) == kDosDevicesPrefix) d.remove_prefix(kDosDevicesPrefix.size());
    return AnsiCompareTextIgnoreCase(d, target) == 0;
}

std::string LetterKey(const std::string& deviceName) {
    std::string key = deviceName;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

std::optional<std::string> Win32DosDevices::DefinedTarget(const std::string& deviceName) const {
    auto it = FDefined.find(LetterKey(deviceName));
    if (it == FDefined.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Win32DosDevices::QueryDosDeviceA(const std::string& deviceName) {
    std::vector<char> buffer(4096);
    for (;;) {
        const DWORD n = ::QueryDosDeviceA(deviceName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n != 0) {
            std::vector<std::string> out;
            std::size_t i = 0;
            while (i < n && buffer[i] != '\0') {
                std::string s(buffer.data() + i);
                i += s.size() + 1;
                out.push_back(std::move(s));
            }
            return out;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 1u << 20) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool Win32DosDevices::DefineDosDeviceA(std::uint32_t flags, const std::string& deviceName,
                                       const std::string& targetPath) {
    const std::string key = LetterKey(deviceName);
    if ((flags & kDddRemoveDefinition) == 0) {
        if (!targetPath.empty()) FDefined[key] = targetPath;
    } else {
        auto it = FDefined.find(key);
        if (it != FDefined.end() && (targetPath.empty() || AnsiCompareTextIgnoreCase(it->second, targetPath) == 0))
            FDefined.erase(it);
    }

    const bool plainRemoval =
        (flags & kDddRemoveDefinition) != 0 && (flags & kDddExactMatchOnRemove) == 0 && !targetPath.empty();
    if (!plainRemoval)
        return ::DefineDosDeviceA(flags, deviceName.c_str(), targetPath.empty() ? nullptr : targetPath.c_str()) != 0;

    // The system matches a removal's target as a prefix of the stored forms, so
    // one call takes the raw definition and leaves the normal one ("\??\" + target)
    // in force. Remove each matching definition by its exact stored text instead.
    const DWORD removeFlags = DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE | (flags & DDD_NO_BROADCAST_SYSTEM);
    bool removed = false;
    for (int guard = 0; guard < 64; ++guard) {
        std::string match;
        for (const auto& definition : QueryDosDeviceA(deviceName)) {
            if (LeadsTo(definition, targetPath)) {
                match = definition;
                break;
            }
        }
        if (match.empty()) break;
        if (!::DefineDosDeviceA(removeFlags, deviceName.c_str(), match.c_str())) break;
        removed = true;
    }
    return removed;
}

}  // namespace korvane
