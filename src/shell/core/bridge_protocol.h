// The wire format between the page-side script and the shell, and the texts
// the page gets back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/page_call.h"

namespace tessmaren::shell {

// The separator of namespaced command names: "<family>|<operation>".
inline constexpr char command_separator = '|';

struct PageRequest {
  std::string command;
  Payload args;
  Json options;
};

// What a page message may cost before the shell reads it. The length is in
// UTF-16 code units, as the engine holds the text: room for a call of two
// 64 MiB texts.
inline constexpr std::size_t max_message_length = std::size_t{160} << 20;
// Deeper than any engine serialises arguments, shallow enough that a message
// of nothing but brackets cannot hold the parser for long.
inline constexpr std::size_t max_message_depth = std::size_t{1} << 18;
// Calls of one document that may wait for their answer at a time; the
// page-side script never sends more.
inline constexpr std::size_t max_calls_in_flight = 128;

// A page message as the engine holds it, read only as far as needed.
class PageMessageText {
 public:
  virtual ~PageMessageText() = default;
  virtual std::size_t length() const = 0;  // in UTF-16 code units
  // The code units [from, from + units) (cut at the end), as UTF-8.
  virtual std::string slice(std::size_t from, std::size_t units) const = 0;
  virtual std::string whole() const = 0;  // as UTF-8; may throw std::bad_alloc
};

// A message already held as UTF-8 text.
class Utf8MessageText final : public PageMessageText {
 public:
  explicit Utf8MessageText(std::string_view text) : text_(text) {}
  std::size_t length() const override;
  std::string slice(std::size_t from, std::size_t units) const override;
  std::string whole() const override { return std::string(text_); }

 private:
  std::string_view text_;
};

enum class MessageScreen {
  drop,       // not from the page-side script: neither read nor answered
  too_large,  // from the script, but larger than the shell reads
  read,
};

// Decides on a few code units at the message's ends: the key is the
// envelope's first member, {"key":"<key>", as the page-side script writes it,
// or its last, "key": "<key>"}, as a general JSON writer may put it. Where
// the key would be depends only on the message, and the key is compared in
// constant time.
MessageScreen screen_page_message(const PageMessageText& message, std::string_view channel_key);

// Whether JSON text nests arrays and objects deeper than the limit.
bool nests_deeper_than(std::string_view json, std::size_t limit);

// A message from the page-side script: the JSON text
//   {"key": K, "cmd": NAME, "payload": {"json": V} | {"bytes": [0..255, ...]}, "options": O}
// Nothing when it is malformed or its key is not the channel key: such a
// message is neither executed nor answered.
std::optional<PageRequest> parse_page_message(std::string_view message,
                                              std::string_view channel_key);

// The JSON text with every escaped lone UTF-16 surrogate replaced by U+FFFD;
// nothing when there was none.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view json);

// The answer the page-side script settles its promise with:
// {"ok": value} or {"err": value}.
std::string encode_reply(const Reply& reply);

struct NamespacedName {
  std::string_view family;
  std::string_view operation;
};
std::optional<NamespacedName> split_namespaced(std::string_view command);

std::string command_not_found(std::string_view command);
std::string command_not_allowed(std::string_view command);
std::string message_too_large();
std::string message_too_deep();
std::string too_many_calls_in_flight();

// The page-side bridge script with the channel key written in.
std::string bridge_script_with_key(std::string_view script_template, std::string_view key);

// A page-side script inside the page guard: it runs only in a top-level
// document of one of the origins (as origin_text writes them).
std::string guarded_page_script(std::string_view guard_template,
                                const std::vector<std::string>& origins, std::string_view script);

}  // namespace tessmaren::shell
