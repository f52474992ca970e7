// Decoding a page command's named arguments, with the error texts the page
// gets when they do not fit.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/page_call.h"
#include "shell/core/result.h"

namespace tessmaren::shell {

// The string argument `key` of command `command`, or the text the call is
// rejected with.
Result<std::string> decode_string_arg(std::string_view command, const Payload& args,
                                      std::string_view key);

// How a JSON value is named in a type error: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

}  // namespace tessmaren::shell
