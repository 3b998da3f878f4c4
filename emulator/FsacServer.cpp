// The FSAC operations of the emulated phone, one handler per opcode.
#include "emulator/FsacServer.h"

#include <algorithm>
#include <utility>

#include "emulator/PhoneText.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"

namespace korvane::emu {

namespace {

constexpr std::uint8_t kFsacFailure = 0x01;
constexpr std::size_t kRequestHeaderSize = 4;
constexpr std::size_t kMaxBatch = 3;

// A failed operation answers one data byte 01 under kResultData, so a host
// that only sees the reply length tells success from failure.
CommandAnswer Failure() {
    return {kResultData, {kFsacFailure}};
}
CommandAnswer Success() {
    return {kResultNoData, {}};
}
CommandAnswer WithData(std::vector<std::uint8_t> data) {
    return {data.empty() ? kResultNoData : kResultData, std::move(data)};
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           AnsiCompareTextIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

// The name that follows the BE32 word of an open, make-folder or remove-folder request.
std::optional<std::string> NameAfterWord(std::span<const std::uint8_t> params) {
    if (params.size() < 4) return std::nullopt;
    return std::string(params.begin() + 4, params.end());
}

bool WellFormed(std::span<const std::uint8_t> request) {
    return request.size() >= kRequestHeaderSize && request[0] == 0;
}

}  // namespace

FsacServer::FsacServer(IPhoneStorage& storage, const FaultPlan& faults) : FStorage(storage), FFaults(faults) {}

const FsacServer::Operation* FsacServer::Find(std::uint16_t opcode) {
    // What the phone does for each opcode it knows.
    static constexpr Operation kOperations[] = {
        {kFsacOpen, &FsacServer::Open},
        {kFsacRead, &FsacServer::Read},
        {kFsacWrite, &FsacServer::Write},
        {kFsacSeek, &FsacServer::Seek},
        {kFsacClose, &FsacServer::Close},
        {kFsacDelete, &FsacServer::Delete},
        {kFsacSearch, &FsacServer::Search},
        {kFsacResults, &FsacServer::Results},
        {kFsacVolumes, &FsacServer::Volumes},
        {kFsacFreeSpace, &FsacServer::FreeSpace},
        {kFsacCreateFolder, &FsacServer::CreateFolder},
        {kFsacRemoveFolder, &FsacServer::RemoveFolder},
    };
    const auto it = std::find_if(std::begin(kOperations), std::end(kOperations),
                                 [opcode](const Operation& operation) { return operation.Opcode == opcode; });
    return it == std::end(kOperations) ? nullptr : it;
}

bool FsacServer::Supports(std::uint16_t opcode) {
    return Find(opcode) != nullptr;
}

void FsacServer::Received(std::span<const std::uint8_t> request) {
    if (WellFormed(request)) ++FCounts[be::Get16(request, 2)];
}

CommandAnswer FsacServer::Answer(std::span<const std::uint8_t> request) {
    if (!WellFormed(request)) return {kResultRejected, {}};
    const Operation* operation = Find(be::Get16(request, 2));
    if (!operation) return {kResultRejected, {}};
    return (this->*operation->Run)(request.subspan(kRequestHeaderSize));
}

int FsacServer::Requests(std::uint16_t opcode) const {
    const auto it = FCounts.find(opcode);
    return it == FCounts.end() ? 0 : it->second;
}

void FsacServer::Reset() {
    FCounts.clear();
    FFound.clear();
    FCursor = 0;
    FOpen.reset();
}

void FsacServer::LoseOpenFile() {
    // A phone writes the blocks as they come: nothing says it drops them
    // when the connection goes, so the part written stays under its name.
    if (FOpen && FOpen->Written) FStorage.Write(FOpen->Name, FOpen->Content);
    FOpen.reset();
}

// The volume names as 16-bit codes, separated by the bar code.
CommandAnswer FsacServer::Volumes(Params) {
    std::vector<std::uint8_t> data;
    for (const auto& volume : FStorage.Volumes()) {
        if (!data.empty()) be::Append16(data, kCodeBar);
        AppendCodes(data, volume);
    }
    return WithData(std::move(data));
}

// The pattern's files are kept for the results that follow; the reply is
// their count. The one form of pattern the phone answers is a folder and a
// file-name wildcard joined by the bar: any other finds nothing, as a search
// without a match does.
CommandAnswer FsacServer::Search(Params params) {
    const std::string pattern = CodesToAnsi(params, 0);
    const auto bar = pattern.find('|');
    FFound.clear();
    FCursor = 0;
    if (bar != std::string::npos && bar > 0 && bar + 1 < pattern.size())
        FFound = FStorage.Search(pattern.substr(0, bar), pattern.substr(bar + 1));
    std::vector<std::uint8_t> data;
    be::Append16(data, static_cast<std::uint16_t>(std::min<std::size_t>(FFound.size(), 0xFFFF)));
    return WithData(std::move(data));
}

// The next batch of found files: [0, n, 0, 0] and n entries.
CommandAnswer FsacServer::Results(Params params) {
    const std::size_t asked = params.empty() ? kMaxBatch : std::min<std::size_t>(params[0], kMaxBatch);
    const std::size_t count = std::min(asked, FFound.size() - FCursor);
    std::vector<std::uint8_t> data{0, static_cast<std::uint8_t>(count), 0, 0};
    if (FFaults.BatchCountOverride) data[1] = *FFaults.BatchCountOverride;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& file = FFound[FCursor++];
        std::vector<std::uint8_t> entry(kEntryNameSize, 0);
        std::copy_n(file.Name.begin(), std::min(file.Name.size(), kEntryNameSize), entry.begin());
        entry.insert(entry.end(), {file.FlagA, file.FlagB, file.TypeC, file.TypeD});
        be::Append32(entry, file.Size);
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return WithData(std::move(data));
}

CommandAnswer FsacServer::Open(Params params) {
    const auto name = NameAfterWord(params);
    if (!name || !IsPlainPhonePath(*name) || FStorage.IsFolder(*name)) return Failure();
    const auto volumes = FStorage.Volumes();
    const std::string volume = name->substr(0, name->find('/', 1));
    if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) return Failure();
    // The phone holds one open file: another open is refused until it is
    // closed (a client must close what an earlier owner left open).
    if (FOpen) return Failure();
    OpenFile file;
    file.Name = *name;
    if (auto existing = FStorage.Read(*name)) {
        file.Existed = true;
        file.Content = std::move(*existing);
    }
    FOpen = std::move(file);
    return Success();
}

CommandAnswer FsacServer::Read(Params params) {
    if (!FOpen || FOpen->Written || params.size() < 4) return Failure();
    const std::uint32_t asked = be::Get32(params, 0);
    if (asked < 1 || asked > kMaxReadChunk) return Failure();
    if (FFaults.RefuseReadNumber && *FFaults.RefuseReadNumber == Requests(kFsacRead)) return Failure();
    auto& file = *FOpen;
    const std::size_t position = std::min(file.ReadPosition, file.Content.size());
    const std::size_t count = std::min<std::size_t>(asked, file.Content.size() - position);
    const auto from = file.Content.begin() + static_cast<std::ptrdiff_t>(position);
    std::vector<std::uint8_t> data(from, from + static_cast<std::ptrdiff_t>(count));
    file.ReadPosition = position + count;
    return WithData(std::move(data));
}

CommandAnswer FsacServer::Seek(Params params) {
    if (!FOpen || FOpen->Written || params.size() < 5) return Failure();
    const auto offset = static_cast<std::int32_t>(be::Get32(params, 0));
    const std::uint8_t whence = params[4];
    auto& file = *FOpen;
    std::int64_t base = 0;
    if (whence == 1)
        base = static_cast<std::int64_t>(file.ReadPosition);
    else if (whence == 2)
        base = static_cast<std::int64_t>(file.Content.size());
    else if (whence != 0)
        return Failure();
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(file.Content.size())) return Failure();
    file.ReadPosition = static_cast<std::size_t>(target);
    return Success();
}

CommandAnswer FsacServer::Write(Params params) {
    if (!FOpen || params.size() < 4) return Failure();
    const std::uint32_t length = be::Get32(params, 0);
    if (length > params.size() - 4) return Failure();
    if (FFaults.RefuseWriteNumber && *FFaults.RefuseWriteNumber == Requests(kFsacWrite)) return Failure();
    auto& file = *FOpen;
    if (!file.Written) file.Content.clear();
    file.Written = true;
    file.Content.insert(file.Content.end(), params.begin() + 4, params.begin() + 4 + length);
    return Success();
}

// Commits the open file when it was written to or did not exist (a new file
// with nothing written only where the fault plan keeps empty files).
CommandAnswer FsacServer::Close(Params) {
    if (!FOpen) return Failure();
    auto file = std::move(*FOpen);
    FOpen.reset();
    const bool keepNew = !file.Existed && !FFaults.EmptyCloseLeavesNothing;
    if ((file.Written || keepNew) && !FStorage.Write(file.Name, file.Content)) return Failure();
    return Success();
}

CommandAnswer FsacServer::Delete(Params params) {
    const std::string name(params.begin(), params.end());
    // A file the phone will not delete: refused with the generic-failure result.
    if (FFaults.RefuseDeleteOf && AnsiCompareTextIgnoreCase(*FFaults.RefuseDeleteOf, name) == 0)
        return {kResultRejected, {kFsacFailure}};
    if (FOpen && AnsiCompareTextIgnoreCase(FOpen->Name, name) == 0) return Failure();
    if (!IsPlainPhonePath(name) || FStorage.IsFolder(name)) return Failure();
    return FStorage.Delete(name) ? Success() : Failure();
}

// 00 00, then the volume name as 16-bit codes; the reply is BE32 bytes free.
CommandAnswer FsacServer::FreeSpace(Params params) {
    if (params.size() < 2) return Failure();
    const std::string volume = CodesToAnsi(params, 2);
    const auto volumes = FStorage.Volumes();
    const auto known = std::find_if(volumes.begin(), volumes.end(), [&volume](const std::string& v) {
        return AnsiCompareTextIgnoreCase(v, volume) == 0;
    });
    if (known == volumes.end()) return Failure();
    const auto free = FStorage.FreeSpace(*known);
    if (!free) return Failure();
    std::vector<std::uint8_t> data;
    be::Append32(data, *free);
    return WithData(std::move(data));
}

CommandAnswer FsacServer::CreateFolder(Params params) {
    const auto name = NameAfterWord(params);
    if (!name || !IsPlainPhonePath(*name)) return Failure();
    return FStorage.CreateFolder(*name) ? Success() : Failure();
}

CommandAnswer FsacServer::RemoveFolder(Params params) {
    const auto name = NameAfterWord(params);
    if (!name || !IsPlainPhonePath(*name)) return Failure();
    // The open file's folder cannot go while the file is open.
    if (FOpen && StartsWithIgnoreCase(FOpen->Name, *name + "/")) return Failure();
    const bool removed =
        FFaults.RemoveFolderWithFiles ? FStorage.RemoveFolderWithFiles(*name) : FStorage.RemoveFolder(*name);
    return removed ? Success() : Failure();
}

}  // namespace korvane::emu
