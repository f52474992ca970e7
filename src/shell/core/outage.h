// When the SCADA server cannot be reached: which failed loads the window
// answers with its own outage page instead of a blank page or the engine's
// error text, when it tries again and where it goes back to. The same rule
// for every backend; the backends only say what failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/trust.h"

namespace tessmaren::shell {

// What a backend saw go wrong with a top-level load, in its own terms mapped
// to these.
enum class LoadFailureKind {
  name_not_resolved,   // the server's name has no address
  connection_refused,  // nothing listens there, or the connection was reset or closed
  no_answer,           // time-out, host or network unreachable
  http_status,         // the server answered the document with this status
  certificate,         // the server's certificate does not verify
  cancelled,           // another load took its place, or the window stopped it
  other,               // any other network failure
};

struct LoadFailure {
  std::string url;  // the address whose load failed
  LoadFailureKind kind = LoadFailureKind::other;
  // The status the server answered the document with; 0 when no answer came
  // (or the engine cannot say).
  int http_status = 0;
};

// The causes the outage page names, one line each: the server cannot be
// reached, the address the window goes back to leads where the window may not
// go (sent_away), or the page's content keeps ending (page_failed).
enum class OutageCause {
  name_not_found,
  refused,
  no_answer,
  server_error,
  certificate,
  failed,
  sent_away,
  page_failed,
};

// The cause's name in the outage page's query string.
std::string_view cause_token(OutageCause cause);

// Whether the server's answer to a document says it failed (4xx, 5xx and
// any status above): the load failed then, whatever else the engine says of
// it; of these only server errors are an outage (outage_cause).
bool is_error_answer(int http_status);

// Whether a failed top-level load is an outage the window answers with its
// own page, and why: only loads of the SCADA origin or of an extra navigation
// origin (a sign-in server) count, and of HTTP answers only server errors
// (5xx) of the base URL or of a sign-in server: another address of the
// SCADA server answering 5xx while its base URL may well answer is the
// server's own answer, shown as a browser shows it. A load another one
// replaced is no outage, nor one whose document the server answered with
// success (2xx) before the connection ended (the page itself stopped loading,
// window.stop(), and the engine calls the rest aborted).
std::optional<OutageCause> outage_cause(const TrustedOrigins& trusted, const LoadFailure& failure,
                                        std::string_view base_url);

// What the window does when a top-level load failed. Whatever a page or the
// server did, the window ends on a page of the SCADA server or on the
// program's own page, which tries again: never on an empty document or the
// engine's error text.
enum class FailedLoadAction {
  nothing,    // the page shown stays: the load left it alone, another load took
              // its place, or the server's own answer is shown
  outage,     // the outage page, trying again after the backoff
  go_back,    // the window goes back to the last SCADA page it showed
  sent_away,  // the way back itself leads where the window may not go: the
              // program's page says where it was sent and tries again
};

struct FailedLoad {
  LoadFailure failure;
  std::string_view base_url;
  // Where the window goes back to: the last SCADA page it showed, else the
  // base URL.
  std::string_view return_url;
  // Where the load began, before any redirect.
  std::string_view start_url;
  // Whether the window may show the address the load failed at (a redirect
  // may end anywhere).
  bool may_show_target = true;
  // The page shown before the load is still there: a page of the SCADA
  // server or a sign-in server, and no other document came in its place
  // during this load.
  bool page_intact = false;
};

struct [[nodiscard]] FailedLoadVerdict {
  FailedLoadAction action = FailedLoadAction::nothing;
  OutageCause cause = OutageCause::failed;  // for outage and sent_away
  friend bool operator==(const FailedLoadVerdict&, const FailedLoadVerdict&) = default;
};

// The one rule for a failed top-level load.
FailedLoadVerdict judge_failed_load(const TrustedOrigins& trusted, const FailedLoad& load);

// The wait before the next attempt after `failures_before` failed ones in a
// row: 2, 4 and 8 s, then 10 s for as long as the outage lasts, so that the
// page is back within about 10 s of its server. Of those 10 s, `jitter` (0
// to 1) takes up to one off: the PCs of a control room that lost the server
// together do not all ask again at once. A certificate the server presents
// will not fix itself soon: 30 s from the first.
std::chrono::milliseconds retry_delay(OutageCause cause, int failures_before, double jitter = 0);
inline constexpr std::chrono::milliseconds longest_retry_delay{10'000};

// A top-level load that never answers fails after this long: the engine
// itself waits on a silent server for ever.
inline constexpr std::chrono::milliseconds load_time_limit{30'000};

// Failures in a row, for the delay. A document of the server shown in
// between starts the count again, but not the one a failure is about (an
// engine that shows a server's error answer before it reports it failed):
// a document whose load was followed by another (a reload of the same
// address, say) was the server's page, shown in its own right.
class OutageBackoff {
 public:
  explicit OutageBackoff(std::uint64_t jitter_seed = 0) : jitter_state_(jitter_seed) {}
  void document_shown(std::string_view url);
  // A top-level load started.
  void load_started();
  // Counts the failure; the wait before the next attempt.
  std::chrono::milliseconds delay_after(const LoadFailure& failure, OutageCause cause);

 private:
  double next_jitter();

  int failures_ = 0;
  std::string shown_;
  std::uint64_t jitter_state_;
};

// What the outage page shows. It reads everything from its own query string
// and needs no page command.
struct OutagePage {
  OutageCause cause = OutageCause::failed;
  std::string server;  // the failed address's origin, as text
  int http_status = 0;
  std::chrono::milliseconds retry_in{0};
  std::int64_t attempt_time_ms = 0;  // milliseconds since 1970, UTC
  std::string retry_url;             // where "Try again now" goes
  std::string sent_to;               // sent_away: where the window was sent
  int failures = 0;                  // page_failed: how many times in a row
};

inline constexpr std::string_view outage_page_path = "/outage.html";

// The outage page's address under the content origin ("scheme://host").
std::string outage_page_url(std::string_view content_origin, const OutagePage& page);

// The one rule for which request paths are the outage page: the content
// serves it under exactly these ("/outage.html", "/outage", either with a
// trailing slash, escapes decoded), and the window takes exactly these for it.
bool is_outage_path(std::string_view path);

// Whether a URL is the outage page of the program's own content, whatever its query.
bool is_outage_page(const TrustedOrigins& trusted, std::string_view url);

// The program's own pages are the program's to open: the window may show one
// only when it is the address the shell itself sends the window to (its
// start page, the outage page it put up; "" for none). A page that sends the
// window to the content address, or an old outage page in the history, is
// refused; what the outage page shows is then always the shell's own account.
bool may_show_own_page(const TrustedOrigins& trusted, std::string_view url,
                       std::string_view start_page, std::string_view outage_page);

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string percent_encode(std::string_view text);

}  // namespace tessmaren::shell
