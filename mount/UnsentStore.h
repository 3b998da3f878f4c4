#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "mount/SpoolStore.h"

namespace korvane::mount {

// Where a file lands that could not reach the phone: what was written to the
// mount is the user's work, and a failed upload at its last close must not
// lose it.
struct KeptFile {
    std::string Where;    // the local path of the kept bytes (also when keeping failed)
    std::string Problem;  // empty when they were kept, else why not
};

class IUnsentStore {
public:
    virtual ~IUnsentStore() = default;
    // Keeps the bytes of `content`, meant for phonePath (Windows-1251), with
    // the permission bits mode where known (else for the user alone).
    virtual KeptFile Keep(const std::string& phonePath, ISpoolFile& content,
                          std::optional<std::uint32_t> mode = std::nullopt) = 0;
};

}  // namespace korvane::mount
