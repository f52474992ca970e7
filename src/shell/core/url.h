// Absolute URLs, parsed by Boost.URL (RFC 3986) on both platforms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace tessmaren::shell {

struct Url {
  std::string text;    // as given
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for URLs without an authority
  std::optional<std::uint16_t> port;
  std::string path;  // "/" when the URL has an authority and no path

  // The explicit port, else the scheme's well-known one (http 80, https 443).
  std::optional<std::uint16_t> port_or_known_default() const;
};

Result<Url> parse_url(std::string_view text);

// An address as an engine commits or reports it. Both engines leave some
// characters raw after the host that RFC 3986 does not take there (WebKitGTK
// and WebView2 alike: `{ } | ^ [ ] \ ``, a second '#', a '%' without two hex
// digits); those are escaped before parsing, so only the scheme, host and
// port are held to the RFC. The text stays as given.
Result<Url> parse_engine_url(std::string_view text);

}  // namespace tessmaren::shell
