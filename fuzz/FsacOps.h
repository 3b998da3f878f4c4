#pragma once
// The operations of the FSAC fuzzer, as its input holds them; the seed
// generator writes them the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"

namespace korvane::fuzz {

struct FsacOp {
    enum Type : std::uint8_t { GetDrives, GetFileCount, GetFileList, FileOpen, FileWrite, FileClose, Upload, Reopen };
    Type Kind = GetDrives;
    std::string Name;                // pattern, phone name or upload path
    std::int32_t Count = 0;          // GetFileList
    bool WithList = false;           // GetFileList
    std::uint32_t Answers = ~0u;     // GetFileList: bit n answers the n-th callback
    int ThrowAt = -1;                // GetFileList: the callback that throws
    std::uint16_t Flags = 0;         // FileOpen
    std::int32_t Length = 0;         // FileWrite
    std::vector<std::uint8_t> Data;  // FileWrite buffer, upload source
    std::int32_t BlockSize = 1024;   // Upload
    int StopAfter = 0;               // Upload: the callback answers false at this call (0: never)
    bool Nested = false;             // Upload: the first callback tries a second upload
};

inline constexpr int kFsacOpKinds = 8;

inline FsacOp ReadFsacOp(FuzzInput& in) {
    FsacOp op;
    op.Kind = static_cast<FsacOp::Type>(in.U8() % kFsacOpKinds);
    switch (op.Kind) {
        case FsacOp::GetFileCount:
            op.Name = in.Text(4100);
            break;
        case FsacOp::GetFileList:
            op.Count = static_cast<std::int16_t>(in.U16()) % 64;
            op.WithList = in.Bool();
            op.Answers = in.U32();
            op.ThrowAt = static_cast<std::int8_t>(in.U8());
            break;
        case FsacOp::FileOpen:
            op.Name = in.Text(300);
            op.Flags = in.U16();
            break;
        case FsacOp::FileWrite:
            op.Length = static_cast<std::int16_t>(in.U16());
            op.Data = in.Blob(1100);
            break;
        case FsacOp::Upload:
            op.Name = in.Text(300);
            op.BlockSize = static_cast<std::int16_t>(in.U16());
            op.StopAfter = in.U8();
            op.Nested = in.Bool();
            op.Data = in.Blob(6000);
            break;
        default:
            break;
    }
    return op;
}

inline void WriteFsacOp(SeedWriter& seed, const FsacOp& op) {
    seed.U8(op.Kind);
    switch (op.Kind) {
        case FsacOp::GetFileCount:
            seed.Text(op.Name);
            break;
        case FsacOp::GetFileList:
            seed.U16(static_cast<std::uint16_t>(op.Count));
            seed.Bool(op.WithList);
            seed.U32(op.Answers);
            seed.U8(static_cast<std::uint8_t>(op.ThrowAt));
            break;
        case FsacOp::FileOpen:
            seed.Text(op.Name);
            seed.U16(op.Flags);
            break;
        case FsacOp::FileWrite:
            seed.U16(static_cast<std::uint16_t>(op.Length));
            seed.Blob(op.Data);
            break;
        case FsacOp::Upload:
            seed.Text(op.Name);
            seed.U16(static_cast<std::uint16_t>(op.BlockSize));
            seed.U8(static_cast<std::uint8_t>(op.StopAfter));
            seed.Bool(op.Nested);
            seed.Blob(op.Data);
            break;
        default:
            break;
    }
}

}  // namespace korvane::fuzz
