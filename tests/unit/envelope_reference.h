// The envelope decoder as it was before the streaming reader: the whole
// message parsed into one JSON tree, then its members checked. Kept only as
// the oracle the reader is held to, by the unit tests and the fuzz target.
#pragma once

#include <optional>
#include <string_view>

#include "shell/core/bridge_protocol.h"

namespace tessmaren::testing {

inline std::optional<shell::PageRequest> reference_parse_page_message(
    std::string_view message, std::string_view channel_key) {
  using shell::Json;
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    if (auto repaired = shell::replace_lone_surrogate_escapes(message))
      parsed = Json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  }
  if (!parsed.is_object()) return std::nullopt;
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || channel_key.empty() ||
      key->get_ref<const std::string&>() != channel_key)
    return std::nullopt;
  auto cmd = parsed.find("cmd");
  auto payload = parsed.find("payload");
  if (cmd == parsed.end() || !cmd->is_string() || payload == parsed.end()) return std::nullopt;
  if (!payload->is_object() || payload->size() != 1) return std::nullopt;
  shell::Payload args;
  if (auto json = payload->find("json"); json != payload->end()) {
    args = std::move(*json);
  } else {
    auto it = payload->find("bytes");
    if (it == payload->end() || !it->is_array()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const Json& b : *it) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    args = std::move(bytes);
  }
  shell::PageRequest request{std::move(cmd->get_ref<std::string&>()), std::move(args), Json()};
  if (auto options = parsed.find("options"); options != parsed.end())
    request.options = std::move(*options);
  return request;
}

}  // namespace tessmaren::testing
