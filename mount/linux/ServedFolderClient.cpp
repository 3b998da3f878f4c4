#include "mount/linux/ServedFolderClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "files/StatusCodes.h"
#include "platform/Cp1251.h"

namespace korvane::mount {

namespace {

// The largest block moved in one call: the served files answer one request
// at a time, and a few of the phone's blocks a request keep the transfers going.
constexpr std::size_t kHostBlock = 64 * 1024;

// An extended attribute's text; nothing when the entry has none.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
    std::string value(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
        const ssize_t needed = ::getxattr(path.c_str(), name, nullptr, 0);
        if (needed < 0) return std::nullopt;
        value.assign(static_cast<std::size_t>(needed) + 1, '\0');
    }
    return std::nullopt;
}

// The volumes as the root names them ("/a /b"), Windows-1251.
std::vector<std::string> SplitVolumes(const std::string& utf8) {
    std::vector<std::string> volumes;
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find(' ', start);
        if (end == std::string::npos) end = utf8.size();
        if (end > start) volumes.push_back(Utf8ToCp1251(utf8.substr(start, end - start)));
        start = end + 1;
    }
    return volumes;
}

// Every file below the host folder `folder` (the phone path `phoneFolder`),
// in any subfolder. False when a folder could not be read.
bool Walk(const std::string& folder, const std::string& phoneFolder, std::vector<files::PhoneEntry>& found,
          int& error) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        error = errno;
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno == 0) break;
            error = errno;
            return false;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A name with no Windows-1251 form is none of the phone's.
        if (!Utf8FitsCp1251(name)) continue;
        const std::string path = folder + "/" + name;
        const std::string phonePath = phoneFolder + "/" + Utf8ToCp1251(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // Gone between the listing and the look: not there.
            if (errno == ENOENT) continue;
            error = errno;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!Walk(path, phonePath, found, error)) return false;
        } else if (S_ISREG(st.st_mode)) {
            files::PhoneEntry file;
            file.Path = phonePath;
            file.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                                                           std::numeric_limits<std::uint32_t>::max()));
            if (const auto word = Attribute(path, kFileAttributesAttribute))
                file.Attributes = ParseAttributeWord(*word).value_or(0);
            found.push_back(std::move(file));
        }
    }
    return true;
}

}  // namespace

std::optional<ServedRoot> ReadServedRoot(const std::string& root) {
    const auto model = Attribute(root, kModelAttribute);
    if (!model) return std::nullopt;
    ServedRoot served;
    served.Model = Utf8ToCp1251(*model);
    served.Device = Attribute(root, kDeviceAttribute).value_or("");
    served.Firmware = Utf8ToCp1251(Attribute(root, kFirmwareAttribute).value_or(""));
    served.Volumes = SplitVolumes(Attribute(root, kVolumesAttribute).value_or(""));
    return served;
}

ServedFolderClient::ServedFolderClient(std::string root) : FRoot(std::move(root)) {}

bool ServedFolderClient::Served() const {
    return Attribute(FRoot, kModelAttribute).has_value();
}

bool ServedFolderClient::PhoneAnswers() const {
    struct statvfs st {};
    return ::statvfs(FRoot.c_str(), &st) == 0 && Served();
}

bool ServedFolderClient::Ready() {
    if (Served()) return Succeeded();
    FStatus = TP2KStatus::Gone;
    return false;
}

std::string ServedFolderClient::HostPath(const std::string& phonePath) const {
    if (phonePath.empty() || phonePath[0] != '/') return {};
    return FRoot + Cp1251ToUtf8(phonePath);
}

bool ServedFolderClient::Failed(int error) {
    FStatus = files::StatusOfErrno(error, error == EIO && Served());
    return false;
}

bool ServedFolderClient::Succeeded() {
    FStatus = TP2KStatus::Ok;
    return true;
}

std::optional<std::vector<std::string>> ServedFolderClient::Volumes() {
    const auto root = ReadServedRoot(FRoot);
    if (!root) {
        FStatus = TP2KStatus::Gone;
        return std::nullopt;
    }
    Succeeded();
    return root->Volumes;
}

bool ServedFolderClient::Search(const std::string& pattern, const std::function<void(const files::PhoneEntry&)>& each) {
    // The one form the phone answers: a folder and a file-name wildcard
    // joined by the bar. Any other finds nothing, as on the phone.
    const std::size_t bar = pattern.find('|');
    if (bar == std::string::npos || bar == 0 || bar + 1 == pattern.size()) return Succeeded();
    std::string folder = pattern.substr(0, bar);
    const std::string wildcard = pattern.substr(bar + 1);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Above the volumes ("/|*") there is nothing the phone would find.
    const std::string host = HostPath(folder);
    if (host.empty()) return Succeeded();
    std::vector<files::PhoneEntry> found;
    int error = 0;
    if (!Walk(host, folder, found, error)) {
        // A folder that is not there holds nothing to find.
        if (error == ENOENT || error == ENOTDIR) return Succeeded();
        return Failed(error);
    }
    // In the order the emulated phone answers: by name.
    std::sort(found.begin(), found.end(),
              [](const files::PhoneEntry& a, const files::PhoneEntry& b) { return a.Path < b.Path; });
    for (const auto& file : found) {
        const std::size_t slash = file.Path.rfind('/');
        if (AnsiMatchesMask(file.Path.substr(slash + 1), wildcard)) each(file);
    }
    return Succeeded();
}

bool ServedFolderClient::Open(const std::string& path, int flags) {
    // The phone holds one open file at a time and opens no other meanwhile.
    if (FFile.Valid()) {
        FStatus = TP2KStatus::Refused;
        return false;
    }
    const std::string host = HostPath(path);
    if (host.empty()) {
        FStatus = TP2KStatus::BadRequest;
        return false;
    }
    FFile = UniqueFd(::open(host.c_str(), flags | O_CLOEXEC, 0644));
    if (!FFile.Valid()) return Failed(errno);
    return Succeeded();
}

bool ServedFolderClient::OpenRead(const std::string& path, std::uint16_t) {
    return Open(path, O_RDONLY);
}

bool ServedFolderClient::OpenWrite(const std::string& path) {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC);
}

bool ServedFolderClient::Seek(std::uint32_t offset) {
    if (!FFile.Valid()) {
        FStatus = TP2KStatus::NotOpen;
        return false;
    }
    if (::lseek(FFile.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) return Failed(errno);
    return Succeeded();
}

std::int32_t ServedFolderClient::Read(std::span<std::uint8_t> buffer) {
    if (!FFile.Valid()) {
        FStatus = TP2KStatus::NotOpen;
        return -1;
    }
    if (buffer.empty() || buffer.size() > files::kPhoneBlock) {
        FStatus = TP2KStatus::BadRequest;
        return -1;
    }
    ssize_t got;
    do got = ::read(FFile.Get(), buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        Failed(errno);
        return -1;
    }
    Succeeded();
    return static_cast<std::int32_t>(got);
}

namespace {

// Writes every byte; false with errno set.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

bool ServedFolderClient::Write(std::span<const std::uint8_t> buffer) {
    if (!FFile.Valid()) {
        FStatus = TP2KStatus::NotOpen;
        return false;
    }
    if (buffer.empty() || buffer.size() > files::kPhoneBlock) {
        FStatus = TP2KStatus::BadRequest;
        return false;
    }
    if (!WriteAll(FFile.Get(), buffer)) return Failed(errno);
    return Succeeded();
}

bool ServedFolderClient::Close() {
    // The phone refuses to close when nothing is open.
    if (!FFile.Valid()) {
        FStatus = TP2KStatus::Refused;
        return false;
    }
    // A written file goes to the phone at its close: the close tells whether it arrived.
    if (FFile.Reset() != 0) return Failed(errno);
    return Succeeded();
}

bool ServedFolderClient::WriteFile(const std::string& path, IInputStream& source, const TP2KProgressCallback& progress,
                                   TP2KTransferReport& report) {
    report = {};
    if (!OpenWrite(path)) return false;
    report.Opened = true;
    const std::int64_t size = source.Size();
    const auto total = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
    std::vector<std::uint8_t> block(kHostBlock);
    for (;;) {
        std::size_t got = 0;
        try {
            got = source.Read(block);
        } catch (const FileError&) {
            // What went so far reaches the phone at the close; the caller removes it.
            FFile.Reset();
            FStatus = TP2KStatus::LocalFile;
            return false;
        }
        if (got == 0) break;
        if (!WriteAll(FFile.Get(), std::span(block.data(), got))) {
            const int error = errno;
            FFile.Reset();
            return Failed(error);
        }
        report.Done += static_cast<std::int32_t>(got);
        if (progress && !progress(report.Done, total)) {
            FFile.Reset();
            FStatus = TP2KStatus::Cancelled;
            return false;
        }
    }
    return Close();
}

bool ServedFolderClient::ReadFile(const files::PhoneEntry& file, IOutputStream& target,
                                  const TP2KProgressCallback& progress, TP2KTransferReport& report) {
    report = {};
    if (!OpenRead(file.Path, file.Attributes)) return false;
    report.Opened = true;
    const auto total = static_cast<std::int32_t>(std::min<std::uint32_t>(file.Size, INT32_MAX));
    std::vector<std::uint8_t> block(kHostBlock);
    for (;;) {
        ssize_t got;
        do got = ::read(FFile.Get(), block.data(), block.size());
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            const int error = errno;
            FFile.Reset();
            return Failed(error);
        }
        if (got == 0) break;
        try {
            target.Write(std::span(block.data(), static_cast<std::size_t>(got)));
        } catch (const FileError&) {
            FFile.Reset();
            FStatus = TP2KStatus::LocalFile;
            return false;
        }
        report.Done += static_cast<std::int32_t>(got);
        if (progress && !progress(report.Done, total)) {
            FFile.Reset();
            FStatus = TP2KStatus::Cancelled;
            return false;
        }
    }
    FFile.Reset();
    return Succeeded();
}

bool ServedFolderClient::Delete(const std::string& path) {
    const std::string host = HostPath(path);
    if (host.empty()) {
        FStatus = TP2KStatus::BadRequest;
        return false;
    }
    if (::unlink(host.c_str()) == 0) return Succeeded();
    const int error = errno;
    // The phone refuses to delete what is not there.
    if (error == ENOENT || error == ENOTDIR) {
        FStatus = TP2KStatus::Refused;
        return false;
    }
    return Failed(error);
}

bool ServedFolderClient::MakeFolder(const std::string& path) {
    const std::string host = HostPath(path);
    if (host.empty()) {
        FStatus = TP2KStatus::BadRequest;
        return false;
    }
    if (::mkdir(host.c_str(), 0755) == 0) return Succeeded();
    const int error = errno;
    // The phone refuses a folder whose parent is missing.
    if (error == ENOENT || error == ENOTDIR) {
        FStatus = TP2KStatus::Refused;
        return false;
    }
    return Failed(error);
}

bool ServedFolderClient::RemoveFolder(const std::string& path) {
    const std::string host = HostPath(path);
    if (host.empty()) {
        FStatus = TP2KStatus::BadRequest;
        return false;
    }
    if (::rmdir(host.c_str()) == 0) return Succeeded();
    const int error = errno;
    // The phone refuses to remove a folder that is not there.
    if (error == ENOENT || error == ENOTDIR) {
        FStatus = TP2KStatus::Refused;
        return false;
    }
    return Failed(error);
}

std::optional<std::uint32_t> ServedFolderClient::FreeSpace(const std::string& volume) {
    const std::string host = HostPath(volume);
    if (host.empty()) {
        FStatus = TP2KStatus::BadRequest;
        return std::nullopt;
    }
    // The phone's own count where the volume gives it; the system's, in whole blocks, else.
    if (const auto text = Attribute(host, kFreeAttribute)) {
        char* end = nullptr;
        const unsigned long long free = std::strtoull(text->c_str(), &end, 10);
        if (!text->empty() && end == text->c_str() + text->size() && free <= 0xFFFFFFFFull) {
            Succeeded();
            return static_cast<std::uint32_t>(free);
        }
    }
    struct statvfs st {};
    if (::statvfs(host.c_str(), &st) != 0) {
        Failed(errno);
        return std::nullopt;
    }
    Succeeded();
    const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(free, 0xFFFFFFFFull));
}

}  // namespace korvane::mount
