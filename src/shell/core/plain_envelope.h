// The page message the page-side script sends on WebKit, read by its exact
// text: the common call costs one parse of its arguments.
#pragma once

#include <optional>
#include <string_view>

#include "shell/core/page_envelope.h"

namespace tessmaren::shell {

// The envelope exactly as the page-side script writes it on WebKit, with a
// command name of plain printable ASCII and no options:
//   {"key":"<key>","cmd":"<name>","payload":{"json":<arguments>},"options":null}
// Only the arguments go through the JSON parser. Anything else, arguments
// that do not parse included, is left to the reader.
std::optional<PageRequest> read_plain_envelope(std::string_view text, std::string_view channel_key);

}  // namespace tessmaren::shell
