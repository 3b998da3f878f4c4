#include "app/ServedFiles.h"

#include "app/Language.h"
#include "app/MirrorPaths.h"
#include "app/Texts.h"
#include "files/ItemFiles.h"
#include "platform/Cp1251.h"

namespace korvane {

bool StartServing(Platform& platform, const std::shared_ptr<files::ItemFiles>& phone, files::UploadRecord* record) {
    if (!platform.Served || !phone || !phone->Phone()) return false;
    return platform.Served->Start(phone, phone->Phone()->GetPhoneModel(), phone->Phone()->FDevice.DevicePath, record);
}

void StopServing(Platform& platform) {
    if (platform.Served) platform.Served->Stop();
}

bool ShowServedPlaces(Platform& platform, const std::vector<std::string>& volumes) {
    if (!platform.Places || !platform.Served || !platform.Served->Serving()) return false;
    std::vector<DesktopPlace> places;
    for (const auto& volume : volumes) {
        if (volume.size() < 2 || volume[0] != '/' || !DriveOfVolume(volume[1])) continue;
        const std::string folder = platform.Served->VolumeFolder(volume);
        bool known = false;
        for (const auto& place : places) known = known || place.Folder == folder;
        if (!known && !folder.empty()) places.push_back({folder, Tr(texts::kPlacePrefix) + Cp1251ToUtf8(volume)});
    }
    if (!places.empty()) platform.Places->Add(places);
    return true;
}

void RemoveServedPlaces(Platform& platform) {
    if (!platform.Places || !platform.Served) return;
    std::vector<std::string> folders;
    for (const auto& v : kMirrorVolumes) folders.push_back(platform.Served->VolumeFolder(std::string("/") + v.Volume));
    platform.Places->Remove(folders);
}

}  // namespace korvane
