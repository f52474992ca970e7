#include "shell/core/preferred_languages.h"

#include <gtest/gtest.h>

#include <regex>

namespace tessmaren::shell {
namespace {

using Tags = std::vector<std::string>;

// RFC 5646 langtag without extensions and private use: what Intl accepts.
bool is_well_formed_tag(const std::string& tag) {
  static const std::regex langtag(
      "[A-Za-z]{2,3}(-[A-Za-z]{4})?(-([A-Za-z]{2}|[0-9]{3}))?"
      "(-([A-Za-z0-9]{5,8}|[0-9][A-Za-z0-9]{3}))*");
  return std::regex_match(tag, langtag);
}

TEST(PreferredLanguages, LocaleNamesBecomeTags) {
  struct Case {
    const char* name;
    std::optional<std::string> tag;
  } cases[] = {
      {"de_DE.UTF-8", "de-DE"},
      {"pt_BR", "pt-BR"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"sr_RS.UTF-8@latin", "sr-Latn-RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
      {"ks_IN@devanagari", "ks-Deva-IN"},
      {"ca_ES.UTF-8@valencia", "ca-ES-valencia"},
      {"de_DE@euro", "de-DE"},   // a modifier without a tag counterpart is dropped
      {"aa_ER@saaho", "aa-ER"},  // likewise
      {"fr", "fr"},
      {"fr.UTF-8", "fr"},
      {"ast_ES.UTF-8", "ast-ES"},  // three-letter language
      {"es_419", "es-419"},        // UN M.49 area
      {"DE_de.utf8", "de-DE"},     // case put right
      {"pt-BR", "pt-BR"},          // already written as a tag
      {"en_US.ISO-8859-1", "en-US"},
      {"C", "en-US"},
      {"C.UTF-8", "en-US"},
      {"C.utf8", "en-US"},
      {"POSIX", "en-US"},
      {"c", "en-US"},
      {"", std::nullopt},
      {".UTF-8", std::nullopt},
      {"@latin", std::nullopt},
      {"_DE", std::nullopt},
      {"d_DE", std::nullopt},          // one letter is no language
      {"german", std::nullopt},        // an alias name, not a language code
      {"UTF-8", std::nullopt},         // a codeset alone (LC_CTYPE=UTF-8 from other systems)
      {"de_DEU", std::nullopt},        // three-letter territory
      {"de_D1", std::nullopt},         // neither letters nor digits
      {"de_DE_x", std::nullopt},       // more parts than a locale name has
      {"zh-Hant-TW", std::nullopt},    // a tag with a script is no locale name
      {"de DE", std::nullopt},         // space
      {"d\xc3\xa9_DE", std::nullopt},  // non-ASCII letter
      {"/usr/lib/locale/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(language_tag_of_locale(c.name), c.tag) << c.name;
}

TEST(PreferredLanguages, TakenFromTheLocaleSettingsInGettextOrder) {
  struct Case {
    const char* what;
    LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    Tags expected;
  } cases[] = {
      {"nothing set", {}, {"en-US"}},
      {"LANG", {"", "", "", "de_DE.UTF-8"}, {"de-DE"}},
      {"LC_MESSAGES over LANG", {"", "", "fr_FR.UTF-8", "de_DE.UTF-8"}, {"fr-FR"}},
      {"LC_ALL over LC_MESSAGES", {"", "it_IT", "fr_FR.UTF-8", "de_DE.UTF-8"}, {"it-IT"}},
      {"empty LC_ALL counts as unset", {"", "", "fr_FR", "de_DE"}, {"fr-FR"}},
      {"LANGUAGE over all, as a list",
       {"pt_BR:pt:en", "de_DE.UTF-8", "", ""},
       {"pt-BR", "pt", "en"}},
      {"LANGUAGE entries in locale form",
       {"sr_RS@latin:de_DE.UTF-8", "", "", "en_US"},
       {"sr-Latn-RS", "de-DE"}},
      {"empty LANGUAGE entries", {"::de::fr:", "", "", "en_US.UTF-8"}, {"de", "fr"}},
      {"duplicates once, in first place",
       {"de_DE:de_DE.UTF-8:de:de_DE@euro", "", "", "en_US"},
       {"de-DE", "de"}},
      {"C in LANGUAGE is English", {"de:C", "", "", "fr_FR"}, {"de", "en-US"}},
      {"LANGUAGE entries that name no language skipped",
       {"xx yy:german:es", "", "", "fr_FR"},
       {"es"}},
      {"LANGUAGE naming nothing falls back to the locale",
       {"german::", "", "", "fr_FR"},
       {"fr-FR"}},
      {"LANGUAGE of only colons", {":::", "", "", "fr_FR"}, {"fr-FR"}},
      // gettext ignores LANGUAGE under the plain C locale, not under C.UTF-8.
      {"LANGUAGE ignored under C", {"de", "", "", "C"}, {"en-US"}},
      {"LANGUAGE ignored under POSIX", {"de", "POSIX", "", "fr_FR"}, {"en-US"}},
      {"LANGUAGE ignored with no locale set", {"de", "", "", ""}, {"en-US"}},
      {"LANGUAGE kept under C.UTF-8", {"de:fr", "", "", "C.UTF-8"}, {"de", "fr"}},
      {"C.UTF-8", {"", "", "", "C.UTF-8"}, {"en-US"}},
      {"POSIX", {"", "", "", "POSIX"}, {"en-US"}},
      {"C messages locale under a real LANG", {"", "", "C", "de_DE.UTF-8"}, {"en-US"}},
      {"locale that names no language", {"", "", "", "UTF-8"}, {"en-US"}},
      {"locale naming nothing, LANGUAGE naming nothing", {"german", "", "", "xx_YYY"}, {"en-US"}},
  };
  for (const auto& c : cases) EXPECT_EQ(preferred_languages(c.settings), c.expected) << c.what;
}

TEST(PreferredLanguages, EveryTagIsWellFormedWhateverTheSettings) {
  const char* values[] = {"",
                          "C",
                          "POSIX",
                          "C.UTF-8",
                          "de_DE.UTF-8",
                          "sr_RS@latin",
                          "es_419",
                          "ca_ES@valencia",
                          "UTF-8",
                          ":",
                          "::de::",
                          "@",
                          ".",
                          "_",
                          "-",
                          "x",
                          "en_",
                          "en_.UTF-8",
                          "en@",
                          "\xff\xfe",
                          "de_DE\n",
                          "de\tDE",
                          "en_US:fr:\x01",
                          "12_34",
                          "a_b_c_d"};
  for (const char* language : values) {
    for (const char* lang : values) {
      LocaleSettings settings{language, "", "", lang};
      Tags tags = preferred_languages(settings);
      ASSERT_FALSE(tags.empty()) << "LANGUAGE=" << language << " LANG=" << lang;
      for (const auto& tag : tags)
        EXPECT_TRUE(is_well_formed_tag(tag))
            << "'" << tag << "' from LANGUAGE=" << language << " LANG=" << lang;
    }
  }
}

// Windows names its preferred UI languages as tags already; the engine
// takes one, the first that holds a language.
TEST(PreferredLanguages, TheEngineGetsTheFirstSystemNameThatMakesATag) {
  struct Case {
    std::vector<std::string> names;
    std::string language;
  } cases[] = {
      {{"de-DE", "en-US"}, "de-DE"},  {{"sr-latn-rs"}, "sr-Latn-RS"},
      {{"zh-Hans-CN"}, "zh-Hans-CN"}, {{"ca-ES-valencia"}, "ca-ES"},
      {{"es-419"}, "es-419"},         {{"fr"}, "fr"},
      {{"EN_gb"}, "en-GB"},           {{"", "x", "12-34", "de-DE"}, "de-DE"},
      {{"de-Deutschland"}, "de"},     {{}, "en-US"},
      {{"", "-", "\xff"}, "en-US"},
  };
  for (const auto& c : cases) {
    std::string language = engine_language(c.names);
    EXPECT_EQ(language, c.language) << ::testing::PrintToString(c.names);
    EXPECT_TRUE(is_well_formed_tag(language)) << language;
  }
}

}  // namespace
}  // namespace tessmaren::shell
