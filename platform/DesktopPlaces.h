#pragma once
// The file manager's side bar: while a phone is mirrored, its volumes are
// places there, next to the user's own bookmarks, and they go again with
// the mirror. Where the desktop has no such list, the places are not shown.
#include <string>
#include <vector>

namespace korvane {

struct DesktopPlace {
    std::string Folder;  // a mirror folder in the system's form ("CWD\drives\a"), Windows-1251
    std::string Name;    // what the side bar calls it, UTF-8
};

class IDesktopPlaces {
public:
    virtual ~IDesktopPlaces() = default;
    // Adds the places; an entry this program made earlier for one of the
    // same folders is replaced, every other entry is kept as it stands.
    virtual void Add(const std::vector<DesktopPlace>& places) = 0;
    // Takes away the entries for these folders (system form), wherever they
    // came from in an earlier run; nothing else is changed.
    virtual void Remove(const std::vector<std::string>& folders) = 0;
};

// The desktops without a side bar of their own to fill (Windows: the drive
// letters are in Explorer already).
class NoDesktopPlaces : public IDesktopPlaces {
public:
    void Add(const std::vector<DesktopPlace>&) override {}
    void Remove(const std::vector<std::string>&) override {}
};

}  // namespace korvane
