#include "shell/core/plain_envelope.h"

#include <algorithm>
#include <string>

#include "shell/core/message_screen.h"

namespace tessmaren::shell {

std::optional<PageRequest> read_plain_envelope(std::string_view text,
                                               std::string_view channel_key) {
  static constexpr std::string_view key_start = R"({"key":")";
  static constexpr std::string_view cmd_start = R"(","cmd":")";
  static constexpr std::string_view args_start = R"(","payload":{"json":)";
  static constexpr std::string_view end = R"(},"options":null})";
  auto plain = [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; };
  if (!std::all_of(channel_key.begin(), channel_key.end(), plain)) return std::nullopt;
  if (!text.starts_with(key_start) || !text.ends_with(end)) return std::nullopt;
  text.remove_prefix(key_start.size());
  text.remove_suffix(end.size());
  if (text.size() < channel_key.size() ||
      !same_key(text.substr(0, channel_key.size()), channel_key))
    return std::nullopt;
  text.remove_prefix(channel_key.size());
  if (!text.starts_with(cmd_start)) return std::nullopt;
  text.remove_prefix(cmd_start.size());
  std::size_t name_end = 0;
  while (name_end < text.size() && plain(text[name_end])) ++name_end;
  std::string_view name = text.substr(0, name_end);
  text.remove_prefix(name_end);
  if (!text.starts_with(args_start)) return std::nullopt;
  text.remove_prefix(args_start.size());
  // A byte order mark is skipped only at the start of a whole text. The
  // parser takes a NUL byte for the end of its text: what came after one in
  // the arguments would go unread.
  if (text.starts_with('\xef') || text.find('\0') != std::string_view::npos) return std::nullopt;
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return std::nullopt;
  return PageRequest{std::string(name), std::move(args), Json()};
}

}  // namespace tessmaren::shell
