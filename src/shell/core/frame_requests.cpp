#include "shell/core/frame_requests.h"

#include <nlohmann/json.hpp>

namespace tessmaren::shell {

namespace {

// The rules' regular expressions take the usual metacharacters; a host is
// letters, digits, dots, dashes and an IPv6 literal's brackets and colons.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::uint16_t> well_known_port(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

}  // namespace

std::string origin_url_pattern(const Origin& origin) {
  std::string pattern = "^";
  pattern.append(escaped(origin.scheme)).append("://").append(escaped(origin.host));
  if (origin.port) {
    std::string port = std::to_string(*origin.port);
    // The engine writes a URL without the scheme's own port; a page may write it.
    bool optional = origin.port == well_known_port(origin.scheme);
    pattern.append(optional ? "(:" : ":").append(port).append(optional ? ")?" : "");
  }
  pattern.append("[/?#]");
  return pattern;
}

std::string foreign_frame_request_rules(const Origin& scada) {
  std::string scada_url = origin_url_pattern(scada);
  nlohmann::json block = {
      {"trigger",
       {{"url-filter", scada_url},
        {"load-context", {"child-frame"}},
        {"unless-frame-url", {scada_url}}}},
      {"action", {{"type", "block"}}},
  };
  // A new frame's first document is asked for while the frame still shows
  // its blank one, whoever made the frame: the SCADA page's own frames must
  // load.
  nlohmann::json new_frame = {
      {"trigger",
       {{"url-filter", scada_url},
        {"load-context", {"child-frame"}},
        {"resource-type", {"document"}},
        {"if-frame-url", {"^about:"}}}},
      {"action", {{"type", "ignore-previous-rules"}}},
  };
  return nlohmann::json::array({block, new_frame}).dump();
}

}  // namespace tessmaren::shell
