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

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What RFC 3986 takes raw in a path, query or fragment, '%' aside.
bool is_path_query_or_fragment_character(char c) {
  auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

// Everything after the authority (after the scheme when there is none),
// with what the RFC does not take there percent-escaped.
std::string escaped_after_authority(std::string_view text) {
  std::size_t start = text.find(':');
  if (start == std::string_view::npos) return std::string(text);
  ++start;
  if (text.substr(start).starts_with("//")) {
    start = text.find_first_of("/?#", start + 2);
    if (start == std::string_view::npos) return std::string(text);
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(text.substr(0, start));
  bool in_fragment = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    bool escape_of_its_own =
        c == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2]);
    if (is_path_query_or_fragment_character(c) || escape_of_its_own || (c == '#' && !in_fragment)) {
      in_fragment = in_fragment || c == '#';
      out += c;
      continue;
    }
    auto u = static_cast<unsigned char>(c);
    out += '%';
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out;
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

Result<Url> parse_engine_url(std::string_view text) {
  auto parsed = parse_url(text);
  if (parsed) return parsed;
  std::string escaped = escaped_after_authority(text);
  if (escaped == text) return parsed;
  auto lenient = parse_url(escaped);
  if (lenient) lenient.value().text = std::string(text);
  return lenient;
}

}  // namespace tessmaren::shell
