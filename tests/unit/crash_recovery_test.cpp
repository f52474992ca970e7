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

}  // namespace
}  // namespace tessmaren::shell
