#include "mount/ReadScheduler.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "files/StatusCodes.h"
#include "p2k/FsacDownload.h"

namespace korvane::mount {

void ReadScheduler::Release() {
    if (!FOpen) return;
    FOpen = false;
    FPhone.Lease().Closed(this);
    if (FPhone.Connection() == FConnection) FPhone.Close();
}

int ReadScheduler::Read(const std::string& path, std::uint16_t attributes, std::uint32_t size, std::uint64_t offset,
                        std::span<std::uint8_t> out) {
    if (offset >= size || out.empty()) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
    if (!FPhone.Ready()) {
        FOpen = false;
        return -files::ErrnoOfFailure(FPhone.LastStatus());
    }
    if (FOpen && (FConnection != FPhone.Connection() || FPath != path)) Release();
    if (!FOpen) {
        ++FOpens;
        if (!FPhone.OpenRead(path, attributes)) {
            const int error = -files::ErrnoOfFailure(FPhone.LastStatus());
            // The phone may still count the file as open; a close costs little.
            FPhone.Close();
            return error;
        }
        FOpen = true;
        FPath = path;
        FConnection = FPhone.Connection();
        // Kept open for the next read; closed for any other use of the phone.
        FPhone.Lease().KeepOpen(this, [this] { Release(); });
        // The position after an open is not promised: seek even to 0.
        FPosition = ~std::uint32_t{0};
    }
    // Every block is read as the one download policy plans it, so the
    // phone's refusal (the byte 01) never passes for a file's data.
    std::array<std::uint8_t, kPhoneBlock + 1> block{};
    std::size_t done = 0;
    while (done < wanted) {
        const auto want = static_cast<std::int32_t>(std::min(wanted - done, kPhoneBlock));
        const TP2KReadPlan plan = PlanRead(static_cast<std::uint32_t>(offset + done), want, size);
        if (FPosition != plan.Start) {
            ++FSeeks;
            if (!FPhone.Seek(plan.Start)) {
                const int error = -files::ErrnoOfFailure(FPhone.LastStatus());
                Release();
                return error;
            }
            FPosition = plan.Start;
        }
        const std::int32_t got = FPhone.Read(std::span(block.data(), static_cast<std::size_t>(plan.Ask)));
        if (got < 0 || got > plan.Ask) {
            // A reply longer than asked is no answer that fits.
            const int error = got < 0 ? -files::ErrnoOfFailure(FPhone.LastStatus()) : -EIO;
            Release();
            return error;
        }
        FPosition += static_cast<std::uint32_t>(got);
        const std::int32_t fresh = std::min(got - plan.Skip, want);
        if (fresh > 0) std::copy_n(block.begin() + plan.Skip, fresh, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += static_cast<std::size_t>(std::max(fresh, 0));
        // The file ended before its listed size: it changed since the listing.
        if (fresh < want) break;
    }
    return static_cast<int>(done);
}

}  // namespace korvane::mount
