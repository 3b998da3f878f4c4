// The hex text codec: the input is read as hex text (either case, any junk)
// and as Windows-1251 text.
#include <string>

#include "FuzzInput.h"
#include "p2k/MotoSysUtils.h"

using namespace korvane;
using namespace korvane::fuzz;

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string text = HexToText(input);
    Check(text.size() == input.size() / 4, "not one character per complete group");
    for (std::size_t i = 0; i < text.size(); ++i)
        Check(text[i] == HexToAnsiChar(std::string_view(input).substr(4 * i, 4)), "group decoded out of turn");

    const std::string hex = TextToHex(input);
    Check(hex.size() == 4 * input.size(), "not four digits per character");
    for (char c : hex) Check(DigitValue(c) >= 0, "a written digit that is not upper-case hex");
    std::string back = HexToText(hex);
    std::string expected = input;
    for (char& c : expected)
        if (c == '|') c = '\xFE';
    Check(back == expected, "text does not survive its hex form");

    if (size >= 5) {
        const std::uint32_t value = static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
        const int digits = data[4] % 12;
        const std::string written = ToHex(value, digits);
        Check(static_cast<int>(written.size()) >= digits, "fewer digits than asked");
        std::uint64_t parsed = 0;
        for (char c : written) {
            Check(DigitValue(c) >= 0, "ToHex wrote a non-digit");
            parsed = parsed * 16 + static_cast<std::uint64_t>(DigitValue(c));
        }
        Check(parsed == value, "ToHex lost the value");
        Check(written.size() <= 8 || written.size() == static_cast<std::size_t>(digits),
              "leading zeros beyond the count");
    }
    return 0;
}
