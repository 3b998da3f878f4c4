#include "files/UploadRecord.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Cp1251.h"

namespace korvane::files {

namespace {

constexpr const char* kHeader = "korvane upload record 1";

std::string ToHexText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::optional<std::string> FromHexText(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// The optional fields after the path: false when a known one is damaged.
bool ParseFields(const std::string& rest, UploadRecord::Entry& entry) {
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find(' ', start);
        if (end == std::string::npos) end = rest.size();
        const std::string field = rest.substr(start, end - start);
        start = end + 1;
        if (field.rfind("t=", 0) == 0) {
            std::int64_t seconds = 0;
            std::uint32_t nanoseconds = 0;
            int used = 0;
            if (std::sscanf(field.c_str() + 2, "%" SCNd64 ".%9" SCNu32 "%n", &seconds, &nanoseconds, &used) != 2 ||
                static_cast<std::size_t>(used) != field.size() - 2 || nanoseconds > 999999999u)
                return false;
            entry.Modified = FileTime{seconds, nanoseconds};
        } else if (field.rfind("m=", 0) == 0) {
            unsigned mode = 0;
            int used = 0;
            if (std::sscanf(field.c_str() + 2, "%o%n", &mode, &used) != 1 ||
                static_cast<std::size_t>(used) != field.size() - 2 || mode > 07777)
                return false;
            entry.Mode = mode;
        }
    }
    return true;
}

// One line: "F|R size hash pathhex [t=SEC.NSEC] [m=OCTAL]" (in flight or reached).
std::optional<UploadRecord::Entry> ParseLine(const std::string& line) {
    char kind = 0;
    std::uint32_t size = 0;
    std::uint64_t hash = 0;
    char path[600] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "%c %" SCNu32 " %" SCNx64 " %599s%n", &kind, &size, &hash, path, &used) != 4)
        return std::nullopt;
    if (kind != 'F' && kind != 'R') return std::nullopt;
    const auto name = FromHexText(path);
    if (!name || name->empty() || (*name)[0] != '/') return std::nullopt;
    UploadRecord::Entry entry{*name, size, hash, kind == 'F', std::nullopt, std::nullopt};
    const std::size_t rest = line.find_first_not_of(' ', static_cast<std::size_t>(used));
    if (rest != std::string::npos && !ParseFields(line.substr(rest), entry)) return std::nullopt;
    return entry;
}

}  // namespace

ContentHash HashContent(IInputStream& stream) {
    std::vector<std::uint8_t> block(64 * 1024);
    ContentHash content;
    for (;;) {
        const std::size_t got = std::min(stream.Read(block), block.size());
        if (got == 0) return content;
        content.Hash = HashBytes(std::span<const std::uint8_t>(block).first(got), content.Hash);
        content.Bytes += got;
    }
}

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

void UploadRecord::Load() {
    FEntries.clear();
    std::string text;
    try {
        const std::unique_ptr<IInputStream> stream = FFiles.OpenReadUnshared(FPath);
        std::vector<std::uint8_t> buffer(4096);
        for (;;) {
            const std::size_t got = stream->Read(buffer);
            if (got == 0) break;
            text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
            // A record of this size is no record of ours.
            if (text.size() > (16u << 20)) return;
        }
    } catch (const FileError&) {
        return;
    }
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            if (line != kHeader) return;
            continue;
        }
        // A damaged line is passed over: it costs a resend at most.
        if (const auto entry = ParseLine(line)) FEntries[AnsiUpperCase(entry->PhonePath)] = *entry;
    }
}

void UploadRecord::Save() {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [key, entry] : FEntries) {
        char head[64];
        std::snprintf(head, sizeof head, "%c %" PRIu32 " %" PRIx64 " ", entry.InFlight ? 'F' : 'R', entry.Size,
                      entry.Hash);
        text += head + ToHexText(entry.PhonePath);
        if (entry.Modified) {
            char time[48];
            std::snprintf(time, sizeof time, " t=%" PRId64 ".%09" PRIu32, entry.Modified->Seconds,
                          entry.Modified->Nanoseconds);
            text += time;
        }
        if (entry.Mode) {
            char mode[16];
            std::snprintf(mode, sizeof mode, " m=%o", static_cast<unsigned>(*entry.Mode));
            text += mode;
        }
        text += "\n";
    }
    // Written beside and put in place whole: a crash leaves the old record
    // or the new one. The names it holds are the user's: for the user alone.
    try {
        const std::unique_ptr<IPendingFile> file = FFiles.CreatePrivateFile(FPath);
        if (file) {
            file->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            file->Commit();
            FSaved = true;
            return;
        }
    } catch (const FileError&) {
    }
    FSaved = false;
}

void UploadRecord::Sending(const std::string& phonePath, std::uint32_t size) {
    FEntries[AnsiUpperCase(phonePath)] = Entry{phonePath, size, 0, true, std::nullopt, std::nullopt};
    Save();
}

void UploadRecord::Reached(const std::string& phonePath, std::uint32_t size, std::uint64_t hash) {
    FEntries[AnsiUpperCase(phonePath)] = Entry{phonePath, size, hash, false, std::nullopt, std::nullopt};
    Save();
}

void UploadRecord::SetTimeAndMode(const std::string& phonePath, std::optional<FileTime> modified,
                                  std::optional<std::uint32_t> mode) {
    const auto it = FEntries.find(AnsiUpperCase(phonePath));
    if (it == FEntries.end() || it->second.InFlight) return;
    if (modified) it->second.Modified = modified;
    if (mode) it->second.Mode = *mode & 07777;
    Save();
}

void UploadRecord::Forget(const std::string& phonePath) {
    if (FEntries.erase(AnsiUpperCase(phonePath)) != 0) Save();
}

std::vector<UploadRecord::Entry> UploadRecord::InFlight() const {
    std::vector<Entry> flying;
    for (const auto& [key, entry] : FEntries)
        if (entry.InFlight) flying.push_back(entry);
    return flying;
}

std::optional<UploadRecord::Entry> UploadRecord::Find(const std::string& phonePath) const {
    const auto it = FEntries.find(AnsiUpperCase(phonePath));
    if (it == FEntries.end()) return std::nullopt;
    return it->second;
}

std::optional<UploadRecord::Entry> UploadRecord::ArrivedAs(const std::string& phonePath, std::uint32_t size) const {
    std::optional<Entry> entry = Find(phonePath);
    if (!entry || entry->InFlight || entry->Size != size) return std::nullopt;
    return entry;
}

bool UploadRecord::ArrivedWith(const std::string& phonePath, IInputStream& content) const {
    try {
        const std::int64_t size = content.Size();
        if (size < 0 || size > static_cast<std::int64_t>(UINT32_MAX)) return false;
        const auto entry = ArrivedAs(phonePath, static_cast<std::uint32_t>(size));
        if (!entry || entry->Hash == 0) return false;
        const ContentHash read = HashContent(content);
        return read.Bytes == entry->Size && read.Hash == entry->Hash;
    } catch (const FileError&) {
        return false;
    }
}

std::string RecordFileName(const std::string& model, const std::vector<std::string>& volumes) {
    std::string name;
    auto append = [&name](const std::string& part) {
        for (char c : part) {
            const auto b = static_cast<unsigned char>(c);
            const bool plain =
                (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || c == '-' || c == '.';
            if (plain) {
                name += c;
            } else if (!name.empty() && name.back() != '_') {
                name += '_';
            }
        }
    };
    append(model.empty() ? std::string("phone") : model);
    for (const auto& volume : volumes) append("_" + volume);
    while (!name.empty() && (name.back() == '_' || name.back() == '.')) name.pop_back();
    if (name.empty() || name[0] == '.') name = "phone" + name;
    return name + ".record";
}

void MendInterrupted(IPhoneFiles& phone, UploadRecord& record,
                     const std::function<void(const UploadRecord::Entry& removed)>& removed) {
    for (const auto& entry : record.InFlight()) {
        const LookUpResult found = LookUp(phone, entry.PhonePath);
        if (found.Status == TP2KStatus::NotFound) {
            record.Forget(entry.PhonePath);
            continue;
        }
        if (!found.File) continue;  // the look-up failed: next time
        if (found.File->Size >= entry.Size) {
            // Complete after all; its bytes are not known, so only its size is kept.
            record.Reached(entry.PhonePath, found.File->Size, 0);
            continue;
        }
        if (phone.Delete(found.File->Path)) {
            record.Forget(entry.PhonePath);
            if (removed) removed(entry);
        }
    }
}

}  // namespace korvane::files
