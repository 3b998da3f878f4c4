#include "mount/MemorySpoolStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvane::mount {

namespace {

class MemorySpool : public ISpoolFile {
public:
    int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (offset + data.size() > FBytes.size()) FBytes.resize(static_cast<std::size_t>(offset + data.size()));
        std::copy(data.begin(), data.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return 0;
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= FBytes.size()) return 0;
        const auto n = std::min<std::size_t>(out.size(), FBytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(out.data(), FBytes.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
    std::uint64_t Size() override { return FBytes.size(); }
    int Resize(std::uint64_t size) override {
        FBytes.resize(static_cast<std::size_t>(size));
        return 0;
    }

private:
    std::vector<std::uint8_t> FBytes;
};

}  // namespace

std::unique_ptr<ISpoolFile> MemorySpoolStore::Create() {
    return std::make_unique<MemorySpool>();
}

}  // namespace korvane::mount
