#include "shell/core/trust.h"

#include <algorithm>
#include <array>

#include "shell/core/url.h"

namespace tessmaren::shell {
namespace {

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

Result<Origin> required_origin(std::string_view url, std::string_view what) {
  auto parsed = parse_url(url);
  if (!parsed)
    return Error{std::string(what) + " `" + std::string(url) + "`: " + parsed.error().message};
  auto origin = origin_of(url);
  if (!origin || !is_web_scheme(origin->scheme))
    return Error{std::string(what) + " `" + std::string(url) + "` is not an http or https address"};
  return *origin;
}

// Windows takes no file named after a device, whatever its extension.
bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

Result<TrustedOrigins> make_trusted_origins(std::string_view scada_base_url,
                                            std::string_view internal_scheme,
                                            std::string_view internal_host,
                                            const std::vector<std::string>& extra_navigation) {
  auto scada = required_origin(scada_base_url, "SCADA base URL");
  if (!scada) return scada.error();
  std::string internal_url =
      std::string(internal_scheme) + "://" + std::string(internal_host) + "/";
  auto internal = origin_of(internal_url);
  if (!internal) return Error{"unusable content address `" + internal_url + "`"};
  TrustedOrigins trusted{std::move(scada).value(), std::move(*internal), {}};
  for (const auto& url : extra_navigation) {
    auto origin = required_origin(url, "extra navigation origin");
    if (!origin) return origin.error();
    trusted.extra_navigation.push_back(std::move(origin).value());
  }
  return trusted;
}

PageKind page_kind(const TrustedOrigins& trusted, std::string_view url) {
  // A blob: document has its maker's origin, but it is not where the SCADA
  // page lives: it gets no scripts and never counts as one of ours.
  if (url.starts_with("blob:")) return PageKind::foreign;
  auto origin = origin_of(url);
  if (!origin) return PageKind::foreign;
  if (*origin == trusted.scada) return PageKind::scada;
  if (*origin == trusted.internal) return PageKind::internal;
  for (const auto& extra : trusted.extra_navigation)
    if (*origin == extra) return PageKind::navigable;
  return PageKind::foreign;
}

bool gets_bridge(const TrustedOrigins& trusted, std::string_view url) {
  auto kind = page_kind(trusted, url);
  return kind == PageKind::scada || kind == PageKind::internal;
}

ContentKind content_kind(const TrustedOrigins& trusted, std::string_view url) {
  return page_kind(trusted, url) == PageKind::internal ? ContentKind::local : ContentKind::remote;
}

std::vector<std::string> bridge_origin_texts(const TrustedOrigins& trusted) {
  return {origin_text(trusted.scada), origin_text(trusted.internal)};
}

NavigationVerdict decide_navigation(const TrustedOrigins& trusted,
                                    const NavigationRequest& request) {
  if (request.redirect)
    return page_kind(trusted, request.url) == PageKind::internal ? NavigationVerdict::refuse
                                                                 : NavigationVerdict::allow;
  if (page_kind(trusted, request.url) != PageKind::foreign)
    return request.new_window ? NavigationVerdict::refuse : NavigationVerdict::allow;
  if (!request.user_click) return NavigationVerdict::refuse;
  // Only web addresses go to the browser: other schemes would start whatever
  // program the desktop has for them.
  auto parsed = parse_engine_url(request.url);
  if (!parsed || !is_web_scheme(parsed.value().scheme) || parsed.value().host.empty())
    return NavigationVerdict::refuse;
  return NavigationVerdict::open_in_browser;
}

bool BrowserLaunches::may_open(std::uint64_t window_id, std::uint64_t gesture,
                               Clock::time_point now) {
  if (gesture != 0) {
    std::pair<std::uint64_t, std::uint64_t> key{window_id, gesture};
    if (last_gesture_ == key) return false;
    last_gesture_ = key;
  } else if (last_time_ && now - *last_time_ < gap_without_gestures) {
    return false;
  }
  last_time_ = now;
  return true;
}

bool may_download(const TrustedOrigins& trusted, std::string_view download_url,
                  std::string_view top_document_url, std::optional<std::string_view> initiator) {
  if (initiator && page_kind(trusted, *initiator) != PageKind::scada) return false;
  if (download_url.starts_with("data:"))
    return page_kind(trusted, top_document_url) == PageKind::scada;
  auto origin = origin_of(download_url);
  return origin && *origin == trusted.scada;
}

DismissedDialog dismissed_answer(PageDialogKind kind) {
  return DismissedDialog{kind == PageDialogKind::leave_page};
}

bool PageDialogs::may_show(const TrustedOrigins& trusted, std::string_view document_url,
                           bool top_level, Clock::time_point now) {
  if (!top_level || page_kind(trusted, document_url) != PageKind::scada) return false;
  bool continues_run = last_answer_ && now - *last_answer_ < run_gap;
  if (!continues_run && !silenced_) {
    std::erase_if(runs_, [now](Clock::time_point begun) { return now - begun >= runs_span; });
    runs_.push_back(now);
    silenced_ = static_cast<int>(runs_.size()) > runs_in_a_span;
  }
  in_run_ = continues_run ? std::min(in_run_ + 1, shown_in_a_run + 1) : 1;
  if (in_run_ <= shown_in_a_run && !silenced_) return true;
  last_answer_ = now;  // answered at once, and the run goes on
  return false;
}

void PageDialogs::document_changed() {
  in_run_ = 0;
  last_answer_.reset();
  runs_.clear();
  silenced_ = false;
}

void PageDialogs::answered(Clock::time_point now) {
  last_answer_ = now;
}

bool may_authenticate(const TrustedOrigins& trusted, std::string_view url,
                      bool top_level_document) {
  return top_level_document && page_kind(trusted, url) == PageKind::scada;
}

bool may_go_fullscreen(const TrustedOrigins& trusted, std::string_view top_document_url) {
  return page_kind(trusted, top_document_url) == PageKind::scada;
}

std::string safe_download_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      name += '_';
      continue;
    }
    name += c;
  }
  std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // File systems take 255 bytes; cut between UTF-8 sequences, keeping the extension.
  constexpr std::size_t max_bytes = 255;
  if (name.size() > max_bytes) {
    std::size_t dot = name.rfind('.');
    std::string extension =
        dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    std::size_t keep = max_bytes - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep) + extension;
  }
  if (name.empty()) return "download";
  if (is_device_name(name)) name.insert(name.begin(), '_');
  return name;
}

}  // namespace tessmaren::shell
