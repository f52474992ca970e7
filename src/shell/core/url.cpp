#include "shell/core/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <charconv>

namespace tessmaren::shell {
namespace {

std::string range_text(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return s;
}

}  // namespace

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

Result<Url> parse_url(std::string_view text) {
  std::string owned(text);
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, owned.data(), owned.data() + owned.size(), &error_pos) !=
      URI_SUCCESS) {
    return Error{"invalid URL: syntax error at position " +
                 std::to_string(error_pos ? error_pos - owned.data() : 0)};
  }
  Url url;
  url.text = owned;
  url.scheme = lower(range_text(uri.scheme));
  url.host = lower(range_text(uri.hostText));
  std::string port_text = range_text(uri.portText);
  bool has_authority = uri.hostText.first != nullptr;
  std::string path;
  for (UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
    path += '/';
    path += range_text(seg->text);
  }
  if (!uri.absolutePath && !has_authority && !path.empty()) path.erase(0, 1);
  uriFreeUriMembersA(&uri);

  if (url.scheme.empty()) return Error{"invalid URL: relative URL without a base"};
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535)
      return Error{"invalid URL: invalid port number"};
    url.port = static_cast<std::uint16_t>(value);
  }
  if (has_authority && url.host.empty() && (url.scheme == "http" || url.scheme == "https"))
    return Error{"invalid URL: empty host"};
  url.path = (has_authority && path.empty()) ? "/" : path;
  return url;
}

}  // namespace tessmaren::shell
