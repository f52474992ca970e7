// When the engine under a window fails, the window brings its page back by
// itself: a dead content process is reloaded, a hung one ended and started
// anew, a lost engine made again. A page that keeps failing is brought back
// less and less often instead of in a tight loop.
#pragma once

#include <chrono>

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
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  static constexpr Duration first_delay{250};
  static constexpr Duration longest_delay{60'000};
  // A page that stayed up this long counts as recovered.
  static constexpr Duration stable_after{60'000};

  // The delay before reloading after a crash at `now`.
  Duration delay_after_crash(Clock::time_point now);

 private:
  Duration next_ = first_delay;
  Clock::time_point last_crash_{};
  bool crashed_before_ = false;
};

// How long a page may stay unresponsive before its content process is ended
// and started anew. A control-room page is busy for seconds at a time when it
// loads a large trend or alarm history on a loaded PC, and ending it then
// costs the operator the page he is working in; an HMI frozen for longer
// than half a minute, though, shows values the operator may act on while
// they are stale. Counted in awake time only (see UnresponsiveSpell).
inline constexpr ReloadBackoff::Duration unresponsive_grace{30'000};
// How often the core asks each page to run a trivial script. Six probes per
// grace period: a hang is noticed within one interval of the grace ending.
// Each costs one message to the content process and back and the run of the
// script `0`: microseconds of work every five seconds.
inline constexpr ReloadBackoff::Duration probe_interval = unresponsive_grace / 6;
// A probe tick this late means this process itself was not running (stopped,
// or the machine frozen or suspended): what the page did not answer meanwhile
// says nothing of the page.
inline constexpr ReloadBackoff::Duration late_tick = 2 * probe_interval;

// In the order of what each brings back: a later one covers an earlier one.
enum class RecoveryAction { nothing, reload, restart_content, recreate_engine };

struct RecoveryStep {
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
                           RecoveryAction pending, ReloadBackoff& backoff,
                           ReloadBackoff::Clock::time_point now);

// How long the page has been unresponsive, in awake time. The core's probe
// ticks measure it: a tick that finds the last probe unanswered (or the
// engine having reported the page unresponsive) adds the time since the tick
// before. A tick that comes late starts the spell over: the whole program
// was frozen (a stopped process group, a paused virtual machine), and the
// page could not have answered either.
class UnresponsiveSpell {
 public:
  using Clock = ReloadBackoff::Clock;

  void tick(Clock::time_point now, bool probe_unanswered);
  // The engine says the page is unresponsive; the ticks measure for how long.
  void reported() { unresponsive_ = true; }
  // The page answered, or another process shows it: no spell.
  void end() {
    unresponsive_ = false;
    length_ = {};
  }
  bool unresponsive() const { return unresponsive_; }
  ReloadBackoff::Duration length() const { return length_; }

 private:
  bool unresponsive_ = false;
  ReloadBackoff::Duration length_{0};
  Clock::time_point last_tick_{};
  bool ticked_ = false;
};

}  // namespace tessmaren::shell
