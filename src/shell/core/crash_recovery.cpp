#include "shell/core/crash_recovery.h"

#include <algorithm>

namespace tessmaren::shell {

ReloadBackoff::Duration ReloadBackoff::delay_after_crash(Clock::time_point now) {
  if (!crashed_before_ || now - last_crash_ >= next_ + stable_after) next_ = first_delay;
  Duration delay = next_;
  next_ = std::min(next_ * 2, longest_delay);
  last_crash_ = now;
  crashed_before_ = true;
  return delay;
}

namespace {

RecoveryAction action_for(EngineFailure failure, ReloadBackoff::Duration unresponsive_for) {
  switch (failure) {
    case EngineFailure::content_gone:
      return RecoveryAction::reload;
    case EngineFailure::content_unresponsive:
      // A busy spell shorter than the grace period changes nothing.
      return unresponsive_for < unresponsive_grace ? RecoveryAction::nothing
                                                   : RecoveryAction::restart_content;
    case EngineFailure::host_gone:
      return RecoveryAction::recreate_engine;
    case EngineFailure::content_ended_on_request:  // the shell's own restart
    case EngineFailure::content_responsive:
    case EngineFailure::helper_gone:  // the engine starts it again by itself
      return RecoveryAction::nothing;
  }
  return RecoveryAction::nothing;
}

}  // namespace

RecoveryStep recovery_step(EngineFailure failure, ReloadBackoff::Duration unresponsive_for,
                           RecoveryAction pending, ReloadBackoff& backoff,
                           ReloadBackoff::Clock::time_point now) {
  RecoveryAction action = action_for(failure, unresponsive_for);
  if (action <= pending) return {};
  return {action, backoff.delay_after_crash(now)};
}

void UnresponsiveSpell::tick(Clock::time_point now, bool probe_unanswered) {
  auto since = std::chrono::duration_cast<ReloadBackoff::Duration>(now - last_tick_);
  bool late = ticked_ && since > late_tick;
  bool first = !ticked_;
  last_tick_ = now;
  ticked_ = true;
  if (probe_unanswered) unresponsive_ = true;
  if (!unresponsive_) return;
  if (late)
    length_ = {};
  else if (!first)
    length_ += since;
}

}  // namespace tessmaren::shell
