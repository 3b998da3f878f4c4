#pragma once
// The mirror's record: which files Korvane wrote as placeholders and how they
// looked then, which of the user's files reached the phone and how they
// looked when they did, and which files and folders the phone is known to
// hold. A mirror file is judged by what it is now against this record.
#include <map>
#include <set>
#include <string>

#include "files/Transfers.h"
#include "platform/FileSystem.h"

namespace korvane {

class PlaceholderRecord {
public:
    explicit PlaceholderRecord(IFileSystem& files) : FFiles(files) {}

    // ---- Mirror files, by drive path (x:\...), compared without case ----

    // A placeholder the build wrote, or one it could not write.
    void NotePlaceholder(const std::string& drivePath, bool written);
    // A placeholder deleted: nothing under its name, or with its look, is one any more.
    void ForgetPlaceholder(const std::string& drivePath);
    int PlaceholderFailures() const { return FPlaceholderFailures; }
    // False for a file of the user's in the placeholder's place that has not
    // reached the phone: a build over a mirror in place leaves it alone.
    bool MayWritePlaceholder(const std::string& drivePath);

    // A file that reached the phone, as it was when it was read for that.
    void NoteReached(const std::string& drivePath, const FileIdentity& asRead);

    // A mirror file, named by its drive path (what Korvane remembers it by)
    // and read through path (the same file, by default its drive path).
    // Known: as Korvane wrote a placeholder, untouched since, under this
    // name or another.
    bool IsKnownPlaceholder(const std::string& drivePath) { return IsKnownPlaceholder(drivePath, drivePath); }
    bool IsKnownPlaceholder(const std::string& drivePath, const std::string& path);
    // Known, or with a placeholder's bytes.
    bool IsPlaceholderFile(const std::string& drivePath) { return IsPlaceholderFile(drivePath, drivePath); }
    bool IsPlaceholderFile(const std::string& drivePath, const std::string& path);
    // On the phone, and not written since.
    bool ReachedThePhone(const std::string& drivePath) { return ReachedThePhone(drivePath, drivePath); }
    bool ReachedThePhone(const std::string& drivePath, const std::string& path);

    // ---- The phone, by phone name (/a/...), compared without case, as the phone does ----

    // A file the phone holds, and with it every folder on its way.
    void NotePhoneFile(const std::string& phoneName);
    void ForgetPhoneFile(const std::string& phoneName);
    bool PhoneHasFile(const std::string& phoneName) const;
    void NotePhoneFolder(const std::string& phoneFolder);
    bool PhoneHasFolder(const std::string& phoneFolder) const;
    // The phone folders known to exist, for the uploads to make the rest.
    files::KnownFolders& PhoneFolders() { return FPhoneFolders; }

    // A new listing of the phone: what the phone held and the failures of
    // the last build are forgotten. The placeholders and the files that
    // reached the phone stay, for a build over a mirror in place.
    void StartListing();
    // The teardown: everything is forgotten.
    void Clear();

private:
    IFileSystem& FFiles;
    std::map<std::string, FileIdentity> FPlaceholders;
    std::map<std::string, FileIdentity> FReached;
    int FPlaceholderFailures = 0;
    std::set<std::string> FPhoneFiles;
    files::KnownFolders FPhoneFolders;
};

}  // namespace korvane
