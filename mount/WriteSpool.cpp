#include "mount/WriteSpool.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvane::mount {

namespace {

class MemorySpool : public ISpoolFile {
public:
    bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (offset + data.size() > FBytes.size()) FBytes.resize(static_cast<std::size_t>(offset + data.size()));
        std::copy(data.begin(), data.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= FBytes.size()) return 0;
        const auto n = std::min<std::size_t>(out.size(), FBytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(out.data(), FBytes.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
    std::uint64_t Size() override { return FBytes.size(); }
    bool Resize(std::uint64_t size) override {
        FBytes.resize(static_cast<std::size_t>(size));
        return true;
    }

private:
    std::vector<std::uint8_t> FBytes;
};

}  // namespace

std::unique_ptr<ISpoolFile> MemorySpoolStore::Create() {
    return std::make_unique<MemorySpool>();
}

bool WriteSpool::Upload(IPhoneFiles& phone, bool existsOnPhone) {
    FFailed = true;
    const std::uint64_t size = FFile->Size();
    if (size > kPhoneMaxFileSize || !phone.Ready()) return false;
    // An open for writing is not known to cut a longer file: replace by
    // deleting first.
    if (existsOnPhone && !phone.Delete(FPath)) return false;
    if (!phone.OpenWrite(FPath)) {
        phone.Close();
        return false;
    }
    std::array<std::uint8_t, kPhoneBlock> block{};
    std::uint64_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPhoneBlock, size - done));
        const std::int64_t got = FFile->ReadAt(done, std::span(block.data(), want));
        ok = got == static_cast<std::int64_t>(want) && phone.Write(std::span<const std::uint8_t>(block.data(), want));
        done += want;
    }
    ok = phone.Close() && ok;
    if (!ok) {
        // Whatever part arrived must not pass for the file.
        if (phone.Ready()) phone.Delete(FPath);
        return false;
    }
    FDirty = false;
    FFailed = false;
    return true;
}

}  // namespace korvane::mount
