#pragma once
// A trace of what passed between the host and the phone: every USB transfer
// and every modem line in both directions, one event a line with its time,
// each line handed on whole as it happens, so a run that crashes keeps what
// it did. The format is described in docs/TRACE.md.
//
// Whatever talks to the phone feeds the trace through this one narrow
// interface: the device I/O and the serial port are wrapped (TracingDeviceIo,
// TracingSerialPort), and a modem session that reads lines calls
// TraceAtLine(trace, TraceDirection::In, line) for each line it received.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/SerialPort.h"

namespace korvane {

inline constexpr const char* kTraceFirstLine = "# korvane trace 1";

enum class TraceDirection { Out, In };  // to the phone, from the phone

class ITrace {
public:
    virtual ~ITrace() = default;
    // Whether file contents are written as they are (--trace-data); without
    // it they appear as their length and a hash.
    virtual bool WithData() const = 0;
    // One event line: its time, the event's word and its fields.
    virtual void Event(std::string_view name, std::string_view fields) = 0;
    // A comment line ("# text"): the header, a program's findings.
    virtual void Comment(std::string_view text) = 0;
};

// The trace's text forms. Bytes are lower-case hex, "-" for none; bytes
// left out are "+hidden:LENGTH:FNV1A64" after the hex of those shown.
std::string TraceHex(std::span<const std::uint8_t> bytes);
std::string TraceBytes(std::span<const std::uint8_t> shown, std::span<const std::uint8_t> hidden = {});
// Text with every byte outside printable ASCII (and the backslash) as \xHH.
std::string TraceText(std::string_view text);
// The 64-bit FNV-1a hash of the hidden bytes: enough to tell two contents
// apart in a trace, not a secret.
std::uint64_t TraceHash(std::span<const std::uint8_t> bytes);

// The header every trace starts with: the format's line, the program and
// its version, the command line after the program's name (the replay runs it
// again), the time it began (UTC) and whether file contents are in it.
void TraceHeader(ITrace& trace, std::string_view programAndVersion, std::string_view commandLine);

// One modem line as it was sent or received, without its line end; the bytes
// after the first `shown` ones are left out (their length and hash stand for
// them).
void TraceAtLine(ITrace& trace, TraceDirection direction, std::string_view line,
                 std::size_t shown = std::string_view::npos);

// The trace written line by line to a sink (a file that is flushed after
// every line). Times are milliseconds of the clock since the trace began.
class TraceWriter : public ITrace {
public:
    // False when the line could not be written (a full disk).
    using Sink = std::function<bool(std::string_view line)>;
    TraceWriter(Sink sink, IClock& clock, bool withData);
    bool WithData() const override { return FWithData; }
    void Event(std::string_view name, std::string_view fields) override;
    void Comment(std::string_view text) override;
    // Whether every line so far reached the sink.
    bool Whole() const { return FWhole; }

private:
    void Write(const std::string& line) { FWhole = FSink(line) && FWhole; }

    Sink FSink;
    IClock& FClock;
    std::uint32_t FStart;
    bool FWithData;
    bool FWhole = true;
};

// A sink that appends to the file at path (made anew), flushed after every
// line; nothing, with the reason in error, when it cannot be made.
TraceWriter::Sink OpenTraceFile(const std::string& path, std::string& error);

// The device I/O with every call traced. Without the trace's data, the
// bytes of a file being written and of a file being read are hidden: the
// FSAC write's data after its header, and the reply to an FSAC read after
// the reply's header. File names, listings and settings stay readable, as
// they are what a trace is read for.
class TracingDeviceIo : public IDeviceIo {
public:
    TracingDeviceIo(IDeviceIo& inner, ITrace& trace) : FInner(inner), FTrace(trace) {}
    Handle CreateFileA(const std::string& devicePath) override;
    DeviceError LastOpenError() const override { return FInner.LastOpenError(); }
    bool CloseHandle(Handle handle) override;
    IoControlResult DeviceIoControl(Handle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    CommandInterface QueryInterfaceSettings(Handle handle) override;
    DeviceError ResetDevice(Handle handle) override;
    IoControlResult WritePipe(Handle handle, std::uint8_t pipe, std::span<const std::uint8_t> data,
                              std::uint32_t timeoutMs) override;
    IoControlResult ReadPipe(Handle handle, std::uint8_t pipe, std::span<std::uint8_t> data,
                             std::uint32_t timeoutMs) override;

private:
    // How much of a request's data is shown, and whether its reply is a file's bytes.
    std::size_t ShownOfRequest(std::span<const std::uint8_t> data, std::size_t headerSize);
    IDeviceIo& FInner;
    ITrace& FTrace;
    bool FReplyIsFileData = false;
};

// The serial port with every line written and read traced, one event a line.
// Without the trace's data, what the user wrote stays out: a message's PDU
// after its +CMGL/+CMGR line, and the phonebook and datebook entries
// (+CPBR, +MPBR, +CPBF, +MPBF, +MDBR and the commands that write or search
// them) after their slot number, and the IMEI after its type code. The rest
// of the modem's identity, its answers to test commands and its errors stay,
// as they are what a trace is read for.
class TracingSerialPort : public ISerialPort {
public:
    TracingSerialPort(ISerialPort& inner, ITrace& trace) : FInner(inner), FTrace(trace) {}
    Handle CreateFileA(const std::string& devicePath) override;
    DeviceError LastOpenError() const override { return FInner.LastOpenError(); }
    bool CloseHandle(Handle handle) override;
    std::optional<CommState> GetCommState(Handle handle) override { return FInner.GetCommState(handle); }
    std::optional<CommTimeouts> GetCommTimeouts(Handle handle) override { return FInner.GetCommTimeouts(handle); }
    bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override {
        return FInner.SetCommTimeouts(handle, timeouts);
    }
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override;
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override;

private:
    struct Pending {
        std::string Text;         // bytes of a line not yet ended
        bool NextIsBody = false;  // the next line is a message's PDU
    };
    void Lines(Handle handle, TraceDirection direction, std::span<const std::uint8_t> data);
    void FlushPending(Handle handle);
    std::size_t Shown(TraceDirection direction, std::string_view line, bool& nextIsBody);
    ISerialPort& FInner;
    ITrace& FTrace;
    std::map<Handle, Pending> FIn, FOut;
};

// How a transfer ended, as the trace names it: ok, zero (the I/O call
// returned zero), timeout, failed, gone.
std::string TraceOutcome(const IoControlResult& result);
// The result a traced outcome stands for (the replay's answer).
IoControlResult TraceResult(std::string_view outcome, std::size_t transferred);

}  // namespace korvane
