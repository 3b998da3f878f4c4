#pragma once
// The file manager's side bar: while a phone is mirrored, its volumes are
// places there, next to the user's own bookmarks, and they go again with
// the mirror. Where the desktop has no such list, the places are not shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

struct DesktopPlace {
    std::string Folder;  // a mirror folder in the system's form ("CWD\drives\a"), Windows-1251
    std::string Name;    // what the side bar calls it, UTF-8
};

// Why a list of places was left as it stood.
enum class PlacesFault : std::uint8_t {
    ReadOnly,     // the file, or the folder it is in, may not be written
    NoFolder,     // the folder the file belongs in does not exist
    LinkLoop,     // the symbolic links to the file lead round in a circle
    Unreadable,   // the file is there but could not be read: its entries are unknown
    WriteFailed,  // writing the new list failed (no room, an I/O error)
};

// A debug event of the side bar's service: the fault, and a text (UTF-8)
// naming the file and what stood in the way.
using DesktopPlacesDebugHook = std::function<void(PlacesFault AFault, const std::string& ADebugText)>;

class IDesktopPlaces {
public:
    virtual ~IDesktopPlaces() = default;
    // Adds the places; an entry this program made earlier for one of the
    // same folders is replaced, every other entry is kept as it stands.
    virtual void Add(const std::vector<DesktopPlace>& places) = 0;
    // Takes away the entries for these folders (system form), wherever they
    // came from in an earlier run; nothing else is changed.
    virtual void Remove(const std::vector<std::string>& folders) = 0;
    // Where a list could not be changed, the hook hears of it; the list is
    // then left exactly as it was.
    virtual void ApplyDebugHook(DesktopPlacesDebugHook hook) = 0;
};

// The desktops without a side bar of their own to fill (Windows: the drive
// letters are in Explorer already).
class NoDesktopPlaces : public IDesktopPlaces {
public:
    void Add(const std::vector<DesktopPlace>&) override {}
    void Remove(const std::vector<std::string>&) override {}
    void ApplyDebugHook(DesktopPlacesDebugHook) override {}
};

}  // namespace korvane
