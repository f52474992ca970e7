#include "shell/core/notification_content.h"

namespace tessmaren::shell {

std::string notification_identity(std::string_view program_directory,
                                  std::string_view app_identifier) {
  if (program_directory.ends_with("\\target\\debug") ||
      program_directory.ends_with("\\target\\release"))
    return std::string(powershell_app_id);
  return std::string(app_identifier);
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
  xml += "\"><text id=\"1\">" + xml_escape(title) + "</text><text id=\"2\"></text><text id=\"3\">" +
         xml_escape(body) + "</text></binding></visual><audio silent=\"true\" /></toast>";
  return xml;
}

}  // namespace tessmaren::shell
