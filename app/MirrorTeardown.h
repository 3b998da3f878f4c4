#pragma once
// The mirror's teardown at the unplug (and of a mirror an earlier run left):
// the user's files that did not reach the phone are moved out to a keep
// folder, then the volume folders are deleted and the drive letters go.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "app/PlaceholderRecord.h"
#include "platform/Gui.h"
#include "platform/Platform.h"

namespace korvane {

class MirrorTeardown {
public:
    MirrorTeardown(Platform& platform, IApplication& app, PlaceholderRecord& record)
        : FPlatform(platform), FApp(app), FRecord(record) {}

    // Moves every file of the volume folders below cwd that is neither a
    // placeholder nor on the phone into a keep folder of its own in drives,
    // named after the local date and time. Returns the paths of the files
    // that could not be moved (the user was told); they must stay.
    std::set<std::string> KeepUserFiles(const std::string& cwd);
    // The balloon's text after KeepUserFiles: why the mirror goes (first;
    // empty for the leftover of an earlier run), and where the kept files
    // went. Empty when there is nothing to say.
    std::string Notice(const std::string& first);
    // Deletes the volume folders below cwd, all but the files in stay, and
    // every drive letter that leads to them.
    void DeleteMirror(const std::string& cwd, const std::set<std::string>& stay);

    // Deletes the folder D (no trailing backslash) and everything in it; a
    // link inside is removed itself, never followed, and a file system
    // mounted inside is never entered. Files named in stay are left where
    // they are; what cannot go is told in a box.
    static void DeleteFolderTree(IFileSystem& files, IDialogs& dialogs, const std::string& D,
                                 const std::set<std::string>* stay);

    // The phone's upload record, asked about a file this run's memory does
    // not know as sent: a mirror a killed run left holds files that reached
    // the phone before the kill. Unset: only this run's memory is asked.
    std::function<bool(const std::string& drivePath, const std::string& path)> ReachedByRecord;

    // Where the last teardown kept the user's files, and how many.
    const std::string& KeptFolder() const { return FKeptFolder; }
    int KeptFiles() const { return FKeptFiles; }

private:
    // KeepUserFiles for one folder and its subfolders: drive is the folder in
    // drive-letter form (what the record knows files by), mount the volume
    // folder's file system; the files that could not be moved go into stay.
    void KeepFolder(const std::string& folder, const std::string& drive, std::uint64_t mount,
                    const std::string& keepRoot, std::set<std::string>& stay);

    Platform& FPlatform;
    IApplication& FApp;
    PlaceholderRecord& FRecord;
    std::string FKeptFolder;
    int FKeptFiles = 0;
};

}  // namespace korvane
