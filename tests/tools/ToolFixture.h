#pragma once
// korvane-p2k's commands run in-process over the emulated bus, on a fake
// clock, with local files in memory: the fixture the command tests share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "platform/Cp1251.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/MemoryFileSystem.h"
#include "programs/korvane-p2k/P2KTool.h"

namespace korvane::tooltests {

using emu::EmulatedBus;
using emu::PhoneMode;

// Local files in memory whose empty folders can be removed, as sync --delete
// does, and whose unshared opens exclude each other, as on the real systems.
class MemoryFiles : public fake::MemoryFileSystem {
public:
    using fake::MemoryFileSystem::MemoryFileSystem;
    std::unique_ptr<IInputStream> OpenReadUnshared(const std::string& path) override {
        if (FHeld.count(path)) throw FileError("Cannot open file \"" + path + "\". The file is in use by another open");
        return std::make_unique<Held>(fake::MemoryFileSystem::OpenReadUnshared(path), FHeld, path);
    }
    bool RemoveDirectoryA(const std::string& path) override {
        if (!Folders.count(path)) return false;
        const std::string inside = path + "\\";
        const auto below = [&inside](const std::string& name) { return name.rfind(inside, 0) == 0; };
        if (!Links.count(path) &&
            (std::any_of(Folders.begin(), Folders.end(), below) ||
             std::any_of(Files.begin(), Files.end(), [&](const auto& f) { return below(f.first); })))
            return false;
        Links.erase(path);
        return Folders.erase(path) != 0;
    }

private:
    // An open file, held until its stream goes.
    class Held : public IInputStream {
    public:
        Held(std::unique_ptr<IInputStream> stream, std::set<std::string>& held, std::string path)
            : FStream(std::move(stream)), FHeldBy(held), FPath(std::move(path)) {
            FHeldBy.insert(FPath);
        }
        ~Held() override { FHeldBy.erase(FPath); }
        std::int64_t Size() override { return FStream->Size(); }
        std::size_t Read(std::span<std::uint8_t> buffer) override { return FStream->Read(buffer); }

    private:
        std::unique_ptr<IInputStream> FStream;
        std::set<std::string>& FHeldBy;
        std::string FPath;
    };
    std::set<std::string> FHeld;
};

// A device I/O that refuses every open, as a node without access does.
class RefusingIo : public IDeviceIo {
public:
    DeviceError Error = DeviceError::AccessDenied;
    Handle CreateFileA(const std::string&) override { return kInvalidHandle; }
    DeviceError LastOpenError() const override { return Error; }
    bool CloseHandle(Handle) override { return false; }
    IoControlResult DeviceIoControl(Handle, std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                    std::uint32_t) override {
        return {};
    }
};

struct Result {
    int Status = -1;
    std::string Out;
    std::string Err;
};

class Tool : public ::testing::Test {
protected:
    fake::FakeClock FClock;
    QueuedMessageWindows FWindows;
    EmulatedBus FBus{&FWindows, &FClock};
    // Local files below the current folder \work.
    MemoryFiles FFiles{"\\work"};
    RefusingIo FRefusingIo;
    IDeviceIo* FIo = &FBus;
    ISerialPort* FSerial = &FBus;
    bool FProgressBar = false;
    bool FWindowsNames = false;
    std::string FOpenFailure = "Permission denied";
    // Where the phones' upload records are kept; empty: none is kept.
    std::string FRecordFolder;
    // The phone a program serves while it holds the phone; none unless set.
    std::function<std::unique_ptr<tool::ServedPhone>()> FFindServed;
    // Whether the user stopped the command; never unless set.
    std::function<bool()> FInterrupted;
    // The user's answer to a question a command asks; none: not on a terminal.
    std::function<bool(const std::string& question)> FAsk;
    // The trace files the commands wrote, by the name they were given, line by line.
    std::map<std::string, std::string> FTraces;
    // The bytes a trace file may hold before its disk is full; none: no limit.
    std::optional<std::size_t> FTraceRoom;

    emu::EmulatedPhone& AddPhone(PhoneMode mode) { return FBus.AddPhone(emu::MakeMemoryStorage(), mode); }

    // A name from the command line, relative to the current folder \work.
    static std::string Local(const std::string& utf8) {
        if (utf8.empty() || !Utf8FitsCp1251(utf8)) return {};
        std::string path = "\\work\\" + Utf8ToCp1251(utf8);
        std::replace(path.begin(), path.end(), '/', '\\');
        while (path.back() == '\\') path.pop_back();
        return path;
    }

    Result Run(const std::vector<std::string>& args) {
        tool::ToolServices services{FBus,         FWindows, *FIo, *FSerial, FClock, FFiles, {}, {},      {}, {},
                                    FProgressBar, false,    {},   {},       {},     {},     {}, nullptr, {}};
        // Waiting lets the fake clock run; the phones see the time pass.
        services.WaitForDeviceChanges = [this](std::uint32_t ms) {
            FClock.AdvanceMs(ms);
            FBus.Tick();
        };
        services.OpenFailureReason = [this](const std::string&) { return FOpenFailure; };
        services.LocalFilePath = &Local;
        services.WindowsNames = FWindowsNames;
        services.AccessHint = "install the udev rule";
        services.RecordFolder = FRecordFolder;
        services.FindServedPhone = FFindServed;
        services.Interrupted = FInterrupted;
        services.Ask = FAsk;
        services.OpenTraceFile = [this](const std::string& name, std::string&) -> TraceWriter::Sink {
            FTraces[name].clear();
            return [this, name](std::string_view line) {
                if (FTraceRoom && FTraces[name].size() + line.size() + 1 > *FTraceRoom) return false;
                FTraces[name].append(line).append("\n");
                return true;
            };
        };
        std::ostringstream out, err;
        Result result;
        result.Status = tool::RunTool(args, services, out, err);
        result.Out = out.str();
        result.Err = err.str();
        return result;
    }
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return bytes;
}

}  // namespace korvane::tooltests
