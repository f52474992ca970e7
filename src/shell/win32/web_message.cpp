#include "shell/win32/web_message.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr std::size_t document_digits = 32;
constexpr std::size_t max_id_digits = 20;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Takes the literal off the text's end; false when it does not end with it.
bool take_back(std::string_view& text, std::string_view literal) {
  if (!text.ends_with(literal)) return false;
  text.remove_suffix(literal.size());
  return true;
}

}  // namespace

std::optional<CallTag> call_tag_of(std::string_view text) {
  if (!take_back(text, "}")) return std::nullopt;
  std::size_t digits = 0;
  while (digits < text.size() && digits <= max_id_digits) {
    char c = text[text.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  if (digits == 0 || digits > max_id_digits) return std::nullopt;
  std::string_view number = text.substr(text.size() - digits);
  if (number.size() > 1 && number.front() == '0') return std::nullopt;
  CallTag tag;
  for (char c : number) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (tag.id > (UINT64_MAX - digit) / 10) return std::nullopt;
    tag.id = tag.id * 10 + digit;
  }
  text.remove_suffix(digits);
  if (!take_back(text, "\",\"id\":") || text.size() < document_digits) return std::nullopt;
  std::string_view document = text.substr(text.size() - document_digits);
  for (char c : document)
    if (!is_lower_hex(c)) return std::nullopt;
  text.remove_suffix(document_digits);
  if (!take_back(text, ",\"doc\":\"")) return std::nullopt;
  tag.document = std::string(document);
  return tag;
}

std::string reply_with_call_tag(const CallTag& tag, std::string_view reply) {
  std::string out = "{\"doc\":\"" + tag.document + "\",\"id\":" + std::to_string(tag.id);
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
