// The wire format between the page-side script and the shell, and the texts
// the page gets back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace tessmaren::shell {

// The separator of namespaced command names: "<family>|<operation>".
inline constexpr char command_separator = '|';

struct PageRequest {
  std::string command;
  Payload args;
  Json options;
};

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

// The page-side bridge script with the channel key written in.
std::string bridge_script_with_key(std::string_view script_template, std::string_view key);

}  // namespace tessmaren::shell
