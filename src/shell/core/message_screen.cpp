#include "shell/core/message_screen.h"

#include <string>

#include "shell/core/bridge_limits.h"

namespace tessmaren::shell {

namespace {

constexpr std::string_view head_start = R"({"key":")";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The key as the envelope's last member: "key" : "<key>" } and blanks, at
// the very end of the text. The candidate's place follows from the text's
// shape alone.
bool key_is_last_member(std::string_view tail, std::string_view key) {
  std::size_t end = tail.size();
  auto skip_blanks = [&] {
    while (end > 0 && is_blank(tail[end - 1])) --end;
  };
  auto take = [&](std::string_view expected) {
    if (end < expected.size() || tail.substr(end - expected.size(), expected.size()) != expected)
      return false;
    end -= expected.size();
    return true;
  };
  skip_blanks();
  if (!take("}")) return false;
  skip_blanks();
  if (!take("\"") || end < key.size()) return false;
  std::string_view candidate = tail.substr(end - key.size(), key.size());
  end -= key.size();
  if (!take("\"")) return false;
  skip_blanks();
  if (!take(":")) return false;
  skip_blanks();
  return take("\"key\"") && same_key(candidate, key);
}

}  // namespace

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

MessageScreen screen_page_message(const PageMessageText& message, std::string_view channel_key) {
  if (channel_key.empty()) return MessageScreen::drop;
  std::size_t length = message.length();
  std::size_t head_units = head_start.size() + channel_key.size() + 1;
  std::string head = message.slice(0, head_units);
  bool first =
      head.size() == head_units && head.starts_with(head_start) && head.back() == '"' &&
      same_key(std::string_view(head).substr(head_start.size(), channel_key.size()), channel_key);
  if (!first) {
    // Room for the member and blanks around it; the rest of the text is never read.
    std::size_t tail_units = channel_key.size() + 64;
    std::size_t from = length > tail_units ? length - tail_units : 0;
    if (!key_is_last_member(message.slice(from, tail_units), channel_key))
      return MessageScreen::drop;
  }
  return length > max_message_length ? MessageScreen::too_large : MessageScreen::read;
}

}  // namespace tessmaren::shell
