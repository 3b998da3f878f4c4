#include "emulator/TraceReplay.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ByteOrder.h"
#include "platform/Trace.h"

namespace korvane::emu {

namespace {

bool IsTransfer(const std::string& name) {
    return name == "control" || name == "bulk" || name == "interface" || name == "reset";
}

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.emplace_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    if (hex == "-" || hex.empty()) return bytes;
    if (hex.size() % 2) return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string Describe(std::span<const std::uint8_t> shown, std::span<const std::uint8_t> hidden) {
    return TraceBytes(shown, hidden);
}

}  // namespace

std::string ParsedTrace::Header(std::string_view key) const {
    const std::string prefix = std::string(key) + ": ";
    for (const auto& comment : Comments)
        if (comment.rfind(prefix, 0) == 0) return comment.substr(prefix.size());
    return {};
}

std::optional<ParsedTrace> ParseTrace(std::string_view text, std::string& error) {
    ParsedTrace trace;
    std::size_t number = 0;
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line != kTraceFirstLine) {
                error = "line 1: not a Korvane trace (it must start with \"" + std::string(kTraceFirstLine) + "\")";
                return std::nullopt;
            }
            continue;
        }
        if (line.empty()) continue;
        if (line[0] == '#') {
            line.remove_prefix(1);
            if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
            trace.Comments.emplace_back(line);
            continue;
        }
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        const std::string& time = words[0];
        const std::size_t dot = time.find('.');
        if (words.size() < 2 || dot == std::string::npos || dot == 0 || time.size() != dot + 4 ||
            time.find_first_not_of("0123456789.") != std::string::npos) {
            error = "line " + std::to_string(number) + ": no time and event";
            return std::nullopt;
        }
        TraceEvent event;
        event.LineNumber = number;
        event.TimeMs = static_cast<std::uint32_t>(std::strtoul(time.c_str(), nullptr, 10) * 1000 +
                                                  std::strtoul(time.c_str() + dot + 1, nullptr, 10));
        event.Name = words[1];
        event.Fields.assign(words.begin() + 2, words.end());
        if (event.Name == "at" && !event.Fields.empty()) {
            // The line's text as written, its spaces kept.
            const std::size_t textAt = time.size() + 1 + 2 + 1 + event.Fields[0].size() + 1;
            event.Fields.resize(1);
            event.Fields.emplace_back(textAt <= line.size() ? line.substr(textAt) : std::string_view());
            if ((event.Fields[0] != "out" && event.Fields[0] != "in") || !ParseTracedLine(event.Fields[1])) {
                error = "line " + std::to_string(number) + ": a modem line needs out|in TEXT";
                return std::nullopt;
            }
        }
        const bool transfer = event.Name == "control" || event.Name == "bulk";
        if (transfer && (event.Fields.size() != 4 || (event.Fields[1] != "out" && event.Fields[1] != "in") ||
                         !ParseTracedBytes(event.Fields[2]))) {
            error = "line " + std::to_string(number) + ": a transfer needs SETUP|ENDPOINT out|in BYTES OUTCOME";
            return std::nullopt;
        }
        trace.Events.push_back(std::move(event));
    }
    if (first) {
        error = "the trace is empty";
        return std::nullopt;
    }
    return trace;
}

std::optional<TracedBytes> ParseTracedBytes(std::string_view field) {
    TracedBytes bytes;
    const std::size_t plus = field.find("+hidden:");
    const auto shown = ParseHex(field.substr(0, plus));
    if (!shown) return std::nullopt;
    bytes.Shown = *shown;
    if (plus == std::string_view::npos) return bytes;
    const std::string rest(field.substr(plus + 8));
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 7 || rest.size() != colon + 17) return std::nullopt;
    // Digits only: strtoull would take a sign or spaces, and "-24" would
    // become a length of nearly 2^64.
    const auto all = [](std::string_view text, const char* digits) {
        return text.find_first_not_of(digits) == std::string_view::npos;
    };
    if (!all(std::string_view(rest).substr(0, colon), "0123456789") ||
        !all(std::string_view(rest).substr(colon + 1), "0123456789abcdefABCDEF"))
        return std::nullopt;
    bytes.HiddenLength = std::strtoull(rest.c_str(), nullptr, 10);
    bytes.HiddenHash = std::strtoull(rest.c_str() + colon + 1, nullptr, 16);
    return bytes;
}

ReplayDeviceIo::ReplayDeviceIo(IDeviceIo& devices, ParsedTrace trace, std::function<void(std::uint32_t ms)> advanceTo)
    : FDevices(devices), FTrace(std::move(trace)), FAdvanceTo(std::move(advanceTo)) {}

std::size_t ReplayDeviceIo::Remaining() const {
    std::size_t left = 0;
    for (std::size_t i = FNext; i < FTrace.Events.size(); ++i) left += IsTransfer(FTrace.Events[i].Name) ? 1 : 0;
    return left;
}

const TraceEvent* ReplayDeviceIo::Take(std::string_view name, const std::string& asked) {
    if (!FMismatch.empty()) return nullptr;
    while (FNext < FTrace.Events.size() && !IsTransfer(FTrace.Events[FNext].Name)) ++FNext;
    if (FNext == FTrace.Events.size()) {
        FMismatch = "the host went on past the trace's end with " + asked;
        return nullptr;
    }
    const TraceEvent& event = FTrace.Events[FNext++];
    if (event.Name != name) {
        FMismatch = "line " + std::to_string(event.LineNumber) + ": the trace holds " + event.Name +
                    ", the host asked " + asked;
        return nullptr;
    }
    if (FAdvanceTo) FAdvanceTo(event.TimeMs);
    return &event;
}

bool ReplayDeviceIo::Differs(const TraceEvent& event, std::string_view what, const std::string& asked) {
    FMismatch = "line " + std::to_string(event.LineNumber) + ": the trace holds " + event.Name;
    for (const auto& field : event.Fields) FMismatch += " " + field;
    FMismatch += ", the host " + std::string(what) + " " + asked;
    return true;
}

IoControlResult ReplayDeviceIo::DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t> input,
                                                std::span<std::uint8_t> output, std::uint32_t) {
    if (input.size() < kUsbSetupSize) return {};
    const UsbSetupPacket packet = GetUsbSetup(input);
    const std::string setup = TraceHex(input.first(kUsbSetupSize));
    const bool toDevice = (packet.RequestType & 0x80) == 0;
    const TraceEvent* event = Take("control", "control " + setup);
    if (!event) return {};
    if (event->Fields[0] != setup || (event->Fields[1] == "out") != toDevice) {
        Differs(*event, "sent", "control " + setup + (toDevice ? " out" : " in"));
        return {};
    }
    const TracedBytes traced = *ParseTracedBytes(event->Fields[2]);
    if (toDevice) {
        const auto data =
            input.subspan(kUsbSetupSize, std::min<std::size_t>(input.size() - kUsbSetupSize, packet.Length));
        const std::size_t shown = std::min(traced.Shown.size(), data.size());
        const auto hidden = data.subspan(shown);
        const bool same = std::equal(traced.Shown.begin(), traced.Shown.end(), data.begin(), data.begin() + shown) &&
                          traced.Shown.size() == shown && hidden.size() == traced.HiddenLength &&
                          (traced.HiddenLength == 0 || TraceHash(hidden) == traced.HiddenHash);
        if (!same) {
            Differs(*event, "sent", Describe(data.first(shown), hidden));
            return {};
        }
        return TraceResult(event->Fields[3], data.size());
    }
    // The phone's answer, at the driver's offset; hidden bytes as zeros.
    const std::size_t length = traced.Shown.size() + traced.HiddenLength;
    if (output.size() >= 4) {
        std::fill(output.begin(), output.end(), std::uint8_t{0});
        const auto room = output.subspan(4);
        std::copy_n(traced.Shown.begin(), std::min(traced.Shown.size(), room.size()), room.begin());
        le::Put32(output, 0, static_cast<std::uint32_t>(length));
    }
    return TraceResult(event->Fields[3], length);
}

CommandInterface ReplayDeviceIo::QueryInterfaceSettings(Handle) {
    CommandInterface settings;
    const TraceEvent* event = Take("interface", "for the interface settings");
    if (!event) return settings;
    for (const auto& field : event->Fields) {
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = field.substr(0, equals);
        const unsigned long value = std::strtoul(field.c_str() + equals + 1, nullptr, key == "number" ? 10 : 16);
        if (key == "number") settings.Number = static_cast<std::uint8_t>(value);
        if (key == "out") settings.PipeOut = static_cast<std::uint8_t>(value);
        if (key == "in") settings.PipeIn = static_cast<std::uint8_t>(value);
    }
    return settings;
}

DeviceError ReplayDeviceIo::ResetDevice(Handle) {
    const TraceEvent* event = Take("reset", "a reset");
    if (!event || event->Fields.empty()) return DeviceError::Other;
    return event->Fields[0] == "ok"     ? DeviceError::None
           : event->Fields[0] == "gone" ? DeviceError::Gone
                                        : DeviceError::Other;
}

IoControlResult ReplayDeviceIo::WritePipe(Handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                                          std::uint32_t) {
    const std::string endpoint = TraceHex(std::span<const std::uint8_t>(&pipe, 1));
    const TraceEvent* event = Take("bulk", "bulk " + endpoint + " out");
    if (!event) return {};
    const TracedBytes traced = *ParseTracedBytes(event->Fields[2]);
    const std::size_t shown = std::min(traced.Shown.size(), data.size());
    const auto hidden = data.subspan(shown);
    const bool same = event->Fields[0] == endpoint && event->Fields[1] == "out" &&
                      std::equal(traced.Shown.begin(), traced.Shown.end(), data.begin(), data.begin() + shown) &&
                      traced.Shown.size() == shown && hidden.size() == traced.HiddenLength &&
                      (traced.HiddenLength == 0 || TraceHash(hidden) == traced.HiddenHash);
    if (!same) {
        Differs(*event, "sent", "bulk " + endpoint + " out " + Describe(data.first(shown), hidden));
        return {};
    }
    return TraceResult(event->Fields[3], data.size());
}

IoControlResult ReplayDeviceIo::ReadPipe(Handle, std::uint8_t pipe, std::span<std::uint8_t> data, std::uint32_t) {
    const std::string endpoint = TraceHex(std::span<const std::uint8_t>(&pipe, 1));
    const TraceEvent* event = Take("bulk", "bulk " + endpoint + " in");
    if (!event) return {};
    if (event->Fields[0] != endpoint || event->Fields[1] != "in") {
        Differs(*event, "read", "bulk " + endpoint + " in");
        return {};
    }
    const TracedBytes traced = *ParseTracedBytes(event->Fields[2]);
    const std::size_t length = std::min(traced.Shown.size() + traced.HiddenLength, data.size());
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    std::copy_n(traced.Shown.begin(), std::min(traced.Shown.size(), data.size()), data.begin());
    return TraceResult(event->Fields[3], length);
}

std::optional<TracedLine> ParseTracedLine(std::string_view text) {
    TracedLine line;
    const std::size_t plus = text.find("+hidden:");
    const std::string_view shown = text.substr(0, plus);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            line.Shown += shown[i];
            continue;
        }
        if (i + 4 > shown.size() || shown[i + 1] != 'x' || HexValue(shown[i + 2]) < 0 || HexValue(shown[i + 3]) < 0)
            return std::nullopt;
        line.Shown += static_cast<char>(HexValue(shown[i + 2]) * 16 + HexValue(shown[i + 3]));
        i += 3;
    }
    if (plus == std::string_view::npos) return line;
    const auto hidden = ParseTracedBytes(text.substr(plus));
    if (!hidden) return std::nullopt;
    line.HiddenLength = hidden->HiddenLength;
    line.HiddenHash = hidden->HiddenHash;
    return line;
}

ReplaySerialPort::ReplaySerialPort(ISerialPort& ports, ParsedTrace trace, std::function<void(std::uint32_t ms)> idle)
    : FPorts(ports), FIdle(std::move(idle)) {
    for (auto& event : trace.Events)
        if (event.Name == "at") FLines.push_back(std::move(event));
}

std::size_t ReplaySerialPort::Remaining() const {
    std::size_t left = 0;
    for (std::size_t i = FNext; i < FLines.size(); ++i) left += FLines[i].Fields[0] == "out" ? 1 : 0;
    return left;
}

Handle ReplaySerialPort::CreateFileA(const std::string& devicePath) {
    const Handle handle = FPorts.CreateFileA(devicePath);
    // What the phone sent before the host's first line.
    if (handle != kInvalidHandle) QueueReplies();
    return handle;
}

void ReplaySerialPort::QueueReplies() {
    while (FNext < FLines.size() && FLines[FNext].Fields[0] == "in") {
        const TracedLine line = *ParseTracedLine(FLines[FNext++].Fields[1]);
        FInput += line.Shown + std::string(line.HiddenLength, '0') + "\r\n";
    }
}

void ReplaySerialPort::Line(const std::string& written) {
    if (!FMismatch.empty()) return;
    QueueReplies();  // replies the host did not wait for stay readable
    if (FNext == FLines.size()) {
        FMismatch = "the host went on past the trace's end with the modem line " + TraceText(written);
        return;
    }
    const TraceEvent& event = FLines[FNext];
    const TracedLine traced = *ParseTracedLine(event.Fields[1]);
    const std::size_t shown = std::min(traced.Shown.size(), written.size());
    const auto hidden =
        std::span(reinterpret_cast<const std::uint8_t*>(written.data()) + shown, written.size() - shown);
    const bool same = written.compare(0, shown, traced.Shown) == 0 && traced.Shown.size() == shown &&
                      hidden.size() == traced.HiddenLength &&
                      (traced.HiddenLength == 0 || TraceHash(hidden) == traced.HiddenHash);
    if (!same) {
        FMismatch = "line " + std::to_string(event.LineNumber) + ": the trace holds at out " + event.Fields[1] +
                    ", the host wrote " + TraceText(written);
        return;
    }
    ++FNext;
    QueueReplies();
}

WriteResult ReplaySerialPort::WriteFile(Handle, std::span<const std::uint8_t> data) {
    for (std::uint8_t b : data) {
        if (b != '\r' && b != '\n') {
            FPartial += static_cast<char>(b);
            continue;
        }
        if (!FPartial.empty()) Line(FPartial);
        FPartial.clear();
    }
    return {FMismatch.empty(), FMismatch.empty() ? static_cast<std::uint32_t>(data.size()) : 0u};
}

ReadResult ReplaySerialPort::ReadFile(Handle, std::span<std::uint8_t> buffer) {
    if (!FMismatch.empty()) return {false, 0};
    if (FInput.empty()) {
        if (FIdle) FIdle(FTimeouts.ReadTotalTimeoutConstant ? FTimeouts.ReadTotalTimeoutConstant : 1);
        return {true, 0};
    }
    const std::size_t n = std::min(buffer.size(), FInput.size());
    std::copy_n(FInput.begin(), n, buffer.begin());
    FInput.erase(0, n);
    return {true, static_cast<std::uint32_t>(n)};
}

}  // namespace korvane::emu
