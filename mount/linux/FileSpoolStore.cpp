/*
 * Keeps spooled bytes in a temporary file that has no name in the folder, so they are gone once
 * its descriptor is closed. Create opens the file and hands the descriptor to a FileSpool, which
 * owns it from then on. Failed writes and resizes come back as errno values, with an exceeded
 * quota reported as ENOSPC.
 */
#include "mount/linux/FileSpoolStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korvane::mount {

namespace {

class FileSpool : public ISpoolFile {
public:
    explicit FileSpool(int fd) : FFd(fd) {}
    ~FileSpool() override { ::close(FFd); }
    FileSpool(const FileSpool&) = delete;
    FileSpool& operator=(const FileSpool&) = delete;

    int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        // pwrite may take only part of the data, so the loop goes on from what was taken; a call
        // interrupted by a signal is repeated.
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(FFd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing has met a full disk.
            // A user over quota is out of room as much as a full disk.
            if (n <= 0) return n < 0 && errno != EDQUOT ? errno : ENOSPC;
            done += static_cast<std::size_t>(n);
        }
        // Grows only after all the data is written; a write inside the file leaves the size alone.
        if (offset + data.size() > FSize) FSize = offset + data.size();
        return 0;
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(FFd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            // The end of the file: the shorter count is returned, not an error.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    std::uint64_t Size() override { return FSize; }
    int Resize(std::uint64_t size) override {
        if (::ftruncate(FFd, static_cast<off_t>(size)) != 0) return errno == EDQUOT ? ENOSPC : errno;
        FSize = size;
        return 0;
    }

private:
    int FFd;
    std::uint64_t FSize = 0;
};

}  // namespace

std::unique_ptr<ISpoolFile> FileSpoolStore::Create() {
    // O_TMPFILE takes the folder itself as the path and creates a file without a name in it.
    int fd = ::open(FFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string pattern = FFolder + "/korvane-spool-XXXXXX";
        // mkostemp replaces the X characters in place, so it needs a writable copy that ends in a
        // zero byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::unlink(name.data());
    }
    return std::make_unique<FileSpool>(fd);
}

}  // namespace korvane::mount
