#pragma once
// Spools of the mount as unnamed files in a local folder: each is gone with
// its descriptor, whatever way the program ends.
#include <string>

#include "mount/SpoolStore.h"

namespace korvane::mount {

class FileSpoolStore : public ISpoolStore {
public:
    explicit FileSpoolStore(std::string folder) : FFolder(std::move(folder)) {}
    std::unique_ptr<ISpoolFile> Create() override;
    const std::string& Folder() const { return FFolder; }

private:
    std::string FFolder;
};

}  // namespace korvane::mount
