#include <gtest/gtest.h>

#include "shell/core/crash_recovery.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadBackoff, RepeatedCrashesWaitLongerUpToAMinute) {
  ReloadBackoff backoff;
  auto t = Clock::time_point{} + seconds(1000);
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
  auto t = Clock::time_point{} + seconds(1000);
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
  auto now = Clock::time_point{} + seconds(100'000);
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

// The page's unresponsive time over the window, as the probes see it: a
// probe answered late counts from when it was sent, one answered promptly
// nothing; the engine's report until a prompt answer; a late tick or answer
// (the whole program was frozen) starts the count over.
TEST(UnresponsiveTime, CountsSlowProbesAndReportsOverTheWindowInAwakeTimeOnly) {
  using T = Clock::time_point;
  const T t0 = T{} + seconds(1000);
  auto at = [&](double s) { return t0 + milliseconds(static_cast<long>(s * 1000)); };
  UnresponsiveTime time;
  time.tick(at(0));
  time.probe_sent(at(0));
  time.probe_answered(at(0.5));  // prompt: nothing
  EXPECT_EQ(time.within_window(at(1)), milliseconds(0));
  time.probe_sent(at(1));
  EXPECT_EQ(time.within_window(at(1.9)), milliseconds(0)) << "not yet late";
  EXPECT_EQ(time.within_window(at(6)), seconds(5)) << "waiting, from when it was sent";
  for (int s = 2; s <= 9; ++s) time.tick(at(s));
  time.probe_answered(at(9));  // late: counts whole
  EXPECT_EQ(time.within_window(at(10)), seconds(8));
  // The engine's report overlaps a late probe: counted once.
  time.reported(at(10));
  time.probe_sent(at(12));
  for (int s = 10; s <= 20; ++s) time.tick(at(s));
  time.probe_answered(at(20));
  EXPECT_EQ(time.within_window(at(20)), seconds(18));
  // The report lasts until a prompt answer.
  time.probe_sent(at(20));
  time.probe_answered(at(20.2));
  EXPECT_EQ(time.within_window(at(30)), milliseconds(18'200));
  // What is older than the window no longer counts.
  for (int s = 21; s <= 50; ++s) time.tick(at(s));
  EXPECT_EQ(time.within_window(at(50)), milliseconds(5'200)) << "to 20.2 s, from 15 s on";
  EXPECT_FALSE(time.hung(at(50)));
  // Stopped for a minute with a probe out, then continued: it starts over.
  time.probe_sent(at(50));
  time.tick(at(110));
  EXPECT_EQ(time.within_window(at(110)), milliseconds(0));
  time.probe_answered(at(110.5));
  EXPECT_EQ(time.within_window(at(112)), milliseconds(0)) << "sent again, in effect, at the thaw";
  // An answer that comes in before the late tick does the same.
  time.probe_sent(at(112));
  time.probe_answered(at(170));
  EXPECT_EQ(time.within_window(at(170)), milliseconds(0));
  // A fresh process starts with nothing.
  time.reported(at(170));
  time.clear();
  EXPECT_EQ(time.within_window(at(200)), milliseconds(0));
}

}  // namespace
}  // namespace tessmaren::shell
