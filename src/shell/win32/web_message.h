// The WebView2 message channel carries one-way messages both ways and hands
// answers to whichever document the view shows, so the page-side script ends
// every envelope with its document's identity and the call's number, and
// every answer names both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessmaren::shell::win32 {

// The document (32 lower-case hex digits the page-side script draws once per
// document) and the call's number there.
struct CallTag {
  std::string document;
  std::uint64_t id = 0;
  bool operator==(const CallTag&) const = default;
};

// How many UTF-16 code units at an envelope's end hold the tag: enough for
// ,"doc":"<32 digits>","id":<20 digits>}.
inline constexpr std::size_t call_tag_tail_length = 80;

// The tag the page-side script writes last into its envelope, as in
// {...,"doc":"0123456789abcdef0123456789abcdef","id":17}; read from the end
// of the text (which may be only the envelope's tail), nothing when it is
// not there exactly so.
std::optional<CallTag> call_tag_of(std::string_view envelope_tail);

// The shell's answer ({"ok":...} or {"err":...}) with the tag as the first
// members: {"doc":"...","id":17,"ok":...}.
std::string reply_with_call_tag(const CallTag& tag, std::string_view reply);

// The path of a request under the content address: what follows the origin,
// without query or fragment; "/" when nothing does. Nothing when the address
// is not under the origin.
std::optional<std::string> content_path_of(std::string_view uri, std::string_view origin);

}  // namespace tessmaren::shell::win32
