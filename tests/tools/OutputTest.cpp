// How korvane-p2k writes sizes and times for the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "programs/korvane-p2k/Output.h"

namespace korvane::tool {
namespace {

// Pins the exact text the terminal helpers return, so a change in rounding, padding or spacing
// fails here. The two tests share no state.
TEST(Output, SizesInHumanUnitsSwitchAtEachKibibyteAndStopAtGibibytes) {
    struct Case {
        std::uint64_t Bytes;
        const char* Text;
    };
    // 12345678 / 1048576 is about 11.77, shown as 11.8 MiB; 5 << 40 stays in GiB as 5 * 1024.
    const Case cases[] = {
        {0, "0 bytes"},         {1023, "1023 bytes"},    {1024, "1.0 KiB"},          {1536, "1.5 KiB"},
        {12345678, "11.8 MiB"}, {5ull << 30, "5.0 GiB"}, {5ull << 40, "5120.0 GiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(HumanBytes(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(Seconds(0), "0.0 s");
    // The argument counts milliseconds.
    EXPECT_EQ(Seconds(61234), "61.2 s");
    EXPECT_EQ(Hex(0x1234, 8), "00001234");
}

TEST(Output, ProgressBarFillsInThirtiethsAndShowsTheCounts) {
    EXPECT_EQ(ProgressBar(0, 0, 3000), "\r[------------------------------] 0%  0/3000");
    // 34% of 30 cells is 10.2, so ten are filled.
    EXPECT_EQ(ProgressBar(34, 1024, 3000), "\r[##########--------------------] 34%  1024/3000");
    EXPECT_EQ(ProgressBar(100, 3000, 3000), "\r[##############################] 100%  3000/3000");
}

}  // namespace
}  // namespace korvane::tool
