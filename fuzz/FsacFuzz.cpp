// Every FSAC operation of the phone handle against a driver that answers
// anything. Input: a sequence of operations, each [operation byte] [its
// arguments], followed by the I/O records its transfers take (see
// ReplayIo.h). Seeds are recordings of the same operations against the
// emulated phone (FuzzSeeds.cpp).
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "FsacOps.h"
#include "FuzzInput.h"
#include "ReplayIo.h"
#include "p2k/MotoP2KMode.h"

using namespace korvane;
using namespace korvane::fuzz;

namespace {

class MemoryStream : public IInputStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), FBytes.size() - FPos);
        std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n, buffer.begin());
        FPos += n;
        return n;
    }

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPos = 0;
};

void CheckRecord(const TP2KFile& file) {
    Check(file.FileName.size() <= 260, "listed name longer than its field");
    Check(file.FileName.find('\0') == std::string::npos, "listed name holds a zero byte");
    if (!file.FileName.empty()) {
        Check(static_cast<unsigned char>(file.FileName.front()) > 0x20, "listed name starts with a blank");
        Check(static_cast<unsigned char>(file.FileName.back()) > 0x20, "listed name ends with a blank");
    }
    Check((file.Attributes & 0xF080) == 0, "attribute bits the decoding never sets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    fake::FakeClock clock(1'000'000);
    ReplayIo io(in, clock);
    TUSBDevice device;
    device.DevicePath = "fuzz";
    TMotoP2KModemItem item(device, io, clock);
    item.Open();

    for (int step = 0; step < 16 && !in.Empty(); ++step) {
        const FsacOp op = ReadFsacOp(in);
        const int before = io.Transfers();
        switch (op.Kind) {
            case FsacOp::GetDrives: {
                const std::string drives = item.GetDrives();
                Check(drives.size() <= 256, "volume text longer than its reply buffer");
                Check(drives.find('\0') == std::string::npos && drives.find('\xFE') == std::string::npos,
                      "volume text keeps a byte that is always dropped");
                break;
            }
            case FsacOp::GetFileCount:
                item.GetFileCount(op.Name);
                break;
            case FsacOp::GetFileList: {
                std::vector<TP2KFile> list;
                int calls = 0;
                const bool ok = item.GetFileList(op.Count, op.WithList ? &list : nullptr, [&](const TP2KFile& f) {
                    CheckRecord(f);
                    const int call = calls++;
                    if (call == op.ThrowAt) throw std::runtime_error("callback failure");
                    return call >= 32 || (op.Answers >> call & 1u) != 0;
                });
                for (const auto& f : list) CheckRecord(f);
                Check(list.size() <= static_cast<std::size_t>(calls), "list holds records no callback saw");
                if (op.Count <= 0) Check(!ok && io.Transfers() == before, "a listing of no files sent requests");
                // At most one request per announced file, three entries per request.
                Check(calls <= 3 * std::max(op.Count, 0), "more records than the requests can hold");
                break;
            }
            case FsacOp::FileOpen: {
                const bool ok = item.FileOpen(op.Name, op.Flags);
                if (op.Name.size() > kFsacMaxOpenName) Check(!ok && io.Transfers() == before, "oversized name sent");
                break;
            }
            case FsacOp::FileWrite: {
                const bool ok = item.FileWrite(op.Length, op.Data);
                if (op.Length < 0 || op.Length > kFsacMaxWrite || static_cast<std::size_t>(op.Length) > op.Data.size())
                    Check(!ok && io.Transfers() == before, "a write of a bad length was sent");
                break;
            }
            case FsacOp::FileClose:
                item.FileClose();
                break;
            case FsacOp::Upload: {
                MemoryStream stream(op.Data);
                const auto total = static_cast<std::int32_t>(op.Data.size());
                std::int32_t last = 0;
                int calls = 0;
                const bool ok =
                    item.UploadStream(&stream, op.Name, op.BlockSize, [&](std::int32_t done, std::int32_t all) {
                        Check(all == total, "progress total is not the source size");
                        Check(done >= last && done <= all, "progress went back or past the total");
                        last = done;
                        if (calls++ == 0 && op.Nested) {
                            // A second upload on the same phone must not interleave with this one.
                            const int nestedBefore = io.Transfers();
                            MemoryStream other(op.Data);
                            Check(!item.UploadStream(&other, op.Name, op.BlockSize, nullptr) &&
                                      io.Transfers() == nestedBefore,
                                  "a nested upload was sent");
                        }
                        return calls < op.StopAfter || op.StopAfter == 0;
                    });
                Check(!ok || last == total, "success without every byte written");
                if (op.Data.empty() || op.Name.empty() || op.Name.size() > kFsacMaxUploadPath)
                    Check(!ok && io.Transfers() == before, "an abnormal upload was sent");
                break;
            }
            case FsacOp::Reopen:
                if (item.IsOpen())
                    item.Close();
                else
                    item.Open();
                break;
        }
    }
    return 0;
}
