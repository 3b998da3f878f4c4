/*
 * Builds the shared test world: test data, recorded driver calls, and a fixture start that sets
 * the hooks, plugs the phone and runs the queued arrival before it opens the item.
 */
#include "PhoneWorld.h"

#include "platform/Cp1251.h"

namespace korvane::testing {

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    // i * 131 alone repeats every 256 bytes; i >> 9 adds one per 512, so byte 512 is one above
    // byte 0 and neighbouring blocks differ.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

std::string Ansi(const std::string& utf8) {
    return Utf8ToCp1251(utf8);
}

IoControlResult RecordingIo::DeviceIoControl(Handle h, std::uint32_t code, std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output, std::uint32_t timeoutMs) {
    Inputs.emplace_back(input.begin(), input.end());
    OutputSizes.push_back(output.size());
    return FNext.DeviceIoControl(h, code, input, output, timeoutMs);
}

BusWorld::BusWorld(std::unique_ptr<emu::IPhoneStorage> storage)
    : phone(bus.AddPhone(std::move(storage), emu::PhoneMode::Unplugged)) {}

void PhoneWorld::SetUp() {
    component.OnArrival = [this](TComponent&) { ++arrivals; };
    component.OnRemove = [this](TComponent&) { ++removals; };
    component.ApplyDebugHook(
        [this](TMotoP2KModemItem&, const std::string& text, TDebugType, bool) { debug.push_back(text); });
    phone.Plug(emu::PhoneMode::P2K);
    // The bus posts the arrival to these windows, so the component hears of it only once the queue
    // runs.
    windows.ProcessMessages();
    ASSERT_EQ(arrivals, 1);
    item = component.DeviceList().First();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->Open());
}

}  // namespace korvane::testing
