// Decoding a page command's named arguments, with the error texts the page
// gets when they do not fit.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "shell/invocation.h"

namespace tessmaren::shell {

// Either the decoded value or the error value to reject the call with.
template <class T>
struct Decoded {
  std::variant<T, Json> state;
  bool ok() const { return state.index() == 0; }
  T& value() { return std::get<0>(state); }
  Json& error() { return std::get<1>(state); }
};

// The string argument `key` of command `command`.
Decoded<std::string> decode_string_arg(std::string_view command, const Payload& args,
                                       std::string_view key);

// How a JSON value is named in a type error: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

}  // namespace tessmaren::shell
