// The served phone on Linux: the root at the mount's default place carries
// the phone's model; its files are read and written through the folder.
#include <unistd.h>

#include <cstdlib>

#include "mount/linux/MountPoint.h"
#include "mount/linux/ServedFolderClient.h"
#include "programs/korvane-p2k/ServedPhone.h"

namespace korvane::tool {

std::unique_ptr<ServedPhone> FindServedPhone() {
    const std::string place = mount::DefaultMountPoint(std::getenv("XDG_RUNTIME_DIR"), ::getuid()).Path();
    const auto root = mount::ReadServedRoot(place);
    if (!root) return nullptr;
    auto served = std::make_unique<ServedPhone>();
    served->Place = place;
    served->Model = root->Model;
    served->Firmware = root->Firmware;
    served->Device = root->Device;
    auto files = std::make_unique<mount::ServedFolderClient>(place);
    served->StillServed = [folder = files.get()] { return folder->Served(); };
    served->PhoneAnswers = [folder = files.get()] { return folder->PhoneAnswers(); };
    served->Files = std::move(files);
    return served;
}

}  // namespace korvane::tool
