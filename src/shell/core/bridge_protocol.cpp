#include "shell/core/bridge_protocol.h"

namespace tessmaren::shell {
namespace {

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guessed key was right.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Values are moved, never copied: copying a JSON value recurses, and a page
// may nest its arguments arbitrarily deep.
std::optional<Payload> parse_payload(Json& payload) {
  if (!payload.is_object() || payload.size() != 1) return std::nullopt;
  if (auto it = payload.find("json"); it != payload.end()) return Payload{std::move(*it)};
  auto it = payload.find("bytes");
  if (it == payload.end() || !it->is_array()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->size());
  for (const Json& b : *it) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return Payload{std::move(bytes)};
}

constexpr std::string_view head_start = R"({"key":")";

}  // namespace

std::size_t Utf8MessageText::length() const {
  std::size_t units = 0;
  for (char c : text_) {
    auto u = static_cast<unsigned char>(c);
    if ((u & 0xC0) != 0x80) units += u >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
  }
  return units;
}

std::string Utf8MessageText::slice(std::size_t from, std::size_t units) const {
  // Byte offsets of the code units from and from + units.
  std::size_t begin = text_.size(), end = text_.size(), unit = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    auto u = static_cast<unsigned char>(text_[i]);
    if ((u & 0xC0) == 0x80) continue;
    if (unit >= from && begin == text_.size()) begin = i;
    std::size_t width = u >= 0xF0 ? 2 : 1;
    if (unit + width > from + units) {
      end = i;
      break;
    }
    unit += width;
  }
  if (begin > end) begin = end;
  return std::string(text_.substr(begin, end - begin));
}

namespace {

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

bool nests_deeper_than(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// A JavaScript string may hold a lone UTF-16 surrogate, which JSON.stringify
// writes as a "\udXXX" escape that strict JSON parsers refuse. Such escapes
// become U+FFFD, so the call is still answered.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view json) {
  auto escape_at = [&json](std::size_t i, unsigned& unit) {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return false;
    unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = json[k];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return true;
  };
  std::string out;
  bool changed = false;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    unsigned unit = 0, next = 0;
    if (!escape_at(i, unit)) {  // another escape: copy it whole
      out += c;
      if (i + 1 < json.size()) out += json[++i];
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json.substr(i, 12));
      i += 11;
    } else if (high || low) {
      out += "\\ufffd";
      changed = true;
      i += 5;
    } else {
      out.append(json.substr(i, 6));
      i += 5;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<PageRequest> parse_page_message(std::string_view message,
                                              std::string_view channel_key) {
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    if (auto repaired = replace_lone_surrogate_escapes(message))
      parsed = Json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  }
  if (!parsed.is_object()) return std::nullopt;
  auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || channel_key.empty() ||
      !same_key(key->get_ref<const std::string&>(), channel_key))
    return std::nullopt;
  auto cmd = parsed.find("cmd");
  auto payload = parsed.find("payload");
  if (cmd == parsed.end() || !cmd->is_string() || payload == parsed.end()) return std::nullopt;
  auto args = parse_payload(*payload);
  if (!args) return std::nullopt;
  PageRequest request{std::move(cmd->get_ref<std::string&>()), std::move(*args), Json()};
  if (auto options = parsed.find("options"); options != parsed.end())
    request.options = std::move(*options);
  return request;
}

// Written around the value's own text: no object of one member is built (and
// the value copied into it) for every answer.
std::string encode_reply(const Reply& reply) {
  std::string out = reply.ok ? R"({"ok":)" : R"({"err":)";
  // Text that is not valid UTF-8 is replaced rather than failing the answer.
  out += reply.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += '}';
  return out;
}

std::optional<NamespacedName> split_namespaced(std::string_view command) {
  auto at = command.find(command_separator);
  if (at == std::string_view::npos) return std::nullopt;
  return NamespacedName{command.substr(0, at), command.substr(at + 1)};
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

std::string bridge_script_with_key(std::string_view script_template, std::string_view key) {
  static constexpr std::string_view token = "__TESSMAREN_CHANNEL_KEY__";
  std::string out(script_template);
  if (auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), key);
  return out;
}

}  // namespace tessmaren::shell

namespace tessmaren::shell {

std::string guarded_page_script(std::string_view guard_template,
                                const std::vector<std::string>& origins, std::string_view script) {
  static constexpr std::string_view origins_token = "__TESSMAREN_PAGE_ORIGINS__";
  static constexpr std::string_view script_token = "/* __TESSMAREN_PAGE_SCRIPT__ */";
  std::string out(guard_template);
  if (auto at = out.find(origins_token); at != std::string::npos)
    out.replace(at, origins_token.size(), Json(origins).dump());
  if (auto at = out.find(script_token); at != std::string::npos)
    out.replace(at, script_token.size(), script);
  return out;
}

}  // namespace tessmaren::shell
