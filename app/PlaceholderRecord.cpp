#include "app/PlaceholderRecord.h"

#include "app/MirrorGuard.h"
#include "p2k/PhonePaths.h"
#include "platform/Cp1251.h"

namespace korvane {

void PlaceholderRecord::NotePlaceholder(const std::string& drivePath, bool written) {
    if (!written) {
        ++FPlaceholderFailures;
        return;
    }
    if (auto id = FFiles.GetFileIdentity(drivePath)) FPlaceholders[AnsiUpperCase(drivePath)] = *id;
}

void PlaceholderRecord::ForgetPlaceholder(const std::string& drivePath) {
    FPlaceholders.erase(AnsiUpperCase(drivePath));
}

bool PlaceholderRecord::MayWritePlaceholder(const std::string& drivePath) {
    if (!FFiles.GetFileIdentity(drivePath)) return true;
    return IsPlaceholderFile(drivePath) || ReachedThePhone(drivePath);
}

void PlaceholderRecord::NoteReached(const std::string& drivePath, const FileIdentity& asRead) {
    FReached[AnsiUpperCase(drivePath)] = asRead;
}

bool PlaceholderRecord::IsKnownPlaceholder(const std::string& drivePath, const std::string& path) {
    const auto id = FFiles.GetFileIdentity(path);
    if (!id) return false;
    // As Korvane wrote it, untouched since: no need to read it.
    if (auto it = FPlaceholders.find(AnsiUpperCase(drivePath)); it != FPlaceholders.end() && it->second == *id)
        return true;
    for (const auto& [placeholder, written] : FPlaceholders)
        if (written == *id) return true;  // renamed, not written to
    return false;
}

bool PlaceholderRecord::IsPlaceholderFile(const std::string& drivePath, const std::string& path) {
    if (!FFiles.GetFileIdentity(path)) return false;
    if (IsKnownPlaceholder(drivePath, path)) return true;
    try {
        auto stream = FFiles.OpenReadUnshared(path);
        return IsPlaceholderContent(*stream);
    } catch (const FileError&) {
        return false;
    }
}

bool PlaceholderRecord::ReachedThePhone(const std::string& drivePath, const std::string& path) {
    const auto it = FReached.find(AnsiUpperCase(drivePath));
    if (it == FReached.end()) return false;
    const auto id = FFiles.GetFileIdentity(path);
    return id && *id == it->second;
}

void PlaceholderRecord::NotePhoneFile(const std::string& phoneName) {
    const std::string upper = AnsiUpperCase(phoneName);
    FPhoneFiles.insert(upper);
    // Every folder on the way exists on the phone.
    FPhoneFolders.Add(PhoneParent(phoneName));
}

void PlaceholderRecord::ForgetPhoneFile(const std::string& phoneName) {
    FPhoneFiles.erase(AnsiUpperCase(phoneName));
}

bool PlaceholderRecord::PhoneHasFile(const std::string& phoneName) const {
    return FPhoneFiles.count(AnsiUpperCase(phoneName)) != 0;
}

void PlaceholderRecord::NotePhoneFolder(const std::string& phoneFolder) {
    FPhoneFolders.Add(phoneFolder);
}

bool PlaceholderRecord::PhoneHasFolder(const std::string& phoneFolder) const {
    return FPhoneFolders.Has(phoneFolder);
}

void PlaceholderRecord::StartListing() {
    FPhoneFiles.clear();
    FPhoneFolders.Clear();
    FPlaceholderFailures = 0;
}

void PlaceholderRecord::Clear() {
    FPlaceholders.clear();
    FReached.clear();
    FPhoneFiles.clear();
    FPhoneFolders.Clear();
}

}  // namespace korvane
