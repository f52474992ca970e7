#include "shell/core/outage.h"

#include <algorithm>

#include "shell/core/embedded_content.h"
#include "shell/core/url.h"

namespace tessmaren::shell {

using std::chrono::milliseconds;

std::string_view cause_token(OutageCause cause) {
  switch (cause) {
    case OutageCause::name_not_found:
      return "name";
    case OutageCause::refused:
      return "refused";
    case OutageCause::no_answer:
      return "no-answer";
    case OutageCause::server_error:
      return "server-error";
    case OutageCause::certificate:
      return "certificate";
    case OutageCause::sent_away:
      return "sent-away";
    case OutageCause::page_failed:
      return "page-failed";
    case OutageCause::failed:
      break;
  }
  return "failed";
}

bool is_error_answer(int http_status) {
  return http_status >= 400;
}

std::optional<OutageCause> outage_cause(const TrustedOrigins& trusted, const LoadFailure& failure,
                                        std::string_view base_url) {
  auto kind = page_kind(trusted, failure.url);
  if (kind != PageKind::scada && kind != PageKind::navigable) return std::nullopt;
  bool answered_with_success = failure.http_status >= 200 && failure.http_status <= 299;
  if (answered_with_success && failure.kind != LoadFailureKind::http_status) return std::nullopt;
  switch (failure.kind) {
    case LoadFailureKind::name_not_resolved:
      return OutageCause::name_not_found;
    case LoadFailureKind::connection_refused:
      return OutageCause::refused;
    case LoadFailureKind::no_answer:
      return OutageCause::no_answer;
    case LoadFailureKind::http_status:
      if (failure.http_status >= 500 && failure.http_status <= 599 &&
          (kind == PageKind::navigable || failure.url == base_url))
        return OutageCause::server_error;
      return std::nullopt;
    case LoadFailureKind::certificate:
      return OutageCause::certificate;
    case LoadFailureKind::cancelled:
      return std::nullopt;
    case LoadFailureKind::other:
      break;
  }
  return OutageCause::failed;
}

milliseconds retry_delay(OutageCause cause, int failures_before, double jitter) {
  constexpr milliseconds first{2'000}, certificate{30'000}, spread{1'000};
  if (cause == OutageCause::certificate) return certificate;
  milliseconds delay = first;
  for (int i = 0; i < failures_before && delay < longest_retry_delay; ++i) delay *= 2;
  if (delay < longest_retry_delay) return delay;
  jitter = std::clamp(jitter, 0.0, 1.0);
  return longest_retry_delay - milliseconds(static_cast<long>(jitter * spread.count()));
}

FailedLoadVerdict judge_failed_load(const TrustedOrigins& trusted, const FailedLoad& load) {
  const LoadFailure& failure = load.failure;
  // Left where the window may not stay: an empty document, the engine's
  // error text or the program's start page in place of a page. Back to the
  // last SCADA page, unless the way back is what led here.
  auto dead_end = [&load]() -> FailedLoadVerdict {
    if (load.page_intact) return {};
    if (load.start_url == load.return_url)
      return {FailedLoadAction::sent_away, OutageCause::sent_away};
    return {FailedLoadAction::go_back, OutageCause::failed};
  };
  if (!load.may_show_target) return dead_end();
  auto kind = page_kind(trusted, failure.url);
  // The program's own pages are only where the shell sends the window,
  // never where a redirect leads (the engine refuses, or is told to).
  if (kind == PageKind::internal && failure.url != load.start_url) return dead_end();
  if (auto cause = outage_cause(trusted, failure, load.base_url))
    return {FailedLoadAction::outage, *cause};
  // The server's own answer, shown; a load another took the place of.
  if (failure.kind == LoadFailureKind::http_status || failure.kind == LoadFailureKind::cancelled)
    return {};
  if (kind == PageKind::scada || kind == PageKind::navigable) return {};  // answered, then ended
  // The engine would not go there (a redirect to the program's own pages,
  // say) and shows its error text instead.
  return dead_end();
}

void OutageBackoff::document_shown(std::string_view url) {
  shown_ = url;
}

void OutageBackoff::load_started() {
  if (shown_.empty()) return;
  failures_ = 0;
  shown_.clear();
}

// splitmix64: a few spread-out bits per attempt, no state shared with anyone.
double OutageBackoff::next_jitter() {
  std::uint64_t z = (jitter_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
}

milliseconds OutageBackoff::delay_after(const LoadFailure& failure, OutageCause cause) {
  bool about_the_shown_document =
      failure.kind == LoadFailureKind::http_status && failure.url == shown_;
  if (!shown_.empty() && !about_the_shown_document) failures_ = 0;
  shown_.clear();
  milliseconds delay = retry_delay(cause, failures_, next_jitter());
  if (failures_ < 64) ++failures_;
  return delay;
}

std::string percent_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                      u == '-' || u == '.' || u == '_' || u == '~';
    if (unreserved) {
      out += c;
      continue;
    }
    out += '%';
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out;
}

std::string outage_page_url(std::string_view content_origin, const OutagePage& page) {
  std::string url = std::string(content_origin) + std::string(outage_page_path);
  url += "?cause=" + std::string(cause_token(page.cause));
  url += "&server=" + percent_encode(page.server);
  if (page.cause == OutageCause::server_error) url += "&status=" + std::to_string(page.http_status);
  url += "&retry=" + std::to_string(page.retry_in.count());
  url += "&at=" + std::to_string(page.attempt_time_ms);
  url += "&url=" + percent_encode(page.retry_url);
  if (page.cause == OutageCause::sent_away) url += "&to=" + percent_encode(page.sent_to);
  if (page.cause == OutageCause::page_failed) url += "&n=" + std::to_string(page.failures);
  return url;
}

bool is_outage_path(std::string_view path) {
  return names_entry(path, outage_page_path);
}

bool is_outage_page(const TrustedOrigins& trusted, std::string_view url) {
  if (page_kind(trusted, url) != PageKind::internal) return false;
  auto parsed = parse_engine_url(url);
  return parsed && is_outage_path(parsed.value().path);
}

bool may_show_own_page(const TrustedOrigins& trusted, std::string_view url,
                       std::string_view start_page, std::string_view outage_page) {
  if (page_kind(trusted, url) != PageKind::internal) return true;
  return (!outage_page.empty() && url == outage_page) || (!start_page.empty() && url == start_page);
}

}  // namespace tessmaren::shell
