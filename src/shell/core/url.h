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

}  // namespace tessmaren::shell
