#pragma once
// The Phone window's remembered settings as their file holds them: one
// "key=value" a line, UTF-8, with backslashes and line ends escaped so that
// every value stays on its line.
#include <string>
#include <string_view>

#include "app/PhoneWindow.h"

namespace korvane {

std::string FormatPhoneWindowSettings(const PhoneWindowSettings& settings);
// Unknown keys and lines without '=' are passed over; a line may end in CR LF.
PhoneWindowSettings ParsePhoneWindowSettings(std::string_view text);

}  // namespace korvane
