// When the engine under a window fails, the window brings its page back by
// itself: a dead content process is reloaded, a hung one ended and started
// anew, a lost engine made again. A page that keeps failing is brought back
// less and less often instead of in a tight loop.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>
#include "shell/core/clock.h"

namespace tessmaren::shell {

// What a backend sees go wrong in the engine under a window. The shell's
// recovery rule decides what follows.
enum class EngineFailure {
  content_gone,              // the page's content process ended: crashed, killed, out of memory
  content_ended_on_request,  // ended by the shell's own request (restart_content): nothing to do
  content_unresponsive,      // the engine reports the content process unresponsive (may repeat)
  content_responsive,        // the engine reports it responsive again (where it tells)
  host_gone,                 // the engine's host (browser) process ended: the web view is closed
                             // for good; also reported when creating the engine anew failed
  helper_gone,               // a GPU, utility or other helper process ended: the engine recovers
                             // by itself
};

class ReloadBackoff {
 public:
  using Duration = std::chrono::milliseconds;

  static constexpr Duration first_delay{250};
  static constexpr Duration longest_delay{60'000};
  // A page that stayed up this long counts as recovered.
  static constexpr Duration stable_after{60'000};

  // The delay before reloading after a crash at `now`.
  Duration delay_after_crash(Clock::time_point now);
  // Failures in a row so far (the last one counted), and the delay the next
  // one would get.
  int in_a_row() const { return in_a_row_; }
  Duration next_delay() const { return next_; }

 private:
  Duration next_ = first_delay;
  int in_a_row_ = 0;
  Clock::time_point last_crash_{};
  bool crashed_before_ = false;
};

// How long a page may be unresponsive before its content process is ended
// and started anew. A control-room page is busy for seconds at a time when it
// loads a large trend or alarm history on a loaded PC, and ending it then
// costs the operator the page he is working in; an HMI frozen for longer
// than half a minute, though, shows values the operator may act on while
// they are stale. Counted in awake time only, over a window (see
// UnresponsiveTime): a page that answers for a moment between long freezes
// is as hung as one that never answers.
inline constexpr ReloadBackoff::Duration unresponsive_grace{30'000};
// The window the grace period is counted over: unresponsive for 30 s of any
// 35 s is hung.
inline constexpr ReloadBackoff::Duration hang_window{35'000};
// How often the core asks each page to run a trivial script (one waits at a
// time). Each costs one message to the content process and back and the run
// of the script `0`: microseconds of work a second. Often enough that only a
// short pause between freezes goes unmeasured (a page frozen for 20 s, free
// for 0.3 s and frozen again is still unresponsive for over 30 s of 35).
inline constexpr ReloadBackoff::Duration probe_interval{1'500};
// A probe answered within this long found the page responsive; one answered
// later counts from when it was sent.
inline constexpr ReloadBackoff::Duration prompt_answer{1'000};
// How long a page left in place by a refused load has to answer before the
// window takes it for gone and goes back to it.
inline constexpr ReloadBackoff::Duration page_check_wait{4'000};
// A probe tick this late means this process itself was not running (stopped,
// or the machine frozen or suspended): what the page did not answer meanwhile
// says nothing of the page.
inline constexpr ReloadBackoff::Duration late_tick{10'000};

// After this many failures in a row the page is not brought back by itself
// at once: the program's own page says that it keeps failing and tries again
// at the backoff's pace, with a way back at once.
inline constexpr int page_failed_after = 4;

// In the order of what each brings back: a later one covers an earlier one.
enum class RecoveryAction { nothing, reload, restart_content, recreate_engine };

struct [[nodiscard]] RecoveryStep {
  RecoveryAction action = RecoveryAction::nothing;
  ReloadBackoff::Duration delay{0};
  friend bool operator==(const RecoveryStep&, const RecoveryStep&) = default;
};

// The one rule: what follows a failure of the kind reported at `now`, given
// how long (in awake time) the page has been unresponsive so far and the
// recovery already waiting to run. Every action counts in the backoff, so
// failures of any kind in a row wait longer each time; a failure the waiting
// recovery covers, or one that needs nothing, leaves it alone.
RecoveryStep recovery_step(EngineFailure failure, ReloadBackoff::Duration unresponsive_for,
                           RecoveryAction pending, ReloadBackoff& backoff, Clock::time_point now);

// How much of the last hang_window the page was unresponsive, in awake
// time: from each probe that was not answered promptly until its answer (or
// now), and from the engine's report of an unresponsive page until it says
// otherwise or a probe is answered promptly. A probe tick (or an answer) that
// comes late starts the count over: the whole program was frozen (a stopped
// process group, a paused virtual machine), and the page could not have
// answered either.
class UnresponsiveTime {
 public:
  using Duration = ReloadBackoff::Duration;

  void tick(Clock::time_point now);
  void probe_sent(Clock::time_point now) { probe_since_ = now; }
  void probe_answered(Clock::time_point now);
  // A probe of a process that went: no answer will come.
  void probe_dropped() { probe_since_.reset(); }
  // The engine says the page is unresponsive, or responsive again.
  void reported(Clock::time_point now);
  void reported_responsive(Clock::time_point now);
  // A fresh content process: nothing of the old one counts.
  void clear();
  Duration within_window(Clock::time_point now) const;
  bool hung(Clock::time_point now) const { return within_window(now) >= unresponsive_grace; }
  // Unresponsive now: the engine says so, or a probe waits past a prompt
  // answer, and nothing has shown otherwise since.
  bool unresponsive_now(Clock::time_point now) const {
    return reported_since_.has_value() || (probe_since_ && now - *probe_since_ > prompt_answer);
  }

 private:
  // Whether the program itself was frozen since its last tick; if so, the
  // count starts over at `now`.
  bool starts_over(Clock::time_point now);
  void add(Clock::time_point from, Clock::time_point to);

  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans_;
  std::optional<Clock::time_point> probe_since_;
  std::optional<Clock::time_point> reported_since_;
  std::optional<Clock::time_point> last_tick_;
};

}  // namespace tessmaren::shell
