#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {

std::optional<std::uint64_t> call_id_of(std::string_view envelope) {
  if (!envelope.ends_with('}')) return std::nullopt;
  std::string_view body = envelope.substr(0, envelope.size() - 1);
  std::size_t digits = 0;
  while (digits < body.size() && digits < 20) {
    char c = body[body.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  constexpr std::string_view marker = ",\"id\":";
  std::string_view number = body.substr(body.size() - digits);
  if (!body.substr(0, body.size() - digits).ends_with(marker)) return std::nullopt;
  if (number.size() > 1 && number.front() == '0') return std::nullopt;
  std::uint64_t id = 0;
  for (char c : number) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
    id = id * 10 + digit;
  }
  return id;
}

std::string reply_with_call_id(std::uint64_t id, std::string_view reply) {
  std::string out = "{\"id\":" + std::to_string(id);
  if (reply.size() > 2 && reply.front() == '{') {
    out += ',';
    out.append(reply.substr(1));
  } else {
    out += '}';
  }
  return out;
}

std::optional<std::string> content_path_of(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
    return std::nullopt;  // another host that merely begins the same way
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

}  // namespace tessmaren::shell::win32
