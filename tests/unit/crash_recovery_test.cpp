#include <gtest/gtest.h>

#include "shell/core/crash_recovery.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadBackoff, RepeatedCrashesWaitLongerUpToAMinute) {
  ReloadBackoff backoff;
  auto t = ReloadBackoff::Clock::time_point{} + seconds(1000);
  std::vector<long> delays;
  for (int i = 0; i < 12; ++i) {
    auto d = backoff.delay_after_crash(t);
    delays.push_back(d.count());
    t += d + milliseconds(100);  // crashes again right after each reload
  }
  EXPECT_EQ(delays, (std::vector<long>{250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000,
                                       60000, 60000}));
}

TEST(ReloadBackoff, APageThatStayedUpStartsOverAtTheShortDelay) {
  ReloadBackoff backoff;
  auto t = ReloadBackoff::Clock::time_point{} + seconds(1000);
  backoff.delay_after_crash(t);
  backoff.delay_after_crash(t + seconds(1));  // 500 ms
  EXPECT_EQ(backoff.delay_after_crash(t + seconds(2)).count(), 1000);
  // Up for more than a minute after the last reload: recovered.
  EXPECT_EQ(backoff.delay_after_crash(t + seconds(200)).count(), 250);
}

// The recovery rule: failure kind × history → action and delay.
TEST(RecoveryRule, EachFailureKindByHistory) {
  using A = RecoveryAction;
  using F = EngineFailure;
  enum class History { first, repeated, after_stable_period, reload_waiting };
  struct Case {
    F failure;
    milliseconds unresponsive_for;
    History history;
    RecoveryStep step;
  } cases[] = {
      {F::content_gone, {}, History::first, {A::reload, milliseconds(250)}},
      {F::content_gone, {}, History::repeated, {A::reload, milliseconds(500)}},
      {F::content_gone, {}, History::after_stable_period, {A::reload, milliseconds(250)}},
      {F::content_gone, {}, History::reload_waiting, {}},
      {F::content_unresponsive, unresponsive_grace - milliseconds(1), History::first, {}},
      {F::content_unresponsive, unresponsive_grace - milliseconds(1), History::repeated, {}},
      {F::content_unresponsive,
       unresponsive_grace,
       History::first,
       {A::restart_content, milliseconds(250)}},
      {F::content_unresponsive,
       unresponsive_grace,
       History::repeated,
       {A::restart_content, milliseconds(500)}},
      {F::content_unresponsive,
       unresponsive_grace,
       History::after_stable_period,
       {A::restart_content, milliseconds(250)}},
      {F::host_gone, {}, History::first, {A::recreate_engine, milliseconds(250)}},
      {F::host_gone, {}, History::repeated, {A::recreate_engine, milliseconds(500)}},
      {F::host_gone, {}, History::after_stable_period, {A::recreate_engine, milliseconds(250)}},
      // The reload waiting would find no web view: recreating covers it.
      {F::host_gone, {}, History::reload_waiting, {A::recreate_engine, milliseconds(500)}},
      {F::content_ended_on_request, {}, History::first, {}},
      {F::content_ended_on_request, {}, History::repeated, {}},
      {F::content_responsive, {}, History::repeated, {}},
      {F::helper_gone, {}, History::first, {}},
      {F::helper_gone, {}, History::repeated, {}},
  };
  auto now = ReloadBackoff::Clock::time_point{} + seconds(100'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "failure " << int(c.failure) << ", history " << int(c.history));
    ReloadBackoff backoff;
    A pending = A::nothing;
    if (c.history == History::repeated) backoff.delay_after_crash(now - seconds(1));
    if (c.history == History::after_stable_period) backoff.delay_after_crash(now - seconds(600));
    if (c.history == History::reload_waiting) {
      backoff.delay_after_crash(now - milliseconds(100));
      pending = A::reload;
    }
    ReloadBackoff untouched = backoff;
    auto step = recovery_step(c.failure, c.unresponsive_for, pending, backoff, now);
    EXPECT_EQ(step.action, c.step.action);
    EXPECT_EQ(step.delay, c.step.delay);
    // A failure that needs nothing leaves the backoff where it was.
    if (c.step.action == A::nothing) {
      EXPECT_EQ(backoff.delay_after_crash(now), untouched.delay_after_crash(now));
    }
  }
}

// The spell counts awake time between on-time ticks; a late tick (the whole
// program was frozen) starts it over.
TEST(UnresponsiveSpell, CountsAwakeTimeOnly) {
  UnresponsiveSpell spell;
  auto t = ReloadBackoff::Clock::time_point{} + seconds(1000);
  spell.tick(t, false);  // the probe is sent
  for (int i = 1; i <= 3; ++i) spell.tick(t += probe_interval, true);
  EXPECT_EQ(spell.length(), 3 * probe_interval);
  spell.tick(t += seconds(45), true);  // SIGSTOP for 45 s, then continued
  EXPECT_TRUE(spell.unresponsive());
  EXPECT_EQ(spell.length(), milliseconds(0));
  spell.tick(t += probe_interval, true);
  EXPECT_EQ(spell.length(), probe_interval);
  spell.end();
  spell.tick(t += probe_interval, false);
  EXPECT_FALSE(spell.unresponsive());
  EXPECT_EQ(spell.length(), milliseconds(0));
  // The engine's report starts a spell the next on-time ticks measure.
  spell.reported();
  spell.tick(t += probe_interval, false);
  spell.tick(t += probe_interval, false);
  EXPECT_EQ(spell.length(), 2 * probe_interval);
}

}  // namespace
}  // namespace tessmaren::shell
