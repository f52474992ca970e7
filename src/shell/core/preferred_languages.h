// The languages the page is told the operator prefers, as BCP 47 tags made
// from the POSIX locale settings. A page that feeds navigator.language to Intl
// fails on a tag such as "C", so every tag given out is well formed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessmaren::shell {

// The locale settings as the environment holds them; an unset variable is
// empty, as glibc treats an empty one.
struct LocaleSettings {
  std::string_view language;     // LANGUAGE: a colon-separated list of locale names
  std::string_view lc_all;       // LC_ALL
  std::string_view lc_messages;  // LC_MESSAGES
  std::string_view lang;         // LANG
};

// The tag of one locale name, language[_territory][.codeset][@modifier]:
// "de_DE.UTF-8" -> "de-DE", "sr_RS@latin" -> "sr-Latn-RS". The C and POSIX
// locales (any codeset) are American English. Nothing for a name that holds
// no language.
std::optional<std::string> language_tag_of_locale(std::string_view name);

// Most preferred first, never empty, no duplicates. The messages locale is the
// first set of LC_ALL, LC_MESSAGES, LANG. LANGUAGE comes before it, as for
// gettext, and is ignored, as there, when the messages locale is the plain C
// (or POSIX) locale; C.UTF-8 keeps it. Entries that name no language are
// skipped; when nothing is left, the messages locale's tag, else "en-US".
std::vector<std::string> preferred_languages(const LocaleSettings& settings);

// The tag of a language name as a system that already writes tags gives it
// (Windows: "de-DE", "sr-Latn-RS", "ca-ES-valencia"): language, script and
// region kept, case made regular, variants and extensions dropped. Nothing
// for a name that holds no language.
std::optional<std::string> language_tag_of_name(std::string_view name);

// The one language an engine is given where it takes a single one: the first
// of the system's preferred names that makes a tag, else "en-US".
std::string engine_language(const std::vector<std::string>& system_names);

}  // namespace tessmaren::shell
