// Where no phone's files are served as a folder (Windows, a build without
// FUSE), the tool always opens the phone itself.
#include "programs/korvane-p2k/ServedPhone.h"

namespace korvane::tool {

std::unique_ptr<ServedPhone> FindServedPhone() {
    return nullptr;
}

}  // namespace korvane::tool
