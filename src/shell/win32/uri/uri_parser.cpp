// An RFC 3986 URI-reference parser (section 4.1 and appendix A).
#include <new>

#include "uriparser/Uri.h"

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// The text being parsed and the first character found wrong.
struct Cursor {
  const char* p;
  const char* end;
  const char* error = nullptr;

  bool at_end() const { return p == end; }
  bool fail() {
    if (error == nullptr) error = p;
    return false;
  }
};

// One character of the given class, or a percent-encoded octet; false (and
// the cursor untouched) when the next character is neither. A malformed
// percent-encoding is an error.
template <class Allowed>
bool take_char(Cursor& c, Allowed allowed) {
  if (c.at_end()) return false;
  if (*c.p == '%') {
    for (int i = 1; i <= 2; ++i) {
      if (c.p + i == c.end || !is_hex(c.p[i])) {
        c.p += i;
        return c.fail();
      }
    }
    c.p += 3;
    return true;
  }
  if (!allowed(*c.p)) return false;
  ++c.p;
  return true;
}

template <class Allowed>
void take_all(Cursor& c, Allowed allowed) {
  while (take_char(c, allowed)) {
  }
}

bool is_pchar(char ch) {
  return is_unreserved(ch) || is_sub_delim(ch) || ch == ':' || ch == '@';
}
bool is_pchar_no_colon(char ch) {
  return ch != ':' && is_pchar(ch);
}
bool is_query_char(char ch) {
  return is_pchar(ch) || ch == '/' || ch == '?';
}
bool is_userinfo_char(char ch) {
  return is_unreserved(ch) || is_sub_delim(ch) || ch == ':';
}
bool is_reg_name_char(char ch) {
  return is_unreserved(ch) || is_sub_delim(ch);
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet
bool is_ipv4(const char* p, const char* end) {
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (p == end || *p != '.') return false;
      ++p;
    }
    const char* start = p;
    int value = 0;
    while (p != end && is_digit(*p) && p - start < 3) value = value * 10 + (*p++ - '0');
    long digits = p - start;
    if (digits == 0 || value > 255 || (digits > 1 && *start == '0')) return false;
  }
  return p == end;
}

// IPv6address: eight 16-bit groups, the last two possibly an IPv4 address,
// with at most one "::" standing for one or more zero groups.
bool is_ipv6(const char* p, const char* end) {
  int groups = 0;
  bool compressed = false;
  if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
    compressed = true;
    p += 2;
  } else if (p != end && *p == ':') {
    return false;
  }
  while (p != end) {
    const char* token = p;
    while (p != end && *p != ':') ++p;
    if (p == token) return false;  // ":::" or a single trailing ':'
    bool has_dot = false;
    for (const char* q = token; q != p; ++q) has_dot |= *q == '.';
    if (has_dot) {
      if (p != end || !is_ipv4(token, p)) return false;
      groups += 2;
      break;
    }
    if (p - token > 4) return false;
    for (const char* q = token; q != p; ++q)
      if (!is_hex(*q)) return false;
    ++groups;
    if (p == end) break;
    ++p;  // ':'
    if (p != end && *p == ':') {
      if (compressed) return false;
      compressed = true;
      ++p;
    } else if (p == end) {
      return false;
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipvfuture(const char* p, const char* end) {
  if (p == end || (*p != 'v' && *p != 'V')) return false;
  ++p;
  const char* digits = p;
  while (p != end && is_hex(*p)) ++p;
  if (p == digits || p == end || *p != '.') return false;
  ++p;
  if (p == end) return false;
  for (; p != end; ++p)
    if (!is_unreserved(*p) && !is_sub_delim(*p) && *p != ':') return false;
  return true;
}

void free_segments(UriUriA* uri) {
  for (UriPathSegmentA* s = uri->pathHead; s != nullptr;) {
    UriPathSegmentA* next = s->next;
    delete s;
    s = next;
  }
  uri->pathHead = uri->pathTail = nullptr;
}

bool append_segment(UriUriA* uri, const char* first, const char* after_last) {
  auto* segment = new (std::nothrow) UriPathSegmentA{{first, after_last}, nullptr};
  if (segment == nullptr) return false;
  if (uri->pathTail == nullptr)
    uri->pathHead = segment;
  else
    uri->pathTail->next = segment;
  uri->pathTail = segment;
  return true;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool parse_authority(Cursor& c, UriUriA* uri) {
  const char* start = c.p;
  const char* stop = c.p;
  while (stop != c.end && *stop != '/' && *stop != '?' && *stop != '#') ++stop;
  for (const char* at = start; at != stop; ++at) {
    if (*at != '@') continue;
    take_all(c, is_userinfo_char);
    if (c.error != nullptr) return false;
    if (c.p != at) return c.fail();
    uri->userInfo = {start, at};
    ++c.p;
    break;
  }
  if (!c.at_end() && *c.p == '[') {
    const char* close = c.p + 1;
    while (close != stop && *close != ']') ++close;
    if (close == stop) return c.fail();
    const char* inside = c.p + 1;
    if (!is_ipv6(inside, close) && !is_ipvfuture(inside, close)) {
      c.p = inside;
      return c.fail();
    }
    uri->hostText = {inside, close};
    c.p = close + 1;
  } else {
    const char* host = c.p;
    take_all(c, is_reg_name_char);
    if (c.error != nullptr) return false;
    uri->hostText = {host, c.p};
  }
  if (!c.at_end() && *c.p == ':') {
    const char* port = ++c.p;
    while (!c.at_end() && is_digit(*c.p)) ++c.p;
    uri->portText = {port, c.p};
  }
  return c.p == stop || c.fail();
}

// Segments separated by "/", the cursor at the first character of the first
// one; the first may be required to hold no ':' (a relative reference).
bool parse_segments(Cursor& c, UriUriA* uri, bool first_without_colon) {
  bool first = true;
  for (;;) {
    const char* segment = c.p;
    if (first && first_without_colon)
      take_all(c, is_pchar_no_colon);
    else
      take_all(c, is_pchar);
    if (c.error != nullptr) return false;
    if (!append_segment(uri, segment, c.p)) return false;
    first = false;
    if (c.at_end() || *c.p != '/') return true;
    ++c.p;
  }
}

bool parse(Cursor& c, UriUriA* uri) {
  // scheme ":" — only when what comes first has the form of a scheme.
  if (!c.at_end() && is_alpha(*c.p)) {
    const char* q = c.p + 1;
    while (q != c.end && (is_alpha(*q) || is_digit(*q) || *q == '+' || *q == '-' || *q == '.')) ++q;
    if (q != c.end && *q == ':') {
      uri->scheme = {c.p, q};
      c.p = q + 1;
    }
  }
  bool has_scheme = uri->scheme.first != nullptr;

  if (c.end - c.p >= 2 && c.p[0] == '/' && c.p[1] == '/') {
    c.p += 2;
    if (!parse_authority(c, uri)) return false;
    if (!c.at_end() && *c.p == '/') {
      ++c.p;
      if (!parse_segments(c, uri, false)) return false;
    }
  } else if (!c.at_end() && *c.p == '/') {
    uri->absolutePath = 1;
    ++c.p;
    if (!parse_segments(c, uri, false)) return false;
  } else if (!c.at_end() && *c.p != '?' && *c.p != '#') {
    if (!parse_segments(c, uri, !has_scheme)) return false;
  }
  if (!c.at_end() && *c.p == '?') {
    const char* query = ++c.p;
    take_all(c, is_query_char);
    if (c.error != nullptr) return false;
    uri->query = {query, c.p};
  }
  if (!c.at_end() && *c.p == '#') {
    const char* fragment = ++c.p;
    take_all(c, is_query_char);
    if (c.error != nullptr) return false;
    uri->fragment = {fragment, c.p};
  }
  return c.at_end() || c.fail();
}

}  // namespace

extern "C" int uriParseSingleUriExA(UriUriA* uri, const char* first, const char* afterLast,
                                    const char** errorPos) {
  if (uri == nullptr || first == nullptr) return URI_ERROR_NULL;
  if (afterLast == nullptr) {
    afterLast = first;
    while (*afterLast != '\0') ++afterLast;
  }
  *uri = UriUriA{};
  Cursor cursor{first, afterLast};
  if (parse(cursor, uri)) return URI_SUCCESS;
  free_segments(uri);
  if (errorPos != nullptr) *errorPos = cursor.error != nullptr ? cursor.error : cursor.p;
  return cursor.error != nullptr ? URI_ERROR_SYNTAX : URI_ERROR_MALLOC;
}

extern "C" int uriFreeUriMembersA(UriUriA* uri) {
  if (uri == nullptr) return URI_ERROR_NULL;
  free_segments(uri);
  return URI_SUCCESS;
}
