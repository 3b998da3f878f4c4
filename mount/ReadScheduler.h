#pragma once
// The phone's one open file, shared between every reader of the mount: a
// read of another file closes the open one and opens its own, a read at
// another place seeks, so readers take turns request by request and each
// gets its bytes whatever the others read. The file stays open between
// reads; the phone's lease closes it before any other use (PhoneLease), and
// the next read opens it again. Reads go in blocks of at most 1024 bytes.
#include <cstdint>
#include <span>
#include <string>

#include "files/PhoneFiles.h"

namespace korvane::mount {

using files::IPhoneFiles;
using files::kPhoneBlock;

class ReadScheduler {
public:
    explicit ReadScheduler(IPhoneFiles& phone) : FPhone(phone) {}
    ~ReadScheduler() { FPhone.Lease().Closed(this); }
    ReadScheduler(const ReadScheduler&) = delete;
    ReadScheduler& operator=(const ReadScheduler&) = delete;

    // Reads up to out.size() bytes at offset of the listed file (its full
    // path, attributes and size); the number of bytes read, or -EIO.
    int Read(const std::string& path, std::uint16_t attributes, std::uint32_t size, std::uint64_t offset,
             std::span<std::uint8_t> out);
    // Closes the phone's open file, if this holds one.
    void Release();
    // Forgets the open file without a word to the phone (it went away).
    void Reset() {
        FOpen = false;
        FPhone.Lease().Closed(this);
    }
    // The holder the reads ask the phone's lease as.
    const void* Holder() const { return this; }

    // For tests: the opens and seeks sent so far.
    int Opens() const { return FOpens; }
    int Seeks() const { return FSeeks; }

private:
    IPhoneFiles& FPhone;
    bool FOpen = false;
    std::string FPath;
    std::uint32_t FPosition = 0;
    std::uint32_t FConnection = 0;
    int FOpens = 0;
    int FSeeks = 0;
};

}  // namespace korvane::mount
