#include "mount/ReadScheduler.h"

#include <algorithm>
#include <cerrno>

namespace korvane::mount {

void ReadScheduler::Release() {
    if (!FOpen) return;
    FOpen = false;
    if (FPhone.Connection() == FConnection) FPhone.Close();
}

int ReadScheduler::Read(const std::string& path, std::uint16_t attributes, std::uint32_t size, std::uint64_t offset,
                        std::span<std::uint8_t> out) {
    if (offset >= size || out.empty()) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
    if (!FPhone.Ready()) {
        FOpen = false;
        return -EIO;
    }
    if (FOpen && (FConnection != FPhone.Connection() || FPath != path)) Release();
    if (!FOpen) {
        ++FOpens;
        if (!FPhone.OpenRead(path, attributes)) {
            // The phone may still count the file as open; a close costs little.
            FPhone.Close();
            return -EIO;
        }
        FOpen = true;
        FPath = path;
        FConnection = FPhone.Connection();
        // The position after an open is not promised: seek even to 0.
        FPosition = ~std::uint32_t{0};
    }
    const auto start = static_cast<std::uint32_t>(offset);
    if (FPosition != start) {
        ++FSeeks;
        if (!FPhone.Seek(start)) {
            Release();
            return -EIO;
        }
        FPosition = start;
    }
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t block = std::min(wanted - done, kPhoneBlock);
        const std::int32_t got = FPhone.Read(out.subspan(done, block));
        if (got < 0 || static_cast<std::size_t>(got) > block) {
            Release();
            return -EIO;
        }
        done += static_cast<std::size_t>(got);
        FPosition += static_cast<std::uint32_t>(got);
        // The file ended before its listed size: it changed since the listing.
        if (static_cast<std::size_t>(got) < block) break;
    }
    return static_cast<int>(done);
}

}  // namespace korvane::mount
