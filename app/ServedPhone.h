#pragma once
// The phone's files served beside the mirror (Platform::Served): served once
// the mirror is ready, on the mirror's own phone item, and no more before a
// teardown or at exit. While they are served, the side bar's places lead to
// the served volumes (the phone's real files) instead of the mirror's.
#include <memory>
#include <string>
#include <vector>

#include "files/P2KPhoneFiles.h"
#include "platform/Platform.h"

namespace korvane {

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

// While the mirror uses the phone for an upload, the served requests wait
// for it (and the served reads' open file is closed first).
class MirrorHoldsPhone {
public:
    explicit MirrorHoldsPhone(Platform& platform) : FServed(platform.Served) {
        if (FServed) FServed->Hold();
    }
    ~MirrorHoldsPhone() {
        if (FServed) FServed->Resume();
    }
    MirrorHoldsPhone(const MirrorHoldsPhone&) = delete;
    MirrorHoldsPhone& operator=(const MirrorHoldsPhone&) = delete;

private:
    IServedFiles* FServed;
};

}  // namespace korvane
