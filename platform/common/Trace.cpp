#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/ByteOrder.h"

namespace korvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What the transport sends and reads, as the trace needs to know it to hide
// a file's bytes: the vendor requests of the classic framing, the P2K
// command of FSAC, its read and write operations and the header sizes.
constexpr std::uint8_t kRequestCommandWrite = 0x02;
constexpr std::uint8_t kRequestReplyRead = 0x01;
constexpr std::uint16_t kCommandFsac = 0x004A;
constexpr std::uint16_t kFsacRead = 0x0001;
constexpr std::uint16_t kFsacWrite = 0x0002;
constexpr std::size_t kClassicHeader = 8;  // sequence, command, length, zero
constexpr std::size_t kP2K05Header = 12;   // packet id, command, six zeros, length
constexpr std::size_t kClassicReplyHeader = 14;
constexpr std::size_t kFsacWriteHeader = 8;  // 00 P 00 op, BE32 count

std::string Line(std::string_view a, std::string_view b) {
    std::string line(a);
    if (!b.empty()) line.append(" ").append(b);
    return line;
}

}  // namespace

std::string TraceHex(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return "-";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 0x0F];
    }
    return text;
}

std::uint64_t TraceHash(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string TraceBytes(std::span<const std::uint8_t> shown, std::span<const std::uint8_t> hidden) {
    if (hidden.empty()) return TraceHex(shown);
    std::string text = shown.empty() ? std::string() : TraceHex(shown);
    char tail[64];
    std::snprintf(tail, sizeof tail, "+hidden:%zu:%016llx", hidden.size(),
                  static_cast<unsigned long long>(TraceHash(hidden)));
    return text + tail;
}

std::string TraceText(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            escaped += c;
        } else {
            escaped += "\\x";
            escaped += kHexDigits[b >> 4];
            escaped += kHexDigits[b & 0x0F];
        }
    }
    return escaped;
}

void TraceHeader(ITrace& trace, std::string_view programAndVersion, std::string_view commandLine) {
    trace.Comment(std::string_view(kTraceFirstLine).substr(2));
    trace.Comment(Line("program:", programAndVersion));
    trace.Comment(Line("command:", TraceText(commandLine)));
    const std::time_t now = std::time(nullptr);
    char started[32] = "unknown";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", utc);
    trace.Comment(Line("started:", started));
    trace.Comment(trace.WithData() ? "contents: included" : "contents: hidden (file bytes as +hidden:LENGTH:FNV1A64)");
}

void TraceAtLine(ITrace& trace, TraceDirection direction, std::string_view line, std::size_t shown) {
    shown = std::min(shown, line.size());
    std::string text = TraceText(line.substr(0, shown));
    // The phone's own text cannot pass for the mark of hidden bytes.
    for (std::size_t at = text.find("+hidden:"); at != std::string::npos; at = text.find("+hidden:", at))
        text.replace(at, 1, "\\x2b");
    const auto rest = std::span(reinterpret_cast<const std::uint8_t*>(line.data()) + shown, line.size() - shown);
    if (!rest.empty()) text += TraceBytes({}, rest);
    trace.Event("at", Line(direction == TraceDirection::Out ? "out" : "in", text));
}

TraceWriter::TraceWriter(Sink sink, IClock& clock, bool withData)
    : FSink(std::move(sink)), FClock(clock), FStart(clock.GetTickCount()), FWithData(withData) {}

void TraceWriter::Event(std::string_view name, std::string_view fields) {
    const std::uint32_t elapsed = FClock.GetTickCount() - FStart;
    char time[32];
    std::snprintf(time, sizeof time, "%u.%03u", elapsed / 1000, elapsed % 1000);
    Write(Line(Line(time, name), fields));
}

void TraceWriter::Comment(std::string_view text) {
    Write(Line("#", text));
}

TraceWriter::Sink OpenTraceFile(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write the trace " + path + ": " + std::strerror(errno);
        return {};
    }
    std::shared_ptr<std::FILE> held(file, [](std::FILE* f) { std::fclose(f); });
    return [held](std::string_view line) {
        const bool written =
            std::fwrite(line.data(), 1, line.size(), held.get()) == line.size() && std::fputc('\n', held.get()) != EOF;
        return std::fflush(held.get()) == 0 && written;
    };
}

std::string TraceOutcome(const IoControlResult& result) {
    if (result.Wait == WaitOutcome::TimedOut) return "timeout";
    if (result.Wait == WaitOutcome::Failed) return result.Error == DeviceError::Gone ? "gone" : "failed";
    return result.IoctlReturnedNonZero ? "ok" : "zero";
}

IoControlResult TraceResult(std::string_view outcome, std::size_t transferred) {
    IoControlResult result;
    result.Transferred = transferred;
    if (outcome == "ok" || outcome == "zero") {
        result.Wait = WaitOutcome::Signalled;
        result.IoctlReturnedNonZero = outcome == "ok";
    } else if (outcome == "timeout") {
        result.Wait = WaitOutcome::TimedOut;
    } else {
        result.Wait = WaitOutcome::Failed;
        result.Error = outcome == "gone" ? DeviceError::Gone : DeviceError::Other;
    }
    return result;
}

std::size_t TracingDeviceIo::ShownOfRequest(std::span<const std::uint8_t> data, std::size_t headerSize) {
    FReplyIsFileData = false;
    if (data.size() < headerSize + 4 || be::Get16(data, 2) != kCommandFsac) return data.size();
    const std::uint16_t op = be::Get16(data, headerSize + 2);
    if (FTrace.WithData()) return data.size();
    FReplyIsFileData = op == kFsacRead;
    if (op == kFsacWrite) return std::min(data.size(), headerSize + kFsacWriteHeader);
    return data.size();
}

Handle TracingDeviceIo::CreateFileA(const std::string& devicePath) {
    const Handle handle = FInner.CreateFileA(devicePath);
    FTrace.Event("open", Line(TraceText(devicePath), handle == kInvalidHandle ? "failed" : "ok"));
    return handle;
}

bool TracingDeviceIo::CloseHandle(Handle handle) {
    FTrace.Event("close", "");
    return FInner.CloseHandle(handle);
}

IoControlResult TracingDeviceIo::DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                                 std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    const IoControlResult result = FInner.DeviceIoControl(handle, code, input, output, timeoutMs);
    if (input.size() < kUsbSetupSize) {
        FTrace.Event("control", Line(TraceHex(input), "out - " + TraceOutcome(result)));
        return result;
    }
    const auto setup = input.first(kUsbSetupSize);
    const UsbSetupPacket packet = GetUsbSetup(input);
    const std::string setupHex = TraceHex(setup);
    if ((packet.RequestType & 0x80) == 0) {
        const auto data =
            input.subspan(kUsbSetupSize, std::min<std::size_t>(input.size() - kUsbSetupSize, packet.Length));
        const std::size_t shown =
            packet.Request == kRequestCommandWrite ? ShownOfRequest(data, kClassicHeader) : data.size();
        FTrace.Event("control", Line(setupHex, Line("out", Line(TraceBytes(data.first(shown), data.subspan(shown)),
                                                                TraceOutcome(result)))));
        return result;
    }
    // The driver's output: 4 bytes of its own, then what the phone sent.
    std::span<const std::uint8_t> data;
    if (result.Wait == WaitOutcome::Signalled && output.size() > 4) {
        const std::size_t got = result.Transferred ? result.Transferred : packet.Length;
        data = std::span<const std::uint8_t>(output).subspan(4, std::min(got, output.size() - 4));
    }
    std::size_t shown = data.size();
    if (packet.Request == kRequestReplyRead) {
        if (FReplyIsFileData) shown = std::min(shown, kClassicReplyHeader);
        FReplyIsFileData = false;
    }
    FTrace.Event(
        "control",
        Line(setupHex, Line("in", Line(TraceBytes(data.first(shown), data.subspan(shown)), TraceOutcome(result)))));
    return result;
}

CommandInterface TracingDeviceIo::QueryInterfaceSettings(Handle handle) {
    const CommandInterface settings = FInner.QueryInterfaceSettings(handle);
    char fields[64];
    std::snprintf(fields, sizeof fields, "number=%u out=%02x in=%02x", settings.Number, settings.PipeOut,
                  settings.PipeIn);
    FTrace.Event("interface", fields);
    return settings;
}

DeviceError TracingDeviceIo::ResetDevice(Handle handle) {
    const DeviceError error = FInner.ResetDevice(handle);
    FTrace.Event("reset", error == DeviceError::None ? "ok" : error == DeviceError::Gone ? "gone" : "failed");
    return error;
}

IoControlResult TracingDeviceIo::WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                                           std::uint32_t timeoutMs) {
    const IoControlResult result = FInner.WritePipe(handle, pipe, data, timeoutMs);
    const std::size_t shown = ShownOfRequest(data, kP2K05Header);
    char endpoint[8];
    std::snprintf(endpoint, sizeof endpoint, "%02x", pipe);
    FTrace.Event(
        "bulk",
        Line(endpoint, Line("out", Line(TraceBytes(data.first(shown), data.subspan(shown)), TraceOutcome(result)))));
    return result;
}

IoControlResult TracingDeviceIo::ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                                          std::uint32_t timeoutMs) {
    const IoControlResult result = FInner.ReadPipe(handle, pipe, data, timeoutMs);
    const auto got = std::span<const std::uint8_t>(data).first(
        result.Wait == WaitOutcome::Signalled ? std::min(result.Transferred, data.size()) : 0);
    const std::size_t shown = FReplyIsFileData ? std::min(got.size(), kP2K05Header) : got.size();
    FReplyIsFileData = false;
    char endpoint[8];
    std::snprintf(endpoint, sizeof endpoint, "%02x", pipe);
    FTrace.Event(
        "bulk",
        Line(endpoint, Line("in", Line(TraceBytes(got.first(shown), got.subspan(shown)), TraceOutcome(result)))));
    return result;
}

Handle TracingSerialPort::CreateFileA(const std::string& devicePath) {
    const Handle handle = FInner.CreateFileA(devicePath);
    FTrace.Event("open", Line(TraceText(devicePath), handle == kInvalidHandle ? "failed" : "ok"));
    return handle;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// How much of an entry is its slot number: the entries of a read
// ("+CPBR: 7,\"number\",...", "+MDBR: 0,\"title\",...") have one before their
// first text, the sizes a test command answers ("+CPBR: (1-500),32,24",
// "+MDBR: 500,6,64,8,2") have none.
std::size_t AfterSlot(std::string_view line, std::size_t from) {
    std::size_t at = from;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == digits || at + 1 >= line.size() || line[at] != ',' || line[at + 1] != '"') return std::string_view::npos;
    return at + 1;
}

// The IMEI's type code (its first eight digits) names the model; the serial
// number after it names the phone.
std::size_t ImeiTypeCode(std::string_view line) {
    const std::size_t first = line.find_first_of("0123456789");
    if (first == std::string_view::npos || line.size() < first + 8) return std::string_view::npos;
    return first + 8;
}

}  // namespace

std::size_t TracingSerialPort::Shown(TraceDirection direction, std::string_view line, bool& nextIsBody) {
    if (FTrace.WithData()) return std::string_view::npos;
    if (nextIsBody) {  // the PDU after a message's header line
        nextIsBody = false;
        return 0;
    }
    if (direction == TraceDirection::In) {
        if (StartsWith(line, "+CMGL:") || StartsWith(line, "+CMGR:")) {
            nextIsBody = true;
            return std::string_view::npos;
        }
        // Phonebook and datebook entries: the slot stays, the names, numbers
        // and titles go.
        if (StartsWith(line, "+CGSN:")) return ImeiTypeCode(line);
        for (std::string_view reply : {"+CPBR:", "+MPBR:", "+CPBF:", "+MPBF:", "+MDBR:"})
            if (StartsWith(line, reply)) return AfterSlot(line, reply.size());
        return std::string_view::npos;
    }
    // An entry written: AT+CPBW=7,"number",129,"name" shows its slot only; a
    // search by name hides the name.
    for (std::string_view command : {"AT+CPBW=", "AT+MPBW=", "AT+MDBW="})
        if (StartsWith(line, command)) {
            const std::size_t comma = line.find(',');
            return comma == std::string_view::npos ? comma : comma + 1;
        }
    for (std::string_view command : {"AT+CPBF=", "AT+MPBF="})
        if (StartsWith(line, command) && line.substr(command.size()) != "?") return command.size();
    return std::string_view::npos;
}

void TracingSerialPort::Lines(Handle handle, TraceDirection direction, std::span<const std::uint8_t> data) {
    Pending& pending = direction == TraceDirection::Out ? FOut[handle] : FIn[handle];
    for (std::uint8_t b : data) {
        if (b != '\r' && b != '\n') {
            pending.Text += static_cast<char>(b);
            continue;
        }
        if (pending.Text.empty()) continue;  // the CR LF around every reply line
        TraceAtLine(FTrace, direction, pending.Text, Shown(direction, pending.Text, pending.NextIsBody));
        pending.Text.clear();
    }
}

void TracingSerialPort::FlushPending(Handle handle) {
    // What came without a line end (the "> " prompt, a line cut by a time-out)
    // is traced before what follows it.
    for (auto* side : {&FIn, &FOut}) {
        const auto found = side->find(handle);
        if (found == side->end() || found->second.Text.empty()) continue;
        const TraceDirection direction = side == &FIn ? TraceDirection::In : TraceDirection::Out;
        TraceAtLine(FTrace, direction, found->second.Text,
                    Shown(direction, found->second.Text, found->second.NextIsBody));
        found->second.Text.clear();
    }
}

bool TracingSerialPort::CloseHandle(Handle handle) {
    FlushPending(handle);
    FIn.erase(handle);
    FOut.erase(handle);
    return FInner.CloseHandle(handle);
}

WriteResult TracingSerialPort::WriteFile(Handle handle, std::span<const std::uint8_t> data) {
    FlushPending(handle);
    const WriteResult result = FInner.WriteFile(handle, data);
    // One event a line: the line ends (CR, LF) are where the lines part; a
    // command is one write, so the line is whole once the write ends.
    Lines(handle, TraceDirection::Out, data);
    FlushPending(handle);
    if (!result.Ok) FTrace.Event("at-write", "failed");
    return result;
}

ReadResult TracingSerialPort::ReadFile(Handle handle, std::span<std::uint8_t> buffer) {
    const ReadResult result = FInner.ReadFile(handle, buffer);
    if (result.Ok)
        Lines(handle, TraceDirection::In,
              std::span<const std::uint8_t>(buffer).first(std::min<std::size_t>(result.Read, buffer.size())));
    return result;
}

}  // namespace korvane
