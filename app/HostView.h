#pragma once
// How the mirror looks from the desktop around the program: paths in the
// form the user knows, and the mirror's volumes in the file manager's side bar.
#include <string>
#include <vector>

#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/Texts.h"
#include "platform/Platform.h"

namespace korvane {

// A text of paths (the folder list: lines ended by CR LF) with each line in
// the user's form; the line breaks stay as they are.
inline std::string DisplayPathList(IFileSystem& files, const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) shown += files.DisplayPath(text.substr(start, end - start));
        std::size_t next = end;
        while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
        shown += text.substr(end, next - end);
        start = next;
    }
    return shown;
}

// The mirror's volume folders below the working directory (system form).
inline std::vector<std::string> MirrorPlaceFolders(const std::string& cwd) {
    std::vector<std::string> folders;
    for (const auto& v : kMirrorVolumes) folders.push_back(VolumeFolder(cwd, v.Volume));
    return folders;
}

// The volumes the phone listed ("/a", "/b", "/c") as places named after them.
inline void ShowMirrorPlaces(Platform& platform, const std::string& cwd, const std::vector<std::string>& volumes) {
    if (!platform.Places) return;
    std::vector<DesktopPlace> places;
    for (const auto& volume : volumes) {
        if (volume.size() < 2 || volume[0] != '/' || !DriveOfVolume(volume[1])) continue;
        const std::string folder = VolumeFolder(cwd, volume[1]);
        bool known = false;
        for (const auto& place : places) known = known || place.Folder == folder;
        if (!known) places.push_back({folder, Tr(texts::kPlacePrefix) + Cp1251ToUtf8(volume)});
    }
    if (!places.empty()) platform.Places->Add(places);
}

// At a teardown, and at start for places a run that ended without one left.
inline void RemoveMirrorPlaces(Platform& platform, const std::string& cwd) {
    if (platform.Places) platform.Places->Remove(MirrorPlaceFolders(cwd));
}

}  // namespace korvane
