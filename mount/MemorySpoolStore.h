#pragma once
#include <memory>

#include "mount/SpoolStore.h"

namespace korvane::mount {

// Spools in memory (tests, and where no spool folder is at hand).
class MemorySpoolStore : public ISpoolStore {
public:
    std::unique_ptr<ISpoolFile> Create() override;
};

}  // namespace korvane::mount
