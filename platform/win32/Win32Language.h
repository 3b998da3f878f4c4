#pragma once
// The language of the user's Windows interface, for the program to speak it.
#include <optional>
#include <string>

namespace korvane {

// The two-letter code of the user's UI language ("ru", "en", "de"); nothing
// when the system does not name one.
std::optional<std::string> UserUiLanguage();

}  // namespace korvane
