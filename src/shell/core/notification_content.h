// What a desktop notification carries on every desktop: its identity and
// its texts, and the one escaping rule for texts put into markup.
#pragma once

#include <string>
#include <string_view>

namespace tessmaren::shell {

inline constexpr std::string_view powershell_app_id =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// A program run from a development build directory (a Windows path ending in
// "\target\debug" or "\target\release", compared byte for byte) has no
// registered identity of its own, so its notifications borrow PowerShell's.
std::string notification_identity(std::string_view program_directory,
                                  std::string_view app_identifier);

// What a page's notification may carry: a title and a body of sane length,
// the same on every desktop.
inline constexpr std::size_t notification_title_limit = 1024;      // bytes of UTF-8
inline constexpr std::size_t notification_body_limit = 16 * 1024;  // bytes of UTF-8

// A notification text as the desktop gets it: valid UTF-8, each ill-formed
// sequence (its maximal part, as Unicode's decoders take it) replaced by
// U+FFFD; control characters dropped (a body keeps its line breaks and tabs);
// then cut to at most max_bytes, between characters.
std::string notification_text(std::string_view text, std::size_t max_bytes, bool keep_line_breaks);

// The directory part of a program path (either separator).
std::string directory_of(std::string_view program_path);

// The one set of escaping rules for texts put into markup: & < > ' " become
// entities, everything else stays as it is.
std::string xml_escape(std::string_view text);

// The toast document (Windows): short, silent, title / empty line / body;
// control characters are dropped as from every notification text (a body
// keeps its line breaks and tabs).
std::string toast_document(std::string_view title, std::string_view body,
                           unsigned windows_major_version);

}  // namespace tessmaren::shell
