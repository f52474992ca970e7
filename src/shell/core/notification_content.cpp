#include "shell/core/notification_content.h"

#include <algorithm>

namespace tessmaren::shell {

std::string notification_identity(std::string_view program_directory,
                                  std::string_view app_identifier) {
  if (program_directory.ends_with("\\target\\debug") ||
      program_directory.ends_with("\\target\\release"))
    return std::string(powershell_app_id);
  return std::string(app_identifier);
}

namespace {

// The length of the UTF-8 sequence a byte starts; 1 for a stray one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string notification_text(std::string_view text, std::size_t max_bytes, bool keep_line_breaks) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = std::min(sequence_length(lead), text.size() - i);
    std::string_view character = text.substr(i, length);
    i += length;
    bool c0 = lead < 0x20 && !(keep_line_breaks && (lead == '\n' || lead == '\t'));
    bool c1 = lead == 0xC2 && length == 2 && static_cast<unsigned char>(character[1]) < 0xA0;
    if (c0 || lead == 0x7F || c1) continue;
    if (out.size() + character.size() > max_bytes) break;
    out += character;
  }
  return out;
}

std::string directory_of(std::string_view program_path) {
  auto at = program_path.find_last_of("/\\");
  if (at == std::string_view::npos) return {};
  return std::string(program_path.substr(0, at == 0 ? 1 : at));
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string toast_document(std::string_view title, std::string_view body,
                           unsigned windows_major_version) {
  std::string_view tmpl = windows_major_version >= 7 ? "ToastGeneric" : "ToastText04";
  std::string xml = "<toast duration=\"short\"><visual><binding template=\"";
  xml += tmpl;
  // XML has no place for control characters, not even as references: one
  // would make the document fail to load and the toast be lost.
  constexpr std::size_t whole = std::string_view::npos;
  xml += "\"><text id=\"1\">" + xml_escape(notification_text(title, whole, false)) +
         "</text><text id=\"2\"></text><text id=\"3\">" +
         xml_escape(notification_text(body, whole, true)) +
         "</text></binding></visual><audio silent=\"true\" /></toast>";
  return xml;
}

bool renders_body_markup(const std::vector<std::string>& capabilities) {
  return std::ranges::find(capabilities, "body-markup") != capabilities.end();
}

std::string server_body(std::string_view text, bool server_renders_markup) {
  return server_renders_markup ? xml_escape(text) : std::string(text);
}

std::optional<bool> BodyMarkupAnswer::find(std::uint64_t generation) const {
  std::uint64_t word = word_.load();
  if (word == 0 || word / 2 - 1 != generation) return std::nullopt;
  return word % 2 == 1;
}

void BodyMarkupAnswer::remember(std::uint64_t generation, bool renders_markup) {
  std::uint64_t word = (generation + 1) * 2 + (renders_markup ? 1 : 0);
  std::uint64_t seen = word_.load();
  // Only forward: a worker whose question took longer than another's may
  // bring an answer about a server that has gone since.
  while ((seen == 0 || seen / 2 - 1 < generation) && !word_.compare_exchange_weak(seen, word)) {
  }
}

}  // namespace tessmaren::shell
