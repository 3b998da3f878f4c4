#include "phonedata/AtSession.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvane::phonedata {

namespace {

// How long one read waits; the command's own time-out is counted over them.
constexpr std::uint32_t kReadSliceMs = 100;
constexpr std::uint32_t kWriteTimeoutMs = 2000;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The number after "+CME ERROR: "; -1 when the phone gave a text instead.
int ErrorNumber(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 6) return -1;
    int value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string CmeErrorText(int code) {
    static const std::map<int, const char*> kTexts = {
        {0, "phone failure"},
        {3, "operation not allowed"},
        {4, "operation not supported"},
        {5, "PH-SIM PIN required"},
        {10, "SIM not inserted"},
        {11, "SIM PIN required"},
        {12, "SIM PUK required"},
        {13, "SIM failure"},
        {14, "SIM busy"},
        {15, "SIM wrong"},
        {16, "incorrect password"},
        {20, "memory full"},
        {21, "invalid index"},
        {22, "not found"},
        {23, "memory failure"},
        {24, "text string too long"},
        {25, "invalid characters in text string"},
        {26, "dial string too long"},
        {27, "invalid characters in dial string"},
        {30, "no network service"},
        {100, "unknown"},
    };
    const auto it = kTexts.find(code);
    return it == kTexts.end() ? std::string() : it->second;
}

std::string CmsErrorText(int code) {
    static const std::map<int, const char*> kTexts = {
        {300, "ME failure"},
        {301, "SMS service of ME reserved"},
        {302, "operation not allowed"},
        {303, "operation not supported"},
        {304, "invalid PDU mode parameter"},
        {305, "invalid text mode parameter"},
        {310, "SIM not inserted"},
        {311, "SIM PIN required"},
        {313, "SIM failure"},
        {314, "SIM busy"},
        {320, "memory failure"},
        {321, "invalid memory index"},
        {322, "memory full"},
        {330, "SMSC address unknown"},
        {500, "unknown error"},
        {516, "index too high"},
    };
    const auto it = kTexts.find(code);
    return it == kTexts.end() ? std::string() : it->second;
}

std::string AtReply::Describe() const {
    auto withMeaning = [this](const char* what, const std::string& meaning) {
        std::string text = std::string(what) + (Code >= 0 ? std::to_string(Code) : std::string("?"));
        if (!meaning.empty()) text += " (" + meaning + ")";
        return text;
    };
    switch (Final) {
        case Result::Ok:
            return "OK";
        case Result::Error:
            return "ERROR";
        case Result::CmeError:
            return withMeaning("+CME ERROR: ", CmeErrorText(Code));
        case Result::CmsError:
            return withMeaning("+CMS ERROR: ", CmsErrorText(Code));
        case Result::TimedOut:
            return "no answer in time";
        case Result::Gone:
            return "the modem went away";
        case Result::Interrupted:
            return "interrupted";
    }
    return "?";
}

ModemMode ModeFor(std::string_view commandLine) {
    static const std::map<std::string, ModemMode, std::less<>> kModes = [] {
        std::map<std::string, ModemMode, std::less<>> modes;
        for (const char* name : {"+CGMI", "+CGMM", "+CGMR", "+CGSN", "+CSCS", "+CIMI", "+CNUM", "+CPBS", "+CPBR",
                                 "+CPBF", "+CPBW", "+CCLK", "+CNMI", "+CSMS", "+CPMS", "+CMGF", "+CSDH", "+CMGL",
                                 "+CMGR", "+CMGW", "+CMGD", "+CMSS", "+CSCA", "+COPS", "+CBC", "+CMEE", "+CKPD",
                                 // The phone's own phonebook and datebook: known in the extended mode only.
                                 "+MPBR", "+MPBW", "+MDBL", "+MDBR", "+MDBW", "+MDBWE"})
            modes.emplace(name, ModemMode::Extended);
        for (const char* name : {"+CSQ", "+CREG", "+CPAS", "+GCAP"}) modes.emplace(name, ModemMode::Plain);
        return modes;
    }();
    std::string upper = Upper(commandLine);
    if (!StartsWith(upper, "AT")) return ModemMode::Any;
    std::string_view name = std::string_view(upper).substr(2);
    const auto end = name.find_first_of("=?");
    if (end != std::string_view::npos) name = name.substr(0, end);
    const auto it = kModes.find(name);
    return it == kModes.end() ? ModemMode::Any : it->second;
}

AtSession::AtSession(ISerialPort& serial, IClock& clock, Handle handle)
    : FSerial(serial), FClock(clock), FHandle(handle) {
    FSerial.SetCommTimeouts(FHandle, LineReadTimeouts(kReadSliceMs, kWriteTimeoutMs));
    OnUnsolicited("+MBAN", [this](const std::string& line) {
        FBannerSeen = true;
        FBanner = line;
    });
    // A message that arrives or a call that rings while we read.
    OnUnsolicited("+CMTI", {});
    OnUnsolicited("RING", {});
}

void AtSession::OnUnsolicited(const std::string& prefix, std::function<void(const std::string& line)> handler) {
    for (auto& entry : FUnsolicited)
        if (entry.first == prefix) {
            auto previous = std::move(entry.second);
            entry.second = [previous, handler](const std::string& line) {
                if (previous) previous(line);
                if (handler) handler(line);
            };
            return;
        }
    FUnsolicited.emplace_back(prefix, std::move(handler));
}

bool AtSession::IsUnsolicited(const std::string& line) {
    for (const auto& [prefix, handler] : FUnsolicited)
        if (StartsWith(line, prefix)) {
            if (handler) handler(line);
            return true;
        }
    return false;
}

AtSession::LineRead AtSession::ReadLine(std::string& line, std::uint32_t deadline) {
    const std::uint32_t start = FClock.GetTickCount();
    for (;;) {
        // A line ends at CR or LF; the empty lines between CR LF pairs are no lines.
        const auto end = FPending.find_first_of("\r\n");
        if (FSkipToEnd) {
            // The rest of a line that was cut is dropped up to its end.
            if (end == std::string::npos) {
                FPending.clear();
            } else {
                FPending.erase(0, end);
                FSkipToEnd = false;
                continue;
            }
        } else if (end != std::string::npos) {
            line = FPending.substr(0, std::min(end, kMaxLineBytes));
            FPending.erase(0, end + 1);
            if (line.empty()) continue;
            return LineRead::Line;
        } else if (FPending.size() > kMaxLineBytes) {
            line = FPending.substr(0, kMaxLineBytes);
            FPending.clear();
            FSkipToEnd = true;
            return LineRead::Line;
        }
        if (FClock.GetTickCount() - start >= deadline) return LineRead::TimedOut;
        if (Stopped()) return LineRead::Interrupted;
        std::array<std::uint8_t, 4096> buffer{};
        const ReadResult read = FSerial.ReadFile(FHandle, buffer);
        if (!read.Ok) return LineRead::Gone;
        FPending.append(buffer.begin(), buffer.begin() + read.Read);
    }
}

AtReply AtSession::Finally(const std::string& commandLine) {
    FFinally = true;
    AtReply reply = Send(commandLine, 2000);
    FFinally = false;
    return reply;
}

AtReply AtSession::Send(const std::string& commandLine, std::uint32_t timeoutMs) {
    AtReply reply;
    if (Stopped()) {
        reply.Final = AtReply::Result::Interrupted;
        return reply;
    }
    const std::string bytes = commandLine + "\r";
    ++FCommandsSent;
    const WriteResult written =
        FSerial.WriteFile(FHandle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!written.Ok || written.Written != bytes.size()) {
        reply.Final = AtReply::Result::Gone;
        return reply;
    }
    const std::uint32_t start = FClock.GetTickCount();
    bool echoSkipped = false;
    for (;;) {
        const std::uint32_t waited = FClock.GetTickCount() - start;
        if (waited >= timeoutMs) {
            reply.Final = AtReply::Result::TimedOut;
            return reply;
        }
        std::string line;
        const LineRead read = ReadLine(line, timeoutMs - waited);
        if (read == LineRead::Gone) {
            reply.Final = AtReply::Result::Gone;
            return reply;
        }
        if (read == LineRead::Interrupted) {
            reply.Final = AtReply::Result::Interrupted;
            return reply;
        }
        if (read == LineRead::TimedOut) {
            reply.Final = AtReply::Result::TimedOut;
            return reply;
        }
        // The modem repeats the command while echo is on: that is no reply.
        if (!echoSkipped && reply.Lines.empty() && Upper(line) == Upper(commandLine)) {
            echoSkipped = true;
            continue;
        }
        if (IsUnsolicited(line)) continue;
        if (line == "OK") {
            reply.Final = AtReply::Result::Ok;
            return reply;
        }
        if (line == "ERROR") {
            reply.Final = AtReply::Result::Error;
            return reply;
        }
        if (StartsWith(line, "+CME ERROR:")) {
            reply.Final = AtReply::Result::CmeError;
            reply.Code = ErrorNumber(std::string_view(line).substr(11));
            return reply;
        }
        if (StartsWith(line, "+CMS ERROR:")) {
            reply.Final = AtReply::Result::CmsError;
            reply.Code = ErrorNumber(std::string_view(line).substr(11));
            return reply;
        }
        reply.Lines.push_back(std::move(line));
    }
}

bool AtSession::Start(std::string& why) {
    // A line typed half before us (or the phone's own noise) ends with this one.
    AtReply reply = Send("AT", 2000);
    if (!reply.Ok()) reply = Send("AT", 2000);
    if (!reply.Ok()) {
        why = "the modem does not answer AT (" + reply.Describe() + ")";
        return false;
    }
    if (!Send("ATE0").Ok()) {
        why = "the modem does not take ATE0";
        return false;
    }
    if (!EnterExtendedMode(why)) return false;
    // Numeric errors, so that a refusal says why; a phone without them still works.
    Run("AT+CMEE=1");
    return true;
}

bool AtSession::EnterExtendedMode(std::string& why, bool chooseUcs2) {
    return Switch(ModemMode::Extended, why, chooseUcs2);
}

bool AtSession::Switch(ModemMode to, std::string& why, bool chooseUcs2) {
    if (to == ModemMode::Plain) {
        const AtReply reply = Send("AT+MODE=0");
        if (!reply.Ok() || !reply.Lines.empty()) {
            why = "the modem did not go back to its plain mode (AT+MODE=0: " + reply.Describe() + ")";
            return false;
        }
        FMode = ModemMode::Plain;
        return true;
    }
    FBannerSeen = false;
    const AtReply reply = Send("AT+MODE=2");
    // A phone without the mode answers OK after a line that says so.
    if (!reply.Ok() || !reply.Lines.empty()) {
        why = "the modem has no extended mode (AT+MODE=2: " +
              (reply.Lines.empty() ? reply.Describe() : "a line before " + reply.Describe()) + ")";
        return false;
    }
    // The banner comes after the OK; a command sent before it is lost.
    const std::uint32_t start = FClock.GetTickCount();
    while (!FBannerSeen) {
        const std::uint32_t waited = FClock.GetTickCount() - start;
        if (waited >= kBannerWaitMs) {
            why = "the modem sent no banner after AT+MODE=2";
            return false;
        }
        std::string line;
        const LineRead read = ReadLine(line, kBannerWaitMs - waited);
        if (read == LineRead::Gone || read == LineRead::Interrupted) {
            why = read == LineRead::Gone ? "the modem went away after AT+MODE=2" : "interrupted";
            return false;
        }
        if (read == LineRead::Line) IsUnsolicited(line);
    }
    FMode = ModemMode::Extended;
    if (!chooseUcs2) return true;
    // The switch resets the character set, and every name is read in UCS2.
    const AtReply charset = Send("AT+CSCS=\"UCS2\"");
    if (!charset.Ok()) {
        why = "the modem refused the UCS2 character set (" + charset.Describe() + ")";
        return false;
    }
    return true;
}

AtReply AtSession::Run(const std::string& commandLine, std::uint32_t timeoutMs) {
    const ModemMode needed = ModeFor(commandLine);
    if (needed != ModemMode::Any && needed != FMode) {
        std::string why;
        if (!Switch(needed, why)) {
            FLastError = why;
            AtReply failed;
            failed.Final = AtReply::Result::Error;
            return failed;
        }
    }
    AtReply reply = Send(commandLine, timeoutMs);
    if (!reply.Ok()) FLastError = commandLine + ": " + reply.Describe();
    return reply;
}

}  // namespace korvane::phonedata
