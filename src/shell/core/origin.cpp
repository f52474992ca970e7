#include "shell/core/origin.h"

#include "shell/core/url.h"

namespace tessmaren::shell {

std::optional<Origin> origin_of(std::string_view url) {
  // As the engines report addresses: only the scheme, host and port count.
  auto parsed = parse_engine_url(url);
  if (!parsed) return std::nullopt;
  const Url& u = parsed.value();
  if (u.scheme == "blob") {
    // blob:<origin>/<uuid>: the inner URL names the origin; no blob of a blob.
    std::string_view inner = url.substr(url.find(':') + 1);
    auto inner_url = parse_engine_url(inner);
    if (!inner_url || inner_url.value().scheme == "blob") return std::nullopt;
    return origin_of(inner);
  }
  if (u.host.empty() || u.scheme == "file") return std::nullopt;
  Origin origin{u.scheme, u.host, u.port_or_known_default()};
  if (origin.host.find(':') != std::string::npos) origin.host = "[" + origin.host + "]";
  return origin;
}

std::string origin_text(const Origin& origin) {
  std::string text = origin.scheme + "://" + origin.host;
  if (origin.port) {
    text += ':';
    text += std::to_string(*origin.port);
  }
  return text;
}

}  // namespace tessmaren::shell
