#include "shell/core/bridge_replies.h"

#include "shell/core/bridge_limits.h"

namespace tessmaren::shell {

// Written around the value's own text: no object of one member is built (and
// the value copied into it) for every answer.
std::string encode_reply(const Reply& reply) {
  std::string_view head = reply.ok ? R"({"ok":)" : R"({"err":)";
  std::string out;
  // Most answers are null: written without starting the library's serializer.
  if (reply.value.is_null()) return out.append(head).append("null}");
  // Text that is not valid UTF-8 is replaced rather than failing the answer.
  std::string value = reply.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  out.reserve(head.size() + value.size() + 1);
  out.append(head).append(value).push_back('}');
  return out;
}

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string message_too_large() {
  return "page message too large: the shell reads at most " + std::to_string(max_message_length) +
         " characters";
}

std::string message_too_deep() {
  return "page message nested too deeply: the shell reads at most " +
         std::to_string(max_message_depth) + " levels";
}

std::string too_many_calls_in_flight() {
  return "too many calls in flight: at most " + std::to_string(max_calls_in_flight) +
         " per page wait for their answer";
}

}  // namespace tessmaren::shell
