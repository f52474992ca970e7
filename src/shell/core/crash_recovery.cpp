#include "shell/core/crash_recovery.h"

#include <algorithm>

namespace tessmaren::shell {

ReloadBackoff::Duration ReloadBackoff::delay_after_crash(Clock::time_point now) {
  if (!crashed_before_ || now - last_crash_ >= next_ + stable_after) {
    next_ = first_delay;
    in_a_row_ = 0;
  }
  if (in_a_row_ < 1'000) ++in_a_row_;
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
                           RecoveryAction pending, ReloadBackoff& backoff, Clock::time_point now) {
  RecoveryAction action = action_for(failure, unresponsive_for);
  if (action <= pending) return {};
  return {action, backoff.delay_after_crash(now)};
}

bool UnresponsiveTime::starts_over(Clock::time_point now) {
  if (!last_tick_ || now - *last_tick_ <= late_tick) return false;
  spans_.clear();
  if (probe_since_) probe_since_ = now;
  if (reported_since_) reported_since_ = now;
  last_tick_ = now;
  return true;
}

void UnresponsiveTime::tick(Clock::time_point now) {
  starts_over(now);
  last_tick_ = now;
  std::erase_if(spans_, [now](const auto& span) { return span.second < now - hang_window; });
}

void UnresponsiveTime::probe_answered(Clock::time_point now) {
  auto since = probe_since_;
  probe_since_.reset();
  if (starts_over(now) || !since) return;
  if (now - *since > prompt_answer) {
    add(*since, now);
    return;
  }
  reported_responsive(now);  // the page runs scripts: whatever the engine said
}

void UnresponsiveTime::reported(Clock::time_point now) {
  if (!reported_since_) reported_since_ = now;
}

void UnresponsiveTime::reported_responsive(Clock::time_point now) {
  if (reported_since_) add(*reported_since_, now);
  reported_since_.reset();
}

void UnresponsiveTime::clear() {
  spans_.clear();
  probe_since_.reset();
  reported_since_.reset();
}

void UnresponsiveTime::add(Clock::time_point from, Clock::time_point to) {
  if (to > from) spans_.emplace_back(from, to);
}

// The spans overlap (a probe and the engine's report): their union, within
// the window.
ReloadBackoff::Duration UnresponsiveTime::within_window(Clock::time_point now) const {
  auto spans = spans_;
  if (probe_since_ && now - *probe_since_ > prompt_answer) spans.emplace_back(*probe_since_, now);
  if (reported_since_) spans.emplace_back(*reported_since_, now);
  std::sort(spans.begin(), spans.end());
  Clock::time_point from = now - hang_window;
  Clock::duration total{0};
  for (const auto& [begin, end] : spans) {
    Clock::time_point b = std::max(begin, from), e = std::min(end, now);
    if (e > b) total += e - b;
    from = std::max(from, e);
  }
  return std::chrono::duration_cast<Duration>(total);
}

}  // namespace tessmaren::shell
