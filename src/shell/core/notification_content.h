// What a desktop notification carries: its identity, for Windows the toast
// document, and for a freedesktop notification server the body as it shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The toast XML: short, silent, title / empty line / body; control
// characters are dropped as from every notification text (a body keeps its
// line breaks and tabs).
std::string toast_document(std::string_view title, std::string_view body,
                           unsigned windows_major_version);

// Whether a freedesktop notification server with these capabilities renders
// markup in the body (the names are compared exactly).
bool renders_body_markup(const std::vector<std::string>& capabilities);

// The body to hand to a notification server so that it shows the text as
// given: escaped for a server that renders markup, unchanged otherwise.
std::string server_body(std::string_view text, bool server_renders_markup);

// The last known answer about body markup, tagged with the generation of the
// notification server it came from (a count the backend raises whenever the
// server's name changes owner). Notification workers read and store it at
// once without a lock: the answer and its generation share one atomic word, so
// a reader never sees one without the other, and an answer about an older
// generation never replaces one about a newer.
class BodyMarkupAnswer {
 public:
  // The answer about this generation, if one is known.
  std::optional<bool> find(std::uint64_t generation) const;
  void remember(std::uint64_t generation, bool renders_markup);

 private:
  // (generation + 1) * 2 + renders_markup; 0 while nothing is known.
  std::atomic<std::uint64_t> word_{0};
};

}  // namespace tessmaren::shell
