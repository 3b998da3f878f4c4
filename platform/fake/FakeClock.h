#pragma once
// A clock for tests: time stands still until a test, a Sleep or a fake device
// moves it. Time is kept in microseconds so that a transfer can cost less than
// one tick; GetTickCount wraps at 32 bits as the real tick count does.
#include <cstdint>
#include <vector>

#include "platform/Clock.h"

namespace korvane::fake {

class FakeClock : public IClock {
public:
    explicit FakeClock(std::uint64_t startMicros = 0) : FMicros(startMicros) {}

    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t milliseconds) override;

    void AdvanceMicros(std::uint64_t micros) { FMicros += micros; }
    void AdvanceMs(std::uint64_t milliseconds) { FMicros += milliseconds * 1000; }
    // Puts the tick count at the given value (e.g. just before it wraps).
    void SetTickCount(std::uint32_t milliseconds) { FMicros = std::uint64_t{milliseconds} * 1000; }
    std::uint64_t Micros() const { return FMicros; }

    // Every Sleep in call order.
    const std::vector<std::uint32_t>& Sleeps() const { return FSleeps; }
    int TickReads() const { return FTickReads; }

private:
    std::uint64_t FMicros;
    std::vector<std::uint32_t> FSleeps;
    int FTickReads = 0;
};

}  // namespace korvane::fake
