#include "shell/core/url.h"

#include <boost/url/grammar/parse.hpp>
#include <boost/url/rfc/relative_ref_rule.hpp>
#include <boost/url/rfc/uri_reference_rule.hpp>
#include <boost/url/rfc/uri_rule.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <charconv>

namespace tessmaren::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

using boost::urls::relative_ref_rule;
using boost::urls::uri_reference_rule;
using boost::urls::uri_rule;
namespace grammar = boost::urls::grammar;

// How far one form of URI reference reaches into the text.
template <class Rule>
std::size_t reach(std::string_view text, const Rule& rule) {
  const char* at = text.data();
  (void)grammar::parse(at, text.data() + text.size(), rule);
  return static_cast<std::size_t>(at - text.data());
}

// Where the text stops being a URI reference, if it does.
std::optional<std::size_t> first_wrong_character(
    std::string_view text, const boost::urls::result<boost::urls::url_view>& parsed,
    const char* stop) {
  if (!parsed) return std::max(reach(text, uri_rule), reach(text, relative_ref_rule));
  // After an authority the path is empty or starts with '/'; Boost.URL 1.81
  // also takes one that does not ("https://host:12a/" as port 12, path "a/").
  std::string_view path = parsed->encoded_path();
  if (parsed->has_authority() && !path.empty() && path.front() != '/')
    return static_cast<std::size_t>(path.data() - text.data());
  // The rule takes the longest URI reference the text starts with.
  if (stop != text.data() + text.size()) return static_cast<std::size_t>(stop - text.data());
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port) return port;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

Result<Url> parse_url(std::string_view text) {
  const char* const begin = text.data();
  const char* at = begin;
  auto parsed = grammar::parse(at, begin + text.size(), uri_reference_rule);
  if (auto wrong = first_wrong_character(text, parsed, at))
    return Error{"invalid URL: syntax error at position " + std::to_string(*wrong)};
  const boost::urls::url_view& uri = *parsed;

  Url url;
  url.text = std::string(text);
  url.scheme = lower(uri.scheme());
  // An IPv6 literal without its brackets: the origin adds them back.
  url.host = lower(uri.encoded_host_address());
  if (!uri.has_scheme()) return Error{"invalid URL: relative URL without a base"};
  if (std::string_view port_text = uri.port(); !port_text.empty()) {
    unsigned value = 0;
    auto [stop, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || stop != port_text.data() + port_text.size() || value > 65535)
      return Error{"invalid URL: invalid port number"};
    url.port = static_cast<std::uint16_t>(value);
  }
  if (uri.has_authority() && url.host.empty() && (url.scheme == "http" || url.scheme == "https"))
    return Error{"invalid URL: empty host"};
  std::string_view path = uri.encoded_path();
  url.path = (uri.has_authority() && path.empty()) ? "/" : std::string(path);
  return url;
}

}  // namespace tessmaren::shell
