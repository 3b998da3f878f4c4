#pragma once
// The world the integration tests share: one emulated phone on the emulated
// bus, a fake clock, the hidden windows the bus posts its device changes to,
// and for the phone-access tests the P2K component that hears of the phone,
// with its transfers recorded and local files kept in memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "p2k/MotoP2KMode.h"
#include "platform/DeviceIo.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/MemoryFileSystem.h"

namespace korvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Content in which a block lost, repeated or out of place shows.
Bytes Pattern(std::size_t size, std::uint32_t seed);
// Phone names are code page bytes; the tests write them as UTF-8.
std::string Ansi(const std::string& utf8);

// Records what the host hands the driver, and passes it on.
class RecordingIo : public IDeviceIo {
public:
    explicit RecordingIo(IDeviceIo& next) : FNext(next) {}
    Handle CreateFileA(const std::string& path) override { return FNext.CreateFileA(path); }
    bool CloseHandle(Handle h) override { return FNext.CloseHandle(h); }
    IoControlResult DeviceIoControl(Handle h, std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, std::uint32_t timeoutMs) override;
    std::vector<Bytes> Inputs;
    std::vector<std::size_t> OutputSizes;

private:
    IDeviceIo& FNext;
};

// The bus with one phone on it, not plugged in yet.
struct BusWorld {
    explicit BusWorld(std::unique_ptr<emu::IPhoneStorage> storage);

    fake::FakeClock clock{std::uint64_t{50000} * 1000};
    QueuedMessageWindows windows;
    emu::EmulatedBus bus{&windows, &clock};
    emu::EmulatedPhone& phone;
};

// A fixture: the bus world and the P2K component over it. SetUp plugs the
// phone in P2K mode, lets its arrival run and opens its handle.
class PhoneWorld : public ::testing::Test, public BusWorld {
protected:
    explicit PhoneWorld(std::unique_ptr<emu::IPhoneStorage> storage) : BusWorld(std::move(storage)) {}
    void SetUp() override;

    RecordingIo io{bus};
    fake::PendingMemoryFiles local;
    // Declared before the component: its items still report when it closes them.
    int arrivals = 0;
    int removals = 0;
    std::vector<std::string> debug;
    TMotoP2KMode component{bus, windows, io, clock, &local};
    std::shared_ptr<TMotoP2KModemItem> item;
};

}  // namespace korvane::testing
