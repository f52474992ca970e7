// Reading a page message's envelope: the command, its arguments and its
// options, from the JSON text the page-side script sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/page_call.h"

namespace tessmaren::shell {

struct PageRequest {
  std::string command;
  Payload args;
  Json options;
};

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

}  // namespace tessmaren::shell
