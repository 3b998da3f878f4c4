#pragma once
// The mirror's places in the side bars of the Linux file managers: the GTK
// bookmarks file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks, read by the GTK file
// managers and file choosers) and the KDE places file
// ($XDG_DATA_HOME/user-places.xbel). Each file is rewritten whole under a
// temporary name in its folder and renamed into place, so a reader sees
// either the old list or the new one; the user's own entries stay as they
// were, byte for byte. The KDE file is only changed where it exists: made
// by us it would stand in for the places KDE puts into a new one.
// A file that is a symbolic link (settings kept in a repository of the
// user's) is written where its links lead, beside the final file, and the
// links stay. A file that cannot be written (read-only, in a missing folder,
// behind a loop of links) is left as it is, and the debug hook hears why.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DesktopPlaces.h"

namespace korvane {

class XdgDesktopPlaces : public IDesktopPlaces {
public:
    // Empty arguments: the files of the user's XDG folders.
    explicit XdgDesktopPlaces(std::string gtkBookmarksFile = {}, std::string kdePlacesFile = {});
    void Add(const std::vector<DesktopPlace>& places) override;
    void Remove(const std::vector<std::string>& folders) override;
    void ApplyDebugHook(DesktopPlacesDebugHook hook) override { FOnDebug = std::move(hook); }

    const std::string& GtkBookmarksFile() const { return FGtk; }
    const std::string& KdePlacesFile() const { return FKde; }

private:
    void Update(const std::vector<std::string>& removeUris,
                const std::vector<std::pair<std::string, std::string>>& add);
    // One list: read where its links lead, changed, written back whole.
    // makeWhenMissing: a list not there yet is made.
    void UpdateList(const std::string& file, bool makeWhenMissing,
                    const std::function<std::string(const std::string&)>& change);
    void Refused(const std::string& file, const std::string& target, PlacesFault fault, int error) const;
    std::string FGtk;
    std::string FKde;
    DesktopPlacesDebugHook FOnDebug;
};

// "file://" and the host path with every byte outside the unreserved
// characters and '/' percent-encoded, as the file managers write them.
std::string FileUri(const std::string& hostPath);

// The texts of the two files with the entries for removeUris taken out and
// the (uri, name) entries added at the end. Entries not named stay as they
// stand, line breaks and all.
std::string WithGtkBookmarks(const std::string& text, const std::vector<std::string>& removeUris,
                             const std::vector<std::pair<std::string, std::string>>& add);
std::string WithKdePlaces(const std::string& text, const std::vector<std::string>& removeUris,
                          const std::vector<std::pair<std::string, std::string>>& add);

}  // namespace korvane
