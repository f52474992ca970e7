#include "shell/core/preferred_languages.h"

#include <algorithm>

namespace tessmaren::shell {
namespace {

constexpr std::string_view fallback_tag = "en-US";

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool all_of(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

std::string mapped(std::string_view text, char (*map)(char)) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), map);
  return out;
}

// language[_territory][.codeset][@modifier], cut into its parts.
struct LocaleName {
  std::string_view language;
  std::optional<std::string_view> territory;
  bool has_codeset = false;
  std::string_view modifier;
};

LocaleName split_locale_name(std::string_view name) {
  LocaleName parts;
  if (auto at = name.find('@'); at != std::string_view::npos) {
    parts.modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    parts.has_codeset = true;
    name = name.substr(0, dot);
  }
  // A hyphen as well, so that a name already written as a tag ("pt-BR") is read.
  if (auto sep = name.find_first_of("_-"); sep != std::string_view::npos) {
    parts.territory = name.substr(sep + 1);
    name = name.substr(0, sep);
  }
  parts.language = name;
  return parts;
}

// A region: two letters, or a UN M.49 area of three digits such as 419;
// nothing for anything else.
std::optional<std::string> region_subtag(std::string_view text) {
  if (text.size() == 2 && all_of(text, is_letter)) return mapped(text, to_upper);
  if (text.size() == 3 && all_of(text, is_digit)) return std::string(text);
  return std::nullopt;
}

bool is_c_language(std::string_view language) {
  return equals_ignoring_case(language, "C") || equals_ignoring_case(language, "POSIX");
}

// The C locale with no codeset: the one under which gettext ignores LANGUAGE.
// An unset locale is that one too.
bool is_plain_c_locale(std::string_view name) {
  LocaleName parts = split_locale_name(name);
  return name.empty() || (is_c_language(parts.language) && !parts.territory && !parts.has_codeset);
}

// The modifiers glibc's locales use that have a BCP 47 counterpart: a script
// or a registered variant. Others (@euro and the like) say nothing a page
// needs and are dropped.
struct ModifierMeaning {
  std::string_view modifier;
  std::string_view script;
  std::string_view variant;
};
constexpr ModifierMeaning modifier_meanings[] = {
    {"latin", "Latn", ""},
    {"cyrillic", "Cyrl", ""},
    {"devanagari", "Deva", ""},
    {"valencia", "", "valencia"},
};

}  // namespace

std::optional<std::string> language_tag_of_locale(std::string_view name) {
  LocaleName parts = split_locale_name(name);
  if (is_c_language(parts.language)) return std::string(fallback_tag);
  if (parts.language.size() < 2 || parts.language.size() > 3 || !all_of(parts.language, is_letter))
    return std::nullopt;
  std::string region;
  if (parts.territory) {
    auto subtag = region_subtag(*parts.territory);
    if (!subtag) return std::nullopt;
    region = std::move(*subtag);
  }
  std::string_view script, variant;
  for (const auto& meaning : modifier_meanings) {
    if (equals_ignoring_case(parts.modifier, meaning.modifier)) {
      script = meaning.script;
      variant = meaning.variant;
    }
  }
  std::string tag = mapped(parts.language, to_lower);
  for (std::string_view subtag : {script, std::string_view(region), variant}) {
    if (!subtag.empty()) tag.append("-").append(subtag);
  }
  return tag;
}

std::optional<std::string> language_tag_of_name(std::string_view name) {
  std::vector<std::string_view> subtags;
  while (true) {
    auto sep = name.find_first_of("-_");
    subtags.push_back(name.substr(0, sep));
    if (sep == std::string_view::npos) break;
    name.remove_prefix(sep + 1);
  }
  std::string_view language = subtags[0];
  if (language.size() < 2 || language.size() > 3 || !all_of(language, is_letter))
    return std::nullopt;
  std::string tag = mapped(language, to_lower);
  std::size_t next = 1;
  if (next < subtags.size() && subtags[next].size() == 4 && all_of(subtags[next], is_letter)) {
    std::string script = mapped(subtags[next], to_lower);
    script[0] = to_upper(script[0]);
    tag.append("-").append(script);
    ++next;
  }
  if (next < subtags.size()) {
    if (auto region = region_subtag(subtags[next])) tag.append("-").append(*region);
  }
  return tag;
}

std::string engine_language(const std::vector<std::string>& system_names) {
  for (const auto& name : system_names) {
    if (auto tag = language_tag_of_name(name)) return *tag;
  }
  return std::string(fallback_tag);
}

std::vector<std::string> preferred_languages(const LocaleSettings& settings) {
  std::string_view messages_locale;
  for (std::string_view value : {settings.lc_all, settings.lc_messages, settings.lang}) {
    if (!value.empty()) {
      messages_locale = value;
      break;
    }
  }
  std::vector<std::string> tags;
  auto add = [&tags](std::optional<std::string> tag) {
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end())
      tags.push_back(std::move(*tag));
  };
  if (!is_plain_c_locale(messages_locale)) {
    std::string_view list = settings.language;
    while (!list.empty()) {
      auto colon = list.find(':');
      std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) add(language_tag_of_locale(entry));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  if (tags.empty()) add(language_tag_of_locale(messages_locale));
  if (tags.empty()) tags.emplace_back(fallback_tag);
  return tags;
}

}  // namespace tessmaren::shell
