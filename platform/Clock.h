#pragma once
#include <cstdint>

namespace korvane {

// Millisecond tick count and sleep (GetTickCount, Sleep).
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace korvane
