#pragma once
// A serial-port service over modems that exist only in memory: it records
// every write and lets a test decide how the driver treats baud rate and
// time-outs.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace korvane {

class FakeSerialPort : public ISerialPort {
public:
    struct Port {
        std::string Path;
        CommTimeouts Timeouts;
    };

    // Paths that CreateFileA refuses (the modem is gone or busy).
    std::set<std::string> MissingPaths;
    // The baud rate GetCommState reports; 0 stands for a port whose modem has gone.
    std::uint32_t BaudRate = 115200;
    bool FailGetCommState = false;
    bool FailSetCommTimeouts = false;
    // GetCommTimeouts fails on every call, or only from the call with this
    // 1-based number on (0: never).
    bool FailGetCommTimeouts = false;
    int FailGetCommTimeoutsFromCall = 0;
    // The read time-out constant the driver keeps for a requested one (a driver
    // that rounds or caps); the identity by default.
    std::function<std::uint32_t(std::uint32_t)> StoredTimeout;
    bool FailWrites = false;
    // Writes at most this many bytes per call.
    std::optional<std::uint32_t> ShortWrite;
    bool FailClose = false;
    // The time-outs a freshly opened port has.
    CommTimeouts InitialTimeouts{0, 0, 0, 0, 0};

    // What the modem sends: bytes queued here are read by ReadFile. OnWrite
    // sees every write first, so a test answers each command line it
    // scripts (Feed from inside it).
    std::function<void(Handle, const std::string& written)> OnWrite;
    // A read that finds nothing waits its whole time-out: told here (a test
    // moves its fake clock on).
    std::function<void(std::uint32_t waitMs)> OnIdleRead;
    bool FailReads = false;
    // Hands out at most this many bytes per read (the modem's lines arrive cut up).
    std::optional<std::uint32_t> ShortRead;
    void Feed(const std::string& bytes) { FInput.insert(FInput.end(), bytes.begin(), bytes.end()); }
    std::size_t Unread() const { return FInput.size(); }
    int ReadCalls = 0;

    // Every successful write, in order: (handle, bytes).
    std::vector<std::pair<Handle, std::vector<std::uint8_t>>> Writes;
    std::vector<CommTimeouts> AppliedTimeouts;
    std::vector<Handle> Closed;
    int OpenCount = 0;
    int GetCommTimeoutsCalls = 0;

    bool IsOpenHandle(Handle h) const { return FPorts.count(h) != 0; }
    std::size_t OpenPorts() const { return FPorts.size(); }
    const Port* PortOf(Handle h) const {
        const auto it = FPorts.find(h);
        return it == FPorts.end() ? nullptr : &it->second;
    }
    // Everything written to a handle, as text.
    std::string WrittenText(Handle h) const {
        std::string text;
        for (const auto& [handle, bytes] : Writes)
            if (handle == h) text.append(bytes.begin(), bytes.end());
        return text;
    }
    std::string AllWrittenText() const {
        std::string text;
        for (const auto& w : Writes) text.append(w.second.begin(), w.second.end());
        return text;
    }

    Handle CreateFileA(const std::string& devicePath) override {
        if (MissingPaths.count(devicePath)) return kInvalidHandle;
        const Handle h = FNextHandle++;
        FPorts[h] = Port{devicePath, InitialTimeouts};
        ++OpenCount;
        return h;
    }
    bool CloseHandle(Handle handle) override {
        if (FailClose || !FPorts.count(handle)) return false;
        FPorts.erase(handle);
        Closed.push_back(handle);
        return true;
    }
    std::optional<CommState> GetCommState(Handle handle) override {
        if (FailGetCommState || !FPorts.count(handle)) return std::nullopt;
        return CommState{BaudRate};
    }
    std::optional<CommTimeouts> GetCommTimeouts(Handle handle) override {
        ++GetCommTimeoutsCalls;
        if (FailGetCommTimeouts || !FPorts.count(handle)) return std::nullopt;
        if (FailGetCommTimeoutsFromCall != 0 && GetCommTimeoutsCalls >= FailGetCommTimeoutsFromCall)
            return std::nullopt;
        return FPorts[handle].Timeouts;
    }
    bool SetCommTimeouts(Handle handle, const CommTimeouts& timeouts) override {
        if (FailSetCommTimeouts || !FPorts.count(handle)) return false;
        AppliedTimeouts.push_back(timeouts);
        CommTimeouts kept = timeouts;
        if (StoredTimeout) kept.ReadTotalTimeoutConstant = StoredTimeout(timeouts.ReadTotalTimeoutConstant);
        FPorts[handle].Timeouts = kept;
        return true;
    }
    WriteResult WriteFile(Handle handle, std::span<const std::uint8_t> data) override {
        if (FailWrites || !FPorts.count(handle)) return {false, 0};
        std::size_t n = data.size();
        if (ShortWrite && *ShortWrite < n) n = *ShortWrite;
        Writes.emplace_back(handle,
                            std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
        if (OnWrite) OnWrite(handle, std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
        return {true, static_cast<std::uint32_t>(n)};
    }
    ReadResult ReadFile(Handle handle, std::span<std::uint8_t> buffer) override {
        ++ReadCalls;
        if (FailReads || !FPorts.count(handle)) return {false, 0};
        std::size_t n = std::min(buffer.size(), FInput.size());
        if (ShortRead && *ShortRead < n) n = *ShortRead;
        if (n == 0) {
            if (OnIdleRead) OnIdleRead(FPorts[handle].Timeouts.ReadTotalTimeoutConstant);
            return {true, 0};
        }
        std::copy_n(FInput.begin(), n, buffer.begin());
        FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
        return {true, static_cast<std::uint32_t>(n)};
    }

private:
    std::deque<char> FInput;
    std::map<Handle, Port> FPorts;
    Handle FNextHandle = 0x100;
};

}  // namespace korvane
