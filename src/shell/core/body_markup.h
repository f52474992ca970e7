// Markup in a freedesktop notification's body: whether the server renders
// it, the body that shows the text as given, and the answer the workers
// share (platform-free: the Linux backend hands it the server's capabilities).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/notification_content.h"

namespace tessmaren::shell {

// Whether a freedesktop notification server with these capabilities renders
// markup in the body (the names are compared exactly).
inline bool renders_body_markup(const std::vector<std::string>& capabilities) {
  return std::ranges::find(capabilities, "body-markup") != capabilities.end();
}

// The body to hand to a notification server so that it shows the text as
// given: escaped for a server that renders markup, unchanged otherwise.
inline std::string server_body(std::string_view text, bool server_renders_markup) {
  return server_renders_markup ? xml_escape(text) : std::string(text);
}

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

inline std::optional<bool> BodyMarkupAnswer::find(std::uint64_t generation) const {
  std::uint64_t word = word_.load();
  if (word == 0 || word / 2 - 1 != generation) return std::nullopt;
  return word % 2 == 1;
}

inline void BodyMarkupAnswer::remember(std::uint64_t generation, bool renders_markup) {
  std::uint64_t word = (generation + 1) * 2 + (renders_markup ? 1 : 0);
  std::uint64_t seen = word_.load();
  // Only forward: a worker whose question took longer than another's may
  // bring an answer about a server that has gone since.
  while ((seen == 0 || seen / 2 - 1 < generation) && !word_.compare_exchange_weak(seen, word)) {
  }
}

}  // namespace tessmaren::shell
