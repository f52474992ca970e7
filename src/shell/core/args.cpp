#include "shell/core/args.h"

#include <charconv>

namespace tessmaren::shell {
namespace {

std::string shortest_double(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find_first_of(".eninf") == std::string::npos) text += ".0";
  return text;
}

Error invalid_args(std::string_view command, std::string_view key, const std::string& cause) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + cause};
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + shortest_double(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

Result<std::string> decode_string_arg(std::string_view command, const Payload& args,
                                      std::string_view key) {
  using Out = Result<std::string>;
  if (std::holds_alternative<std::vector<std::uint8_t>>(args))
    return Out{invalid_args(command, key,
                            "command " + std::string(command) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload")};
  const Json& json = std::get<Json>(args);
  auto found = json.is_object() ? json.find(key) : json.end();
  if (!json.is_object() || found == json.end())
    return Out{invalid_args(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key))};
  if (!found->is_string())
    return Out{invalid_args(
        command, key, "invalid type: " + describe_json_value(*found) + ", expected a string")};
  return Out{found->get<std::string>()};
}

}  // namespace tessmaren::shell
