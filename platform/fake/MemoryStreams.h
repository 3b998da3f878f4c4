#pragma once
// Streams in memory for tests: the bytes an upload reads and the bytes a
// download writes, without a file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/FileSystem.h"

namespace korvane::fake {

class MemoryStream : public IInputStream {
public:
    // ADestroyed, when given, counts the streams destroyed (a caller must
    // release what it opened on every path).
    explicit MemoryStream(std::vector<std::uint8_t> AData, int* ADestroyed = nullptr)
        : FData(std::move(AData)), FDestroyed(ADestroyed) {}
    ~MemoryStream() override {
        if (FDestroyed) ++*FDestroyed;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), FData.size() - FPos);
        std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(FPos), n, buffer.begin());
        FPos += n;
        return n;
    }

private:
    std::vector<std::uint8_t> FData;
    std::size_t FPos = 0;
    int* FDestroyed;
};

class MemoryOutput : public IOutputStream {
public:
    std::vector<std::uint8_t> Data;
    // True: every write fails as a full disk would.
    bool FailWrites = false;
    void Write(std::span<const std::uint8_t> data) override {
        if (FailWrites) throw FileError("disk full");
        Data.insert(Data.end(), data.begin(), data.end());
    }
};

}  // namespace korvane::fake
