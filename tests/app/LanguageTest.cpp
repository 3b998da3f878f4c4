// The catalogue and the choice of language: every text in every language,
// and the language a user's environment gets.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Language.h"
#include "app/Texts.h"

namespace korvane {
namespace {

// The printf conversions of a text, in order: a translation must take the
// same arguments as its source.
std::string Conversions(const std::string& text) {
    std::string found;
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 2))
        found += text.substr(i, text.find_first_of("diouxXeEfFgGcsp%", i + 1) + 1 - i) + " ";
    return found;
}

TEST(Catalogue, EveryTextInEveryLanguage) {
    const auto languages = KnownLanguages();
    ASSERT_GE(languages.size(), 2u);
    EXPECT_EQ(languages.front(), kSourceLanguage);
    EXPECT_TRUE(IsKnownLanguage(kFallbackLanguage));
    for (const std::string& language : languages) {
        std::vector<const char*> sources(std::begin(texts::kTranslated), std::end(texts::kTranslated));
        sources.insert(sources.end(), std::begin(texts::kPhoneTranslated), std::end(texts::kPhoneTranslated));
        for (const char* source : sources) {
            const char* text = Translation(language, source);
            ASSERT_NE(text, nullptr) << language << " lacks: " << source;
            EXPECT_NE(std::string(text), "") << language << " lacks: " << source;
            EXPECT_EQ(Conversions(text), Conversions(source)) << language << ": " << text;
            // A line break of the source ("\n\r" in a balloon) stays one in every language.
            EXPECT_EQ(std::string(text).find("\n\r") != std::string::npos,
                      std::string(source).find("\n\r") != std::string::npos)
                << language << ": " << text;
        }
    }
}

TEST(Catalogue, TheProgramSpeaksTheLanguageInUse) {
    ASSERT_EQ(CurrentLanguage(), kSourceLanguage);
    EXPECT_STREQ(Tr(texts::kPhoneFound), texts::kPhoneFound);
    ASSERT_TRUE(UseLanguage("en"));
    EXPECT_STREQ(Tr(texts::kPhoneFound), "Phone found!\n\rReading the files...");
    EXPECT_STREQ(Tr(texts::kCopyCaption), "Copying");
    // A text the catalogue lacks is shown as it is.
    EXPECT_STREQ(Tr("Korvane"), "Korvane");
    EXPECT_FALSE(UseLanguage("xx"));
    EXPECT_EQ(CurrentLanguage(), "en");
    ASSERT_TRUE(UseLanguage(kSourceLanguage));
    EXPECT_STREQ(Tr(texts::kPhoneFound), texts::kPhoneFound);
}

TEST(Language, ChosenFromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        const char* expected;
    };
    const Case cases[] = {
        // Nothing set, and the C and POSIX locales: the texts as specified.
        {{}, "ru"},
        {{{"LANG", "C"}}, "ru"},
        {{{"LANG", "POSIX"}}, "ru"},
        {{{"LANG", "C.UTF-8"}}, "ru"},
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {{{"LANG", "ru_UA.KOI8-U"}}, "ru"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        // Every language without a catalogue of its own: English.
        {{{"LANG", "de_DE.UTF-8"}}, "en"},
        {{{"LANG", "uk_UA.UTF-8"}}, "en"},
        {{{"LANG", "sr_RS@latin"}}, "en"},
        // The order: LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
        {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "en"},
        {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "ru"},
        {{{"LANGUAGE", "en"}, {"LC_ALL", "C"}}, "en"},
        {{{"LANGUAGE", "ru"}, {"LC_ALL", "en_US.UTF-8"}}, "ru"},
        // LANGUAGE is a list: its first entry counts.
        {{{"LANGUAGE", "ru:en"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        {{{"LANGUAGE", "en_GB:ru"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
        {{{"LANGUAGE", ":ru"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        // Set but empty counts as not set.
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANGUAGE", ":"}, {"LANG", "ru_RU.UTF-8"}}, "ru"},
    };
    for (const auto& c : cases) {
        const auto getenv = [&c](const char* name) -> const char* {
            const auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        };
        std::string shown;
        for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
        EXPECT_EQ(ChooseLanguage(LanguageFromEnvironment(getenv)), c.expected) << shown;
    }
}

TEST(Language, OptionOverridesTheSystem) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<std::string> system;
        bool ok;
        const char* language;
        Args left;
    };
    const Case cases[] = {
        {{"--demo"}, "en", true, "en", {"--demo"}},
        {{"--demo"}, std::nullopt, true, "ru", {"--demo"}},
        {{"--language", "en", "--demo", "shots"}, "ru", true, "en", {"--demo", "shots"}},
        {{"--demo", "--language=ru"}, "en", true, "ru", {"--demo"}},
        {{"--emulate", "--language", "ru", "--language", "en"}, std::nullopt, true, "en", {"--emulate"}},
        // After "--" it is a folder's name.
        {{"--emulate", "--", "--language"}, "en", true, "en", {"--emulate", "--", "--language"}},
        {{"--language"}, "en", false, "ru", {}},
        {{"--language", "de"}, "en", false, "ru", {}},
        {{"--language="}, "en", false, "ru", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(UseLanguage(kSourceLanguage));
        Args args = c.args;
        std::string error;
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        EXPECT_EQ(SelectLanguage(args, c.system, error), c.ok) << shown;
        EXPECT_EQ(CurrentLanguage(), c.language) << shown;
        EXPECT_EQ(error.empty(), c.ok) << shown << error;
        if (c.ok) {
            EXPECT_EQ(args, c.left) << shown;
        }
    }
    ASSERT_TRUE(UseLanguage(kSourceLanguage));
}

}  // namespace
}  // namespace korvane
