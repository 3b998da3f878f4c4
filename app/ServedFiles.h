#pragma once
// The phone's files served beside the mirror (Platform::Served): served once
// the mirror is ready, through the mirror's own door to the phone's files,
// and no more before a teardown or at exit. While they are served, the side bar's places lead to
// the served volumes (the phone's real files) instead of the mirror's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/ItemFiles.h"
#include "files/UploadRecord.h"
#include "platform/Platform.h"

namespace korvane {

// The phone's files served to other programs while it is mirrored (Linux: a
// FUSE file system on the program's own loop). They go through the mirror's
// own door to the phone's files, and take turns with the mirror's uploads
// by the phone's lease (files::PhoneLease).
class IServedFiles {
public:
    virtual ~IServedFiles() = default;
    // Serves the phone's files (model and device as the phone item names
    // them); false when nothing is served (the reason told once). record is
    // the phone's upload record the mirror keeps open: what is written
    // through the served files (times and modes, uploads in flight) is noted
    // there too, so one keeper holds the file. Null: a record of their own.
    virtual bool Start(std::shared_ptr<files::IPhoneFiles> phone, const std::string& model, const std::string& device,
                       files::UploadRecord* record = nullptr) = 0;
    // No more serving: the phone went, or the program ends.
    virtual void Stop() = 0;
    virtual bool Serving() const = 0;
    // Where a volume ("/a") is served (or would be), in the file service's
    // path form.
    virtual std::string VolumeFolder(const std::string& volume) const = 0;
    // A file written through the served files did not reach the phone
    // (phonePath, Windows-1251): its content is kept at keptAt (a host path
    // in UTF-8), or, when kept is false, could not be kept there.
    std::function<void(const std::string& phonePath, const std::string& keptAt, bool kept)> OnNotSent;
    // A file written through the served files reached the phone whole
    // (phonePath, Windows-1251; its size): the mirror shows it too.
    std::function<void(const std::string& phonePath, std::uint32_t size)> OnSent;
    // Changes made through the served files once the phone confirmed them
    // (phone paths, Windows-1251), for the mirror to follow: a file deleted,
    // a folder made, a folder removed, a file moved (its size; the new name
    // is told by this, not by OnSent). The phone has no rename of a folder:
    // a folder moved comes as a folder made, its files moved and the old
    // folder removed.
    std::function<void(const std::string& phonePath)> OnDeleted;
    std::function<void(const std::string& phoneFolder)> OnFolderMade;
    std::function<void(const std::string& phoneFolder)> OnFolderRemoved;
    std::function<void(const std::string& from, const std::string& to, std::uint32_t size)> OnRenamed;
};

// Serves the phone's files through the mirror's own door to them, noting
// what is written through them in the mirror's upload record (null: none is
// kept); true when they are served.
bool StartServing(Platform& platform, const std::shared_ptr<files::ItemFiles>& phone, files::UploadRecord* record);
void StopServing(Platform& platform);

// The volumes the phone listed ("/a", "/b", "/c") as places that lead to
// their served folders, named as the mirror's are; false (nothing added)
// when nothing is served.
bool ShowServedPlaces(Platform& platform, const std::vector<std::string>& volumes);
// Takes the served volumes' places away (at a teardown, and at start for
// those a run that ended without one left).
void RemoveServedPlaces(Platform& platform);

}  // namespace korvane
