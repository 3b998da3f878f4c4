#pragma once
// One AT session on the phone's modem: a command line goes out, the lines
// that come back are collected until the final result, unsolicited lines go
// to their own handlers, and the modem's mode (plain or extended) and its
// character set are kept as each command needs them.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Types.h"

namespace korvane::phonedata {

// How long a command may take before its reply is given up.
inline constexpr std::uint32_t kCommandTimeoutMs = 5000;
// How long the modem may take to send its banner after AT+MODE=2.
inline constexpr std::uint32_t kBannerWaitMs = 5000;
// A line longer than this is cut; nothing the phone sends is that long.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

struct AtReply {
    enum class Result {
        Ok,
        Error,        // a plain ERROR
        CmeError,     // +CME ERROR: Code
        CmsError,     // +CMS ERROR: Code
        TimedOut,     // no final result within the command's time-out
        Gone,         // the port failed: the modem left
        Interrupted,  // the user stopped the command while it waited
    } Final = Result::TimedOut;
    int Code = -1;  // the number of a +CME/+CMS error; -1 when it gave none
    // Every line between the command and its final result, without its end,
    // echo and unsolicited lines taken out.
    std::vector<std::string> Lines;

    bool Ok() const { return Final == Result::Ok; }
    // "OK", "ERROR", "+CME ERROR: 21 (invalid index)", "no answer in 5 s", ...
    std::string Describe() const;
};

// The meaning of a +CME ERROR (TS 27.007) or +CMS ERROR (TS 27.005) number;
// empty when it is none the standards or the phones are known to use.
std::string CmeErrorText(int code);
std::string CmsErrorText(int code);

// The mode a command needs: the plain modem (mode 0), the extended commands
// (mode 2), or either.
enum class ModemMode { Any, Plain, Extended };
// By the command's name ("+CPBR" of "AT+CPBR=1,10"); one table for all.
ModemMode ModeFor(std::string_view commandLine);

class AtSession {
public:
    AtSession(ISerialPort& serial, IClock& clock, Handle handle);

    // Sends commandLine (without its CR) after switching the modem to the
    // mode the command needs; the reply once its final result came, or why
    // none did.
    AtReply Run(const std::string& commandLine, std::uint32_t timeoutMs = kCommandTimeoutMs);
    // Sends commandLine as it is, in whatever mode the modem is.
    AtReply Send(const std::string& commandLine, std::uint32_t timeoutMs = kCommandTimeoutMs);
    // Sends a command that undoes what an earlier one did (the datebook's
    // unlock): it goes out and is waited for even after an interruption.
    AtReply Finally(const std::string& commandLine);

    // Asked while a reply is awaited: true once the user stopped the work.
    // The reply ends as Interrupted then, and no further command goes out
    // but through Finally.
    void SetInterrupted(std::function<bool()> interrupted) { FInterrupted = std::move(interrupted); }

    // Turns echo off and numeric errors on; false (with why) when the modem
    // does not answer.
    bool Start(std::string& why);
    // AT+MODE=2, its banner awaited, and UCS2 chosen again (the switch resets
    // the character set) unless only the mode is asked for. False with why
    // when a step failed.
    bool EnterExtendedMode(std::string& why, bool chooseUcs2 = true);
    // The banner the modem sent after the last AT+MODE=2, empty before one.
    const std::string& Banner() const { return FBanner; }
    ModemMode Mode() const { return FMode; }

    // Called for unsolicited lines that start with prefix (e.g. "+CMTI",
    // "RING"); those lines never reach a reply.
    void OnUnsolicited(const std::string& prefix, std::function<void(const std::string& line)> handler);

    // Command lines sent so far (each one a round trip to the phone).
    int CommandsSent() const { return FCommandsSent; }
    // The last reason a mode switch or a command failed.
    const std::string& LastError() const { return FLastError; }

private:
    enum class LineRead { Line, TimedOut, Gone, Interrupted };
    LineRead ReadLine(std::string& line, std::uint32_t deadline);
    bool IsUnsolicited(const std::string& line);
    bool Switch(ModemMode to, std::string& why, bool chooseUcs2 = true);

    bool Stopped() const { return !FFinally && FInterrupted && FInterrupted(); }

    ISerialPort& FSerial;
    IClock& FClock;
    std::function<bool()> FInterrupted;
    bool FFinally = false;
    Handle FHandle;
    std::string FPending;  // bytes read that do not yet end a line
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> FUnsolicited;
    ModemMode FMode = ModemMode::Plain;
    bool FBannerSeen = false;
    std::string FBanner;
    bool FSkipToEnd = false;  // a line too long was cut: the rest of it is dropped
    int FCommandsSent = 0;
    std::string FLastError;
};

}  // namespace korvane::phonedata
