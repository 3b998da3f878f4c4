#pragma once
// The fuzzers read their input front to back with this reader, and the seed
// generator writes seeds with the matching writer, so a seed is a readable
// recording of one session: the values an operation takes, then what the
// driver answered to each transfer in the order the transport asked.
// Past the end of the input every value reads as zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : FData(data, size) {}

    bool Empty() const { return FPos >= FData.size(); }
    std::size_t Remaining() const { return FData.size() - std::min(FPos, FData.size()); }

    std::uint8_t U8() { return Empty() ? 0 : FData[FPos++]; }
    std::uint16_t U16() {
        const std::uint16_t hi = U8();
        return static_cast<std::uint16_t>(hi << 8 | U8());
    }
    std::uint32_t U32() {
        const std::uint32_t hi = U16();
        return hi << 16 | U16();
    }
    bool Bool() { return (U8() & 1) != 0; }
    // Up to n bytes; fewer when the input ends.
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        const std::size_t take = std::min(n, Remaining());
        std::vector<std::uint8_t> out(FData.begin() + static_cast<std::ptrdiff_t>(FPos),
                                      FData.begin() + static_cast<std::ptrdiff_t>(FPos + take));
        FPos += take;
        return out;
    }
    // A length-prefixed byte string of at most `max` bytes.
    std::string Text(std::size_t max) {
        const std::size_t n = std::min<std::size_t>(U16(), max);
        const auto bytes = Bytes(n);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> Blob(std::size_t max) {
        const std::size_t n = std::min<std::size_t>(U16(), max);
        return Bytes(n);
    }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

class SeedWriter {
public:
    void U8(std::uint8_t v) { FBytes.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v >> 16));
        U16(static_cast<std::uint16_t>(v));
    }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void Bytes(std::span<const std::uint8_t> b) { FBytes.insert(FBytes.end(), b.begin(), b.end()); }
    void Text(const std::string& s) {
        U16(static_cast<std::uint16_t>(s.size()));
        FBytes.insert(FBytes.end(), s.begin(), s.end());
    }
    void Blob(std::span<const std::uint8_t> b) {
        U16(static_cast<std::uint16_t>(b.size()));
        Bytes(b);
    }
    const std::vector<std::uint8_t>& Data() const { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

// A broken invariant: abort, so libFuzzer keeps the input and prints the stack.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

}  // namespace korvane::fuzz
