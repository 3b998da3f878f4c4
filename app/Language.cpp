/*
 * Keeps the program's current language and looks texts up in it. SelectLanguage settles the
 * language from the arguments or, without the option, from what the system asks for, and stores it
 * through UseLanguage; Tr then reads it for each text. A code is stored only if it is the source
 * language or in the catalogue, so lookups never run with an unknown one.
 */
#include "app/Language.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace korvane {

namespace {

// Chosen before the first window and read by every text afterwards, on the
// one GUI thread.
std::string gLanguage(kSourceLanguage);

// The source language is not a translated one, so callers test for it before they come here.
const CatalogueLanguage* Find(std::string_view code) {
    for (const auto& language : TranslatedLanguages())
        if (code == language.Code) return &language;
    return nullptr;
}

std::string LanguageList() {
    std::string list;
    for (const auto& code : KnownLanguages()) list += (list.empty() ? "" : ", ") + code;
    return list;
}

}  // namespace

std::vector<std::string> KnownLanguages() {
    std::vector<std::string> codes{std::string(kSourceLanguage)};
    for (const auto& language : TranslatedLanguages()) codes.emplace_back(language.Code);
    return codes;
}

bool IsKnownLanguage(std::string_view code) {
    return code == kSourceLanguage || Find(code) != nullptr;
}

std::optional<std::string> LanguageOfLocale(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX") return std::nullopt;
    std::string code(language);
    // The cast to unsigned char matters, as tolower is undefined for most negative values.
    // "EN_us.UTF-8" gives "en".
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

std::optional<std::string> LanguageFromEnvironment(const std::function<const char*(const char*)>& getenv) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string_view name(value);
        // LANGUAGE is a list by preference ("en_GB:en"): the first entry counts.
        if (std::string_view(variable) == "LANGUAGE") {
            // Leading colons are skipped: ":en_GB:en" gives "en_GB". For a value of colons alone
            // the search gives npos, cut down to the size here, and the next variable is asked.
            name.remove_prefix(std::min(name.find_first_not_of(':'), name.size()));
            name = name.substr(0, name.find(':'));
            if (name.empty()) continue;
        }
        // The first variable with a value decides even when it names no language: LC_ALL=C hides
        // LANG=ru_RU.
        return LanguageOfLocale(name);
    }
    return std::nullopt;
}

std::string ChooseLanguage(const std::optional<std::string>& asked) {
    if (!asked) return std::string(kSourceLanguage);
    return IsKnownLanguage(*asked) ? *asked : std::string(kFallbackLanguage);
}

bool SelectLanguage(std::vector<std::string>& args, const std::optional<std::string>& systemLanguage,
                    std::string& error) {
    constexpr std::string_view kOption = "--language";
    std::optional<std::string> given;
    // erase invalidates the iterators from arg on, so the loop continues from its result and asks
    // for the end anew. Of several options the last one counts.
    for (auto arg = args.begin(); arg != args.end() && *arg != "--";) {
        if (*arg == kOption) {
            if (std::next(arg) == args.end()) {
                error = "--language takes a language: " + LanguageList();
                return false;
            }
            given = *std::next(arg);
            arg = args.erase(arg, std::next(arg, 2));
        } else if (arg->starts_with(std::string(kOption) + "=")) {
            given = arg->substr(kOption.size() + 1);
            arg = args.erase(arg);
        } else {
            ++arg;
        }
    }
    // A language given by option must be known; one the system asks for falls back instead.
    if (given && !IsKnownLanguage(*given)) {
        error = "unknown language '" + *given + "'; known: " + LanguageList();
        return false;
    }
    return UseLanguage(given ? *given : ChooseLanguage(systemLanguage));
}

bool UseLanguage(std::string_view code) {
    if (!IsKnownLanguage(code)) return false;
    gLanguage = code;
    return true;
}

std::string_view CurrentLanguage() {
    return gLanguage;
}

const char* Translation(std::string_view language, const char* source) {
    if (language == kSourceLanguage) return source;
    const CatalogueLanguage* found = Find(language);
    if (found == nullptr) return nullptr;
    // Texts are compared by content, so source need not be the catalogue's own pointer.
    for (const auto& entry : found->Entries)
        if (std::strcmp(entry.Source, source) == 0) return entry.Translation;
    return nullptr;
}

const char* Tr(const char* source) {
    const char* text = Translation(gLanguage, source);
    // An empty translation counts as missing, so the user sees the source text rather than
    // nothing.
    return text != nullptr && *text != '\0' ? text : source;
}

}  // namespace korvane
