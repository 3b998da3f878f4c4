// The device side of the P2K test-command interface, FSAC and the AT modem.
#include "emulator/EmulatedPhone.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"

namespace korvane::emu {

namespace {

constexpr std::uint8_t kTypeVendorOut = 0x41;
constexpr std::uint8_t kTypeVendorIn = 0xC1;
constexpr std::uint8_t kRequestPoll = 0x00;
constexpr std::uint8_t kRequestReadReply = 0x01;
constexpr std::uint8_t kRequestWriteCommand = 0x02;
constexpr std::uint16_t kInterfaceNumber = 8;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kFsacFailure = 0x01;
constexpr std::uint16_t kPatternBar = 0xFFFE;
// More replies than this are never waiting on a phone the host reads after every command.
constexpr std::size_t kMaxQueued = 255;

struct Reply {
    std::vector<std::uint8_t> Record;  // the reply header and its data
    bool StatusZero = false;           // a failure injected into the transfer's status byte
    bool UnplugAfterRead = false;
};

// A UCS-2 code of the phone as a Windows-1251 byte: the inverse of the
// host's codec, with real Unicode forms understood as well.
char CodeToAnsi(std::uint16_t code) {
    if (code == kPatternBar) return '|';
    if (code < 0x100) return static_cast<char>(code);
    if (code >= 0x0410 && code <= 0x044F) return static_cast<char>(code - 0x350);
    if (code == 0x0451) return static_cast<char>(0xB8);
    std::string utf8;
    if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code >> 6));
    } else {
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
    const std::string ansi = Utf8ToCp1251(utf8);
    return ansi.size() == 1 ? ansi[0] : '?';
}

std::uint16_t AnsiToCode(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0xC0) return static_cast<std::uint16_t>(b + 0x350);
    if (b == 0xB8) return 0x0451;
    if (b == 0xA8) return 0x0401;
    return b;
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           AnsiCompareTextIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix) == 0;
}

std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

// What one FSAC request answers.
struct FsacAnswer {
    std::uint8_t Result = kResultNoData;
    std::vector<std::uint8_t> Data;
};

FsacAnswer Failure() {
    return {kResultData, {kFsacFailure}};
}
FsacAnswer Success() {
    return {kResultNoData, {}};
}
FsacAnswer WithData(std::vector<std::uint8_t> data) {
    return {data.empty() ? kResultNoData : kResultData, std::move(data)};
}

// The answer to a setting read: the model name as 16-bit characters.
FsacAnswer ReadSetting(std::span<const std::uint8_t> request) {
    if (request.size() < 8) return {kResultRejected, {}};
    const std::uint16_t id = be::Get16(request, 0);
    const std::uint16_t record = be::Get16(request, 2);
    if (id != kSettingModelName || record != 1) return {kResultRejected, {}};
    std::vector<std::uint8_t> data;
    for (const char c : std::string(kEmulatedModelName)) be::Append16(data, AnsiToCode(c));
    return WithData(std::move(data));
}

}  // namespace

struct EmulatedPhone::Impl {
    class Fsac;

    std::unique_ptr<IPhoneStorage> Storage;
    PhoneMode Mode = PhoneMode::Unplugged;
    FaultPlan Faults;
    mutable std::recursive_mutex Lock;

    std::uint32_t SwitchDelayMs = 0;
    std::optional<std::uint32_t> SwitchRemainingMs;  // set while the phone is away for the switch

    std::string ModemPending;
    std::vector<std::string> ModemLines;

    int Commands = 0;
    std::map<std::uint16_t, int> FsacCounts;
    std::deque<Reply> Queue;

    std::vector<IPhoneStorage::File> SearchResults;
    std::size_t SearchCursor = 0;

    struct OpenFile {
        std::string Name;
        bool Existed = false;
        bool Written = false;
        std::vector<std::uint8_t> Content;  // existing content until the first write
        std::size_t ReadPosition = 0;
    };
    std::optional<OpenFile> Open;

    void ResetP2KState() {
        Commands = 0;
        FsacCounts.clear();
        Queue.clear();
        SearchResults.clear();
        SearchCursor = 0;
        Open.reset();
    }
};

EmulatedPhone::EmulatedPhone(std::unique_ptr<IPhoneStorage> storage, PhoneMode initial) : d(std::make_unique<Impl>()) {
    d->Storage = storage ? std::move(storage) : MakeMemoryStorage();
    d->Mode = initial;
}

EmulatedPhone::~EmulatedPhone() = default;

PhoneMode EmulatedPhone::Mode() const {
    std::lock_guard lock(d->Lock);
    return d->Mode;
}

void EmulatedPhone::Plug(PhoneMode mode) {
    std::lock_guard lock(d->Lock);
    if (mode == PhoneMode::Unplugged) return Unplug();
    if (d->Mode == mode) return;
    // A phone that changes mode leaves the bus first, as a real one does.
    if (d->Mode != PhoneMode::Unplugged) Unplug();
    d->SwitchRemainingMs.reset();
    d->Mode = mode;
    d->ModemPending.clear();
    if (mode == PhoneMode::P2K) d->ResetP2KState();
    if (OnModeChanged) OnModeChanged(mode);
}

void EmulatedPhone::Unplug() {
    std::lock_guard lock(d->Lock);
    // Pulling the cable also ends a mode switch that is under way.
    d->SwitchRemainingMs.reset();
    if (d->Mode == PhoneMode::Unplugged) return;
    d->Mode = PhoneMode::Unplugged;
    // A file that was never closed is lost with the connection.
    d->Open.reset();
    d->Queue.clear();
    if (OnModeChanged) OnModeChanged(PhoneMode::Unplugged);
}

void EmulatedPhone::SetSwitchDelayMs(std::uint32_t ms) {
    std::lock_guard lock(d->Lock);
    d->SwitchDelayMs = ms;
}

void EmulatedPhone::Advance(std::uint32_t ms) {
    std::lock_guard lock(d->Lock);
    if (!d->SwitchRemainingMs) return;
    if (ms < *d->SwitchRemainingMs) {
        *d->SwitchRemainingMs -= ms;
        return;
    }
    d->SwitchRemainingMs.reset();
    Plug(PhoneMode::P2K);
}

bool EmulatedPhone::ModemWrite(std::span<const std::uint8_t> data) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::Modem) return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\r' && c != '\n') {
            d->ModemPending += c;
            continue;
        }
        // CR LF ends one line, not two.
        if (c == '\n' && i > 0 && data[i - 1] == '\r') continue;
        const std::string line = TrimLine(std::exchange(d->ModemPending, {}));
        if (line.empty()) continue;
        d->ModemLines.push_back(line);
        if (AnsiCompareTextIgnoreCase(line, "AT+Mode=8") == 0) {
            // The modem leaves the bus at once; whatever followed the line is lost with it.
            Unplug();
            if (d->SwitchDelayMs == 0)
                Plug(PhoneMode::P2K);
            else
                d->SwitchRemainingMs = d->SwitchDelayMs;
            return true;
        }
    }
    return true;
}

const std::vector<std::string>& EmulatedPhone::ModemLines() const {
    return d->ModemLines;
}

IPhoneStorage& EmulatedPhone::Storage() {
    return *d->Storage;
}

FaultPlan& EmulatedPhone::Faults() {
    return d->Faults;
}

int EmulatedPhone::CommandsReceived() const {
    std::lock_guard lock(d->Lock);
    return d->Commands;
}

int EmulatedPhone::FsacRequests(std::uint16_t opcode) const {
    std::lock_guard lock(d->Lock);
    auto it = d->FsacCounts.find(opcode);
    return it == d->FsacCounts.end() ? 0 : it->second;
}

std::size_t EmulatedPhone::RepliesQueued() const {
    std::lock_guard lock(d->Lock);
    return d->Queue.size();
}

// ---------------------------------------------------------------------------
// FSAC

class EmulatedPhone::Impl::Fsac {
public:
    Fsac(EmulatedPhone::Impl& phone, std::span<const std::uint8_t> params) : d(phone), FParams(params) {}

    FsacAnswer Volumes() {
        std::vector<std::uint8_t> data;
        for (const auto& volume : d.Storage->Volumes()) {
            if (!data.empty()) be::Append16(data, kPatternBar);
            for (const char c : volume) be::Append16(data, AnsiToCode(c));
        }
        return WithData(std::move(data));
    }

    FsacAnswer Search() {
        std::string pattern;
        for (std::size_t i = 0; i + 1 < FParams.size(); i += 2) {
            const std::uint16_t code = be::Get16(FParams, i);
            if (code == 0) break;
            pattern += CodeToAnsi(code);
        }
        std::string prefix, wildcard;
        if (const auto bar = pattern.find('|'); bar != std::string::npos) {
            prefix = pattern.substr(0, bar);
            wildcard = pattern.substr(bar + 1);
        } else {
            const auto slash = pattern.rfind('/');
            prefix = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
            wildcard = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
        }
        if (wildcard.empty()) wildcard.assign(1, '*');
        d.SearchResults = prefix.empty() ? std::vector<IPhoneStorage::File>{} : d.Storage->Search(prefix, wildcard);
        d.SearchCursor = 0;
        std::vector<std::uint8_t> data;
        be::Append16(data, static_cast<std::uint16_t>(std::min<std::size_t>(d.SearchResults.size(), 0xFFFF)));
        return WithData(std::move(data));
    }

    FsacAnswer Results() {
        const std::size_t asked = FParams.empty() ? 3 : std::min<std::size_t>(FParams[0], 3);
        const std::size_t count = std::min(asked, d.SearchResults.size() - d.SearchCursor);
        std::vector<std::uint8_t> data{0, static_cast<std::uint8_t>(count), 0, 0};
        if (d.Faults.BatchCountOverride) data[1] = *d.Faults.BatchCountOverride;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& file = d.SearchResults[d.SearchCursor++];
            std::vector<std::uint8_t> entry(kEntryNameSize, 0);
            std::copy_n(file.Name.begin(), std::min(file.Name.size(), kEntryNameSize), entry.begin());
            entry.insert(entry.end(), {file.FlagA, file.FlagB, file.TypeC, file.TypeD});
            be::Append32(entry, file.Size);
            data.insert(data.end(), entry.begin(), entry.end());
        }
        return WithData(std::move(data));
    }

    FsacAnswer Open() {
        if (FParams.size() < 4) return Failure();
        const std::string name(FParams.begin() + 4, FParams.end());
        if (!IsPlainPhonePath(name) || d.Storage->IsFolder(name)) return Failure();
        const auto volumes = d.Storage->Volumes();
        const std::string volume = name.substr(0, name.find('/', 1));
        if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) return Failure();
        // The phone holds one open file; opening another drops the unfinished one.
        EmulatedPhone::Impl::OpenFile file;
        file.Name = name;
        if (auto existing = d.Storage->Read(name)) {
            file.Existed = true;
            file.Content = std::move(*existing);
        }
        d.Open = std::move(file);
        return Success();
    }

    FsacAnswer Read(int readNumber) {
        if (!d.Open || d.Open->Written || FParams.size() < 4) return Failure();
        const std::uint32_t asked = be::Get32(FParams, 0);
        if (asked < 1 || asked > kMaxReadChunk) return Failure();
        if (d.Faults.RefuseReadNumber && *d.Faults.RefuseReadNumber == readNumber) return Failure();
        auto& file = *d.Open;
        const std::size_t position = std::min(file.ReadPosition, file.Content.size());
        const std::size_t count = std::min<std::size_t>(asked, file.Content.size() - position);
        const auto from = file.Content.begin() + static_cast<std::ptrdiff_t>(position);
        std::vector<std::uint8_t> data(from, from + static_cast<std::ptrdiff_t>(count));
        file.ReadPosition = position + count;
        return WithData(std::move(data));
    }

    FsacAnswer Seek() {
        if (!d.Open || d.Open->Written || FParams.size() < 5) return Failure();
        const auto offset = static_cast<std::int32_t>(be::Get32(FParams, 0));
        const std::uint8_t whence = FParams[4];
        auto& file = *d.Open;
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

    FsacAnswer Write(int writeNumber) {
        if (!d.Open || FParams.size() < 4) return Failure();
        const std::uint32_t length = be::Get32(FParams, 0);
        if (length > FParams.size() - 4) return Failure();
        if (d.Faults.RefuseWriteNumber && *d.Faults.RefuseWriteNumber == writeNumber) return Failure();
        auto& file = *d.Open;
        if (!file.Written) file.Content.clear();
        file.Written = true;
        file.Content.insert(file.Content.end(), FParams.begin() + 4, FParams.begin() + 4 + length);
        return Success();
    }

    FsacAnswer Close() {
        if (!d.Open) return Failure();
        auto file = std::move(*d.Open);
        d.Open.reset();
        if ((file.Written || !file.Existed) && !d.Storage->Write(file.Name, file.Content)) return Failure();
        return Success();
    }

    FsacAnswer Delete() {
        const std::string name(FParams.begin(), FParams.end());
        if (d.Open && AnsiCompareTextIgnoreCase(d.Open->Name, name) == 0) return Failure();
        if (!IsPlainPhonePath(name) || d.Storage->IsFolder(name)) return Failure();
        return d.Storage->Delete(name) ? Success() : Failure();
    }

    FsacAnswer FreeSpace() {
        if (FParams.size() < 2) return Failure();
        std::string volume;
        for (std::size_t i = 2; i + 1 < FParams.size(); i += 2) {
            const std::uint16_t code = be::Get16(FParams, i);
            if (code == 0) break;
            volume += CodeToAnsi(code);
        }
        const auto volumes = d.Storage->Volumes();
        const auto known = std::find_if(volumes.begin(), volumes.end(), [&volume](const std::string& v) {
            return AnsiCompareTextIgnoreCase(v, volume) == 0;
        });
        if (known == volumes.end()) return Failure();
        const auto free = d.Storage->FreeSpace(*known);
        if (!free) return Failure();
        std::vector<std::uint8_t> data;
        be::Append32(data, *free);
        return WithData(std::move(data));
    }

    FsacAnswer Folder(bool create) {
        if (FParams.size() < 4) return Failure();
        const std::string name(FParams.begin() + 4, FParams.end());
        if (!IsPlainPhonePath(name)) return Failure();
        // The open file's folder cannot go while the file is open.
        if (!create && d.Open && StartsWithIgnoreCase(d.Open->Name, name + "/")) return Failure();
        const bool done = create ? d.Storage->CreateFolder(name) : d.Storage->RemoveFolder(name);
        return done ? Success() : Failure();
    }

private:
    EmulatedPhone::Impl& d;
    std::span<const std::uint8_t> FParams;
};

// ---------------------------------------------------------------------------
// Control transfers

namespace {

std::vector<std::uint8_t> MakeRecord(std::uint16_t sequence, std::uint8_t result, const std::vector<std::uint8_t>& data,
                                     const FaultPlan& faults) {
    std::vector<std::uint8_t> record;
    be::Append16(record, static_cast<std::uint16_t>(sequence | 0x8000));
    record.push_back(result);
    record.push_back(0);
    be::Append16(record,
                 faults.ReplyLengthOverride ? *faults.ReplyLengthOverride : static_cast<std::uint16_t>(data.size()));
    be::Append16(record, 0);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

int CopyOut(const std::vector<std::uint8_t>& answer, std::uint16_t wLength, std::span<std::uint8_t> in) {
    const std::size_t n = std::min({answer.size(), std::size_t{wLength}, in.size()});
    std::copy_n(answer.begin(), n, in.begin());
    return static_cast<int>(n);
}

}  // namespace

int EmulatedPhone::ControlTransfer(const SetupPacket& setup, std::span<const std::uint8_t> out,
                                   std::span<std::uint8_t> in) {
    std::lock_guard lock(d->Lock);
    if (d->Mode != PhoneMode::P2K) return kTransferGone;
    if (setup.wIndex != kInterfaceNumber) return kTransferStall;

    if (setup.bmRequestType == kTypeVendorOut && setup.bRequest == kRequestWriteCommand) {
        const auto sent = out.first(std::min<std::size_t>(out.size(), setup.wLength));
        if (sent.size() < kHeaderSize) return kTransferStall;
        const std::uint16_t sequence = be::Get16(sent, 0);
        const std::uint16_t command = be::Get16(sent, 2);
        const std::uint16_t length = be::Get16(sent, 4);
        if (length > sent.size() - kHeaderSize) return kTransferStall;
        const auto request = sent.subspan(kHeaderSize, length);

        const int number = ++d->Commands;
        const auto& faults = d->Faults;
        const bool stalled = faults.StallCommandNumber && *faults.StallCommandNumber == number;
        const bool failed = faults.FailCommandNumber && *faults.FailCommandNumber == number;
        const bool unplug = faults.UnplugAfterCommand && *faults.UnplugAfterCommand == number;

        FsacAnswer answer{kResultRejected, {}};
        if (command == kCommandFsac && request.size() >= 4 && request[0] == 0) {
            const std::uint16_t opcode = be::Get16(request, 2);
            const int perOpcode = ++d->FsacCounts[opcode];
            // A failed or stalled command never reaches the file system.
            if (!stalled && !failed) {
                Impl::Fsac fsac(*d, request.subspan(4));
                switch (opcode) {
                    case kFsacVolumes:
                        answer = fsac.Volumes();
                        break;
                    case kFsacSearch:
                        answer = fsac.Search();
                        break;
                    case kFsacResults:
                        answer = fsac.Results();
                        break;
                    case kFsacOpen:
                        answer = fsac.Open();
                        break;
                    case kFsacRead:
                        answer = fsac.Read(perOpcode);
                        break;
                    case kFsacSeek:
                        answer = fsac.Seek();
                        break;
                    case kFsacFreeSpace:
                        answer = fsac.FreeSpace();
                        break;
                    case kFsacCreateFolder:
                        answer = fsac.Folder(true);
                        break;
                    case kFsacRemoveFolder:
                        answer = fsac.Folder(false);
                        break;
                    case kFsacWrite:
                        answer = fsac.Write(perOpcode);
                        break;
                    case kFsacClose:
                        answer = fsac.Close();
                        break;
                    case kFsacDelete:
                        answer = fsac.Delete();
                        break;
                    default:
                        break;
                }
            }
        }
        if (command == kCommandReadSetting && !stalled && !failed) answer = ReadSetting(request);
        if (failed) answer = {kResultRejected, {}};
        if (stalled) {
            if (unplug) Unplug();
            return static_cast<int>(sent.size());
        }
        if (d->Queue.size() < kMaxQueued)
            d->Queue.push_back({MakeRecord(sequence, answer.Result, answer.Data, faults), failed, unplug});
        return static_cast<int>(sent.size());
    }

    if (setup.bmRequestType == kTypeVendorIn && setup.bRequest == kRequestPoll) {
        std::vector<std::uint8_t> answer{0, 0};
        if (!d->Queue.empty()) {
            answer = {1, static_cast<std::uint8_t>(d->Queue.size())};
            for (const auto& reply : d->Queue) be::Append16(answer, static_cast<std::uint16_t>(reply.Record.size()));
            if (d->Faults.PendingSizeOverride) {
                be::Put16(answer, 2, *d->Faults.PendingSizeOverride);
            }
        }
        return CopyOut(answer, setup.wLength, in);
    }

    if (setup.bmRequestType == kTypeVendorIn && setup.bRequest == kRequestReadReply) {
        if (d->Queue.empty() || setup.wValue == 0) return kTransferStall;
        // Whole replies as far as wLength allows, and the first one in any case.
        std::vector<Reply> taken;
        std::size_t size = 4;
        while (!d->Queue.empty() && taken.size() < setup.wValue) {
            const std::size_t next = 2 + d->Queue.front().Record.size();
            if (!taken.empty() && size + next > setup.wLength) break;
            size += next;
            taken.push_back(std::move(d->Queue.front()));
            d->Queue.pop_front();
        }
        std::size_t queuedBytes = 0;
        for (const auto& reply : d->Queue) queuedBytes += reply.Record.size();
        std::vector<std::uint8_t> answer{
            taken.front().StatusZero ? std::uint8_t{0} : static_cast<std::uint8_t>(taken.size()),
            static_cast<std::uint8_t>(d->Queue.size())};
        be::Append16(answer, static_cast<std::uint16_t>(std::min<std::size_t>(queuedBytes, 0xFFFF)));
        bool unplug = false;
        for (const auto& reply : taken) {
            be::Append16(answer, static_cast<std::uint16_t>(reply.Record.size()));
            answer.insert(answer.end(), reply.Record.begin(), reply.Record.end());
            unplug = unplug || reply.UnplugAfterRead;
        }
        const int transferred = CopyOut(answer, setup.wLength, in);
        if (unplug) Unplug();
        return transferred;
    }

    return kTransferStall;
}

}  // namespace korvane::emu
