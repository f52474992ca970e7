// Whether the values a SCADA page shows are still coming: while the window
// shows a page of the server, the window asks the server now and then
// whether it answers, and a bar of the program's own says since when it has
// not. The page itself is left as it is. The same rule for every backend;
// the backends only make the request and draw the bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "shell/core/crash_recovery.h"

namespace tessmaren::shell {

// The server is asked every 5 s: 12 requests a minute from each PC, each a
// HEAD of the start address with no cookies and no body read. A request not
// answered within the limit counts as unanswered; the limit is shorter than
// the interval, so one request at a time is out.
inline constexpr ReloadBackoff::Duration server_probe_interval{5'000};
inline constexpr ReloadBackoff::Duration server_probe_time_limit{4'000};
// A lost request or two is no outage: the bar comes once the server has not
// answered for this long.
inline constexpr ReloadBackoff::Duration server_silence_grace{10'000};
// Once the server answers again, the page is given this long to show by a
// load or request of its own that it came back; else the bar offers a reload.
inline constexpr ReloadBackoff::Duration page_recovery_wait{10'000};

enum class StaleKind {
  none,
  server_silent,       // the server has not answered since `since`
  page_unresponsive,   // the page's process has not answered since `since`
  page_not_recovered,  // the server answers again; the page loaded nothing since `since`
};

struct StaleNotice {
  StaleKind kind = StaleKind::none;
  WallClock::time_point since{};
  friend bool operator==(const StaleNotice&, const StaleNotice&) = default;
};

// Whether the bar offers the operator a reload.
inline bool offers_reload(const StaleNotice& notice) {
  return notice.kind == StaleKind::page_not_recovered;
}

// A time of day on the PC's clock.
struct ClockTime {
  int hour = 0, minute = 0, second = 0;
};
ClockTime local_clock_time(WallClock::time_point at);

// The bar's text (also the tray's tooltip while the bar is up); "" for none.
std::string stale_notice_text(const StaleNotice& notice, ClockTime since);

// The server side of the rule: when to ask the server, and what its answers
// and silences mean. The page keeping drives it from its probe ticks and
// adds what it knows of the page's own process.
class ServerWatch {
 public:
  // A page of the server committed: its server has just answered.
  // `page_requests_seen`: whether the window reports the page's own
  // requests; without them, whether the page came back cannot be told, and
  // the bar goes with the server's answer alone.
  void start(Clock::time_point now, WallClock::time_point wall, bool page_requests_seen = true);
  // The window shows something else (the outage page, the program's own
  // pages, another server's): nothing is asked and no bar is up.
  void stop();
  bool watching() const { return watching_; }

  // A probe tick. True when a request is to go out now (one at a time); the
  // answer or its failure must be reported before the next request.
  bool tick(Clock::time_point now);
  // Any HTTP answer, whatever its status.
  void answered(Clock::time_point now, WallClock::time_point wall);
  // No answer: refused, reset, timed out, the name unknown, the certificate
  // not accepted.
  void unanswered(Clock::time_point now);
  // The page itself loaded something of its server's with an answer.
  void page_activity(WallClock::time_point wall);

  StaleNotice notice() const;

 private:
  enum class Phase { answering, silent, back, not_recovered };

  bool watching_ = false;
  bool page_requests_seen_ = true;
  Phase phase_ = Phase::answering;
  bool request_out_ = false;
  Clock::time_point last_answer_{};
  WallClock::time_point last_answer_wall_{};
  Clock::time_point back_at_{};
  WallClock::time_point page_activity_wall_{};
  Clock::time_point last_tick_{};
  Clock::time_point sent_at_{};  // the request out went then
  bool ticked_ = false;
};

}  // namespace tessmaren::shell
