#pragma once
// A trace played back as the phone's side of it: the host's transfers must be
// the ones the trace holds, in its order, and each is answered with what the
// phone answered then. A trace of a real phone becomes a regression test so:
// the same command, over the replay, must ask the same and finish.
//
// What is matched: a control transfer by its setup packet and the bytes sent,
// a bulk transfer by its endpoint and the bytes sent; bytes the trace hides
// by their length and hash. Opens and closes go to the devices given (an
// emulated bus that presents the phone); notes are not played. A file's
// bytes the trace hides come back as zeros of their length.
//
// The modem's side plays apart from the USB side (ReplaySerialPort): each
// line the host writes must be the trace's next `at out` line, and the
// `at in` lines after it are what the host reads then.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/SerialPort.h"

namespace korvane::emu {

struct TraceEvent {
    std::size_t LineNumber = 0;
    std::uint32_t TimeMs = 0;
    std::string Name;
    std::vector<std::string> Fields;
};

struct ParsedTrace {
    std::vector<TraceEvent> Events;
    std::vector<std::string> Comments;  // without the leading "# "
    // The value of a header comment "# key: value"; empty when there is none.
    std::string Header(std::string_view key) const;
};

// Nothing, with the line and the reason in error, when the text is no trace.
std::optional<ParsedTrace> ParseTrace(std::string_view text, std::string& error);

// Bytes in the trace's form: the hex shown and, when hidden, the length and
// hash of the rest.
struct TracedBytes {
    std::vector<std::uint8_t> Shown;
    std::size_t HiddenLength = 0;
    std::uint64_t HiddenHash = 0;
};
std::optional<TracedBytes> ParseTracedBytes(std::string_view field);

class ReplayDeviceIo : public IDeviceIo {
public:
    // advanceTo (may be empty) puts the host's clock at an event's time
    // before it is answered, so waits and deadlines fall as they fell.
    ReplayDeviceIo(IDeviceIo& devices, ParsedTrace trace, std::function<void(std::uint32_t ms)> advanceTo = {});

    Handle CreateFileA(const std::string& devicePath) override { return FDevices.CreateFileA(devicePath); }
    DeviceError LastOpenError() const override { return FDevices.LastOpenError(); }
    bool CloseHandle(Handle handle) override { return FDevices.CloseHandle(handle); }
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    CommandInterface QueryInterfaceSettings(Handle handle) override;
    DeviceError ResetDevice(Handle handle) override;
    IoControlResult WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                              std::uint32_t timeoutMs) override;
    IoControlResult ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                             std::uint32_t timeoutMs) override;

    // The first place where the host did otherwise than the trace; empty while none.
    const std::string& Mismatch() const { return FMismatch; }
    // How many of the trace's transfers are still to come.
    std::size_t Remaining() const;

private:
    const TraceEvent* Take(std::string_view name, const std::string& asked);
    bool Differs(const TraceEvent& event, std::string_view what, const std::string& asked);
    IDeviceIo& FDevices;
    ParsedTrace FTrace;
    std::function<void(std::uint32_t)> FAdvanceTo;
    std::size_t FNext = 0;
    std::string FMismatch;
};

// A modem line of the trace as its bytes: escapes undone, and the bytes the
// trace left out as that many '0' digits (a hidden PDU stays hex).
struct TracedLine {
    std::string Shown;
    std::size_t HiddenLength = 0;
    std::uint64_t HiddenHash = 0;
};
std::optional<TracedLine> ParseTracedLine(std::string_view text);

class ReplaySerialPort : public ISerialPort {
public:
    // idle (may be empty) is told how long a read that finds nothing waited,
    // so the host's clock passes as the port's time-out says.
    ReplaySerialPort(ISerialPort& ports, ParsedTrace trace, std::function<void(std::uint32_t ms)> idle = {});

    Handle CreateFileA(const std::string& devicePath) override;
    DeviceError LastOpenError() const override { return FPorts.LastOpenError(); }
    bool CloseHandle(Handle handle) override { return FPorts.CloseHandle(handle); }
    std::optional<CommState> GetCommState(Handle handle) override { return FPorts.GetCommState(handle); }
    std::optional<CommTimeouts> GetCommTimeouts(Handle) override { return FTimeouts; }
    bool SetCommTimeouts(Handle, const CommTimeouts& timeouts) override {
        FTimeouts = timeouts;
        return true;
    }
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override;
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override;

    const std::string& Mismatch() const { return FMismatch; }
    // How many of the trace's modem lines the host has not written yet.
    std::size_t Remaining() const;

private:
    void Line(const std::string& line);
    // Queues the phone's lines from the cursor up to its next `at out`.
    void QueueReplies();
    ISerialPort& FPorts;
    std::vector<TraceEvent> FLines;  // the trace's `at` events, in order
    std::function<void(std::uint32_t)> FIdle;
    CommTimeouts FTimeouts;
    std::size_t FNext = 0;
    std::string FPartial;  // a written line not yet ended
    std::string FInput;    // what the host has still to read
    std::string FMismatch;
};

}  // namespace korvane::emu
