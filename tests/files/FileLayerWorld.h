#pragma once
// The world the phone-file layer's tests run in: the emulated phone on the
// in-process bus (classic or P2K05), the fake clock, the windows, the P2K
// component and the phone session the programs use over them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "files/PhoneSession.h"
#include "files/Transfers.h"
#include "platform/QueuedMessageWindows.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/MemoryStreams.h"

namespace korvane::testing {

using Bytes = std::vector<std::uint8_t>;

// Content that differs from block to block and from seed to seed.
inline Bytes Pattern(std::size_t size, unsigned seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

class FileLayerWorld {
protected:
    // p2k05: the phone frames its commands for bulk pipes.
    explicit FileLayerWorld(bool p2k05 = false) : phone(AddPhone(bus, p2k05)) {}

    fake::FakeClock clock{std::uint64_t{50000} * 1000};
    QueuedMessageWindows windows;
    emu::EmulatedBus bus{&windows, &clock};
    emu::EmulatedPhone& phone;
    TMotoP2KMode component{bus, windows, bus, clock};
    files::PhoneSession session{component, [this] { windows.ProcessMessages(); }};

    void Put(const std::string& name, const Bytes& content) { ASSERT_TRUE(phone.Storage().Write(name, content)); }
    std::optional<Bytes> OnPhone(const std::string& name) { return phone.Storage().Read(name); }
    files::TransferResult Upload(const std::string& path, const Bytes& content, files::PutOptions options = {}) {
        fake::MemoryStream source(content);
        return files::PutFile(session, source, path, options);
    }

private:
    static emu::EmulatedPhone& AddPhone(emu::EmulatedBus& bus, bool p2k05) {
        auto& added = bus.AddPhone(emu::MakeMemoryStorage(), emu::PhoneMode::Unplugged);
        added.SetVariant({8, p2k05});
        added.Plug(emu::PhoneMode::P2K);
        return added;
    }
};

}  // namespace korvane::testing
