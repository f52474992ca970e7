#include "shell/core/args.h"

#include <charconv>
#include <cmath>

namespace tessmaren::shell {
namespace {

// The shortest text that reads back as d: the fewest significant digits
// that round-trip, then whichever of the plain and the exponent form is
// shorter (the plain one on a tie), the exponent without a plus sign or
// leading zeros: 1.5, 1e-7, 1e21, -2.5e-300, -0.
std::string shortest_double(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // to_chars writes the exponent's sign always: "e+21", "e-07".
  int exponent = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exponent);
  if (sci[e + 1] == '-') exponent = -exponent;
  const int count = static_cast<int>(digits.size());

  std::string plain;
  if (exponent >= count - 1)
    plain = digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0');
  else if (exponent >= 0)
    plain = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<std::size_t>(exponent) + 1);
  else
    plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  std::string scientific = digits.substr(0, 1);
  if (count > 1) scientific += "." + digits.substr(1);
  scientific += "e" + std::to_string(exponent);
  return sign + (scientific.size() < plain.size() ? scientific : plain);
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
