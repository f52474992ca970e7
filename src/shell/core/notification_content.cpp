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

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// The well-formed UTF-8 sequence at the start of the text, or, when there is
// none, its maximal part that could have begun one (at least one byte), as
// Unicode's decoders replace it.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence sequence_at(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {i, false};
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (byte(i) < lo || byte(i) > hi) return {i, false};
  }
  return {length, true};
}

}  // namespace

std::string notification_text(std::string_view text, std::size_t max_bytes, bool keep_line_breaks) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    auto [length, valid] = sequence_at(text.substr(i));
    std::string_view character = valid ? text.substr(i, length) : replacement_character;
    i += length;
    bool c0 = lead < 0x20 && !(keep_line_breaks && (lead == '\n' || lead == '\t'));
    bool c1 = valid && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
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

}  // namespace tessmaren::shell
