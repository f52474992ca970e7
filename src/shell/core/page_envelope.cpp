#include "shell/core/page_envelope.h"

#include <cstdint>
#include <vector>

#include "shell/core/message_screen.h"
#include "shell/core/plain_envelope.h"

namespace tessmaren::shell {

bool nests_deeper_than(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// A JavaScript string may hold a lone UTF-16 surrogate, which JSON.stringify
// writes as a "\udXXX" escape that strict JSON parsers refuse. Such escapes
// become U+FFFD, so the call is still answered.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view json) {
  auto escape_at = [&json](std::size_t i, unsigned& unit) {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return false;
    unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = json[k];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return true;
  };
  std::string out;
  bool changed = false;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    unsigned unit = 0, next = 0;
    if (!escape_at(i, unit)) {  // another escape: copy it whole
      out += c;
      if (i + 1 < json.size()) out += json[++i];
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && escape_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json.substr(i, 12));
      i += 11;
    } else if (high || low) {
      out += "\\ufffd";
      changed = true;
      i += 5;
    } else {
      out.append(json.substr(i, 6));
      i += 5;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

namespace {

// The envelope the page-side script writes, without blanks:
//   {"key":"<64 hex digits>","cmd":<string>,"payload":<payload>,"options":<value>}
//   <payload> = {"json":<value>} | {"bytes":[<integer 0..255>,...]}
// and on WebView2 ,"doc":"<32 hex digits>","id":<integer> before the closing
// brace. The rules are those of a general JSON reader all the same: members
// in any order, blanks anywhere, a repeated member counts by its last value,
// other members are ignored. The JSON library's parser streams the events;
// this reader keeps the key's verdict and the command, builds values only for
// the arguments and the options, and skips everything else.
class EnvelopeReader {
 public:
  explicit EnvelopeReader(std::string_view channel_key) : channel_key_(channel_key) {}

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(Json::number_integer_t n) { return value(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(n); }
  bool number_float(Json::number_float_t n, const std::string&) { return value(n); }
  bool binary(Json::binary_t& b) { return value(std::move(b)); }
  bool string(std::string& s) {
    if (open_.empty() && depth_ == 1 && member_ == Member::key) {
      key_matches_ = same_key(s, channel_key_);  // compared where it lies: not kept
      return true;
    }
    if (open_.empty() && depth_ == 1 && member_ == Member::cmd) {
      command_ = std::move(s);
      return true;
    }
    return value(std::move(s));
  }
  bool start_object(std::size_t) { return start(Json::value_t::object); }
  bool start_array(std::size_t) { return start(Json::value_t::array); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(std::string& name) {
    if (!open_.empty()) {
      member_slot_ = &(*open_.back())[std::move(name)];
    } else if (depth_ == 1) {
      member_ = name == "key"       ? Member::key
                : name == "cmd"     ? Member::cmd
                : name == "payload" ? Member::payload
                : name == "options" ? Member::options
                                    : Member::other;
    } else if (depth_ == 2 && member_ == Member::payload) {
      // The payload counts its distinct members: it holds exactly one.
      if (payload_members_ == 0) payload_kind_ = name;
      if (payload_members_ == 0 || name != payload_kind_) ++payload_members_;
      payload_member_ = name == "json" ? &args_ : name == "bytes" ? &bytes_ : nullptr;
    }
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  // The request, once the whole text has been read without a fault.
  std::optional<PageRequest> request() && {
    if (!is_object_ || !key_matches_ || !command_ || !has_payload_) return std::nullopt;
    if (!payload_is_object_ || payload_members_ != 1) return std::nullopt;
    PageRequest out{std::move(*command_), Payload{}, std::move(options_)};
    if (payload_kind_ == "json") {
      out.args = std::move(args_);
    } else if (payload_kind_ == "bytes" && bytes_.is_array()) {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(bytes_.size());
      for (const Json& b : bytes_) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
      }
      out.args = std::move(bytes);
    } else {
      return std::nullopt;
    }
    return out;
  }

 private:
  enum class Member { other, key, cmd, payload, options };

  // Where a value starting here goes: into one being built, into the
  // options or the payload's "json" or "bytes", or nowhere (it is skipped,
  // and no JSON value is made of it).
  Json* slot_for(bool is_object) {
    if (!open_.empty()) {
      Json& parent = *open_.back();
      return parent.is_array() ? &parent.emplace_back() : member_slot_;
    }
    if (depth_ == 0) {
      is_object_ = is_object;
    } else if (depth_ == 1) {
      switch (member_) {
        case Member::key:
          key_matches_ = false;  // not a string
          break;
        case Member::cmd:
          command_.reset();  // not a string
          break;
        case Member::payload:
          has_payload_ = true;
          payload_is_object_ = is_object;
          payload_members_ = 0;
          payload_member_ = nullptr;
          args_ = Json();
          bytes_ = Json();
          break;
        case Member::options:
          return &options_;
        case Member::other:
          break;
      }
    } else if (depth_ == 2 && member_ == Member::payload) {
      return payload_member_;
    }
    return nullptr;
  }

  template <class V>
  bool value(V&& v) {
    if (Json* slot = slot_for(false)) *slot = Json(std::forward<V>(v));
    return true;
  }

  bool start(Json::value_t type) {
    if (Json* slot = slot_for(type == Json::value_t::object)) {
      *slot = Json(type);
      open_.push_back(slot);
    } else {
      ++depth_;
    }
    return true;
  }

  bool end() {
    if (!open_.empty())
      open_.pop_back();
    else
      --depth_;
    return true;
  }

  std::string_view channel_key_;
  std::size_t depth_ = 0;        // containers open outside the values being built
  std::vector<Json*> open_;      // containers of the value being built, innermost last
  Json* member_slot_ = nullptr;  // where the next member of the innermost object goes
  Member member_ = Member::other;
  bool is_object_ = false;
  bool key_matches_ = false;
  std::optional<std::string> command_;
  bool has_payload_ = false;
  bool payload_is_object_ = false;
  std::size_t payload_members_ = 0;
  std::string payload_kind_;  // the payload's first member's name
  Json* payload_member_ = nullptr;
  Json args_;
  Json bytes_;
  Json options_;
};

std::optional<PageRequest> read_envelope(std::string_view text, std::string_view channel_key,
                                         bool& well_formed) {
  EnvelopeReader reader(channel_key);
  well_formed = Json::sax_parse(text, &reader);
  if (!well_formed) return std::nullopt;
  return std::move(reader).request();
}

}  // namespace

std::optional<PageRequest> parse_page_message(std::string_view message,
                                              std::string_view channel_key) {
  if (channel_key.empty()) return std::nullopt;
  if (auto request = read_plain_envelope(message, channel_key)) return request;
  bool well_formed = false;
  auto request = read_envelope(message, channel_key, well_formed);
  if (!well_formed) {
    if (auto repaired = replace_lone_surrogate_escapes(message))
      request = read_envelope(*repaired, channel_key, well_formed);
  }
  return request;
}

}  // namespace tessmaren::shell
