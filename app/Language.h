#pragma once
// The language the program speaks to the user. Russian is the source: the
// texts of app/Texts.h are Russian, and the catalogue (po/*.po, one file per
// language, made into a table at build time) gives each of them in the
// other languages. The language is chosen once at start, before the first
// window, and holds for the whole run: every text the user sees goes through
// Tr().
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view kSourceLanguage = "ru";
// Spoken to a user whose language the catalogue does not have.
inline constexpr std::string_view kFallbackLanguage = "en";

struct CatalogueEntry {
    const char* Source;
    const char* Translation;
};

struct CatalogueLanguage {
    const char* Code;
    std::span<const CatalogueEntry> Entries;
};

// The translated languages, one per po/*.po, in the order of their codes.
// Made at build time (cmake/KorvaneCatalogue.cmake).
std::span<const CatalogueLanguage> TranslatedLanguages();

// The source language first, then every translated one.
std::vector<std::string> KnownLanguages();
bool IsKnownLanguage(std::string_view code);

// The language a locale name or a LANGUAGE entry names: "ru_RU.UTF-8" and
// "ru" give "ru", "en_GB@euro" gives "en". The C and POSIX locales (also
// "C.UTF-8") and an empty name give nothing: no language was asked for.
std::optional<std::string> LanguageOfLocale(std::string_view name);

// The language the environment asks for: the first of LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES and LANG that is set and not empty. getenv is
// std::getenv in the program, a table in tests.
std::optional<std::string> LanguageFromEnvironment(const std::function<const char*(const char*)>& getenv);

// What the program speaks when the system asks for a language (none asked:
// the source language, the texts as they always were): that language when
// the catalogue has it, else the fallback.
std::string ChooseLanguage(const std::optional<std::string>& asked);

// Takes `--language CODE` (or `--language=CODE`) out of the program's
// arguments, wherever it stands before a "--", and makes the program speak
// that language; without the option, the one the system asks for
// (ChooseLanguage). False, with the reason in error, for a language the
// catalogue lacks or an option without one.
bool SelectLanguage(std::vector<std::string>& args, const std::optional<std::string>& systemLanguage,
                    std::string& error);

// The program-wide language from now on; false, and nothing changed, for a
// language the catalogue does not have.
bool UseLanguage(std::string_view code);
std::string_view CurrentLanguage();

// A text of app/Texts.h in the current language. A text the language lacks
// is shown as it is in the source.
const char* Tr(const char* source);
// The text in the given language; nothing when the catalogue lacks it.
const char* Translation(std::string_view language, const char* source);

}  // namespace korvane
