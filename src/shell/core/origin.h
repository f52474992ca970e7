// Web origins: the scheme, host and port that decide what a page may do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessmaren::shell {

struct Origin {
  std::string scheme;                 // lower case
  std::string host;                   // lower case; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;  // the explicit port, else the scheme's well-known one

  bool operator==(const Origin&) const = default;
};

// The origin of an absolute URL. A blob: URL has the origin of the page that
// made it; URLs without a host (data:, about:, file:, javascript:) have none
// that could ever match another.
std::optional<Origin> origin_of(std::string_view url);

// "scheme://host:port", or "scheme://host" for a scheme without a known port:
// the same text the page-side guard builds from the document's location.
std::string origin_text(const Origin& origin);

}  // namespace tessmaren::shell
