#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/notification_pace.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;

// A run of the rule: notifications asked for at the given times (ms), each
// with nothing waiting, and the summaries taken whenever they fall due
// between arrivals and after the last.
struct Outcome {
  std::size_t shown = 0;
  std::vector<std::size_t> summaries;    // the counts, in order
  std::vector<long long> summary_times;  // when each was due (ms)
};

Outcome run_rule(const std::vector<long long>& arrivals_ms) {
  const Clock::time_point start{};
  NotificationPace pace;
  Outcome out;
  auto take_due_before = [&](std::optional<long long> limit_ms) {
    while (auto due = pace.summary_due()) {
      long long due_ms = std::chrono::duration_cast<milliseconds>(*due - start).count();
      if (limit_ms && due_ms > *limit_ms) return;
      std::size_t count = pace.take_summary(*due);
      EXPECT_GT(count, 0u);
      out.summaries.push_back(count);
      out.summary_times.push_back(due_ms);
    }
  };
  for (long long at : arrivals_ms) {
    take_due_before(at);
    if (pace.arrive(start + milliseconds(at), 0) == NotificationPace::Verdict::show) ++out.shown;
  }
  take_due_before(std::nullopt);
  return out;
}

std::vector<long long> every(long long first_ms, long long step_ms, int count) {
  std::vector<long long> out;
  for (int i = 0; i < count; ++i) out.push_back(first_ms + step_ms * i);
  return out;
}

std::vector<long long> joined(std::vector<long long> a, const std::vector<long long>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(NotificationPace, BurstsPausesAndTheSummarysCount) {
  struct Case {
    const char* what;
    std::vector<long long> arrivals_ms;
    std::size_t shown;
    std::vector<std::size_t> summaries;
    std::vector<long long> summary_times;
  } cases[] = {
      {"one", {0}, 1, {}, {}},
      {"two at once", {0, 0}, 2, {}, {}},
      {"ten at once: the threshold itself holds nothing", every(0, 0, 10), 10, {}, {}},
      {"eleven at once: one held, summed up after the pause", every(0, 0, 11), 10, {1}, {2000}},
      {"20,000 at once", every(0, 0, 20000), 10, {19990}, {2000}},
      {"a flood arriving over 10 s: the summary waits for its pause",
       every(0, 1, 10000),
       10,
       {9990},
       {9999 + 2000}},
      {"one a second never holds", every(0, 1000, 100), 100, {}, {}},
      {"eleven spread over just over 2 s hold nothing", every(0, 201, 11), 11, {}, {}},
      {"eleven within 2 s hold the last", every(0, 199, 11), 10, {1}, {1990 + 2000}},
      {"once held, a late one joins the summary instead of showing",
       joined(every(0, 0, 11), {1999}),
       10,
       {2},
       {1999 + 2000}},
      {"after the summary a new burst shows again",
       joined(every(0, 0, 15), every(10000, 0, 15)),
       20,
       {5, 5},
       {2000, 12000}},
      {"a burst right after the summary: the summary took one of its places",
       joined(every(0, 0, 15), every(2000, 0, 12)),
       19,
       {5, 3},
       {2000, 4000}},
      {"a storm that never pauses: a summary a minute, then a burst's worth again",
       every(0, 100, 1500),
       10 + 9 + 9,
       {600, 600, 272},
       {61000, 121900, 149900 + 2000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = run_rule(c.arrivals_ms);
    EXPECT_EQ(r.shown, c.shown);
    EXPECT_EQ(r.summaries, c.summaries);
    EXPECT_EQ(r.summary_times, c.summary_times);
    std::size_t held = 0;
    for (auto n : r.summaries) held += n;
    EXPECT_EQ(r.shown + held, c.arrivals_ms.size()) << "every one shown or counted";
  }
}

TEST(NotificationPace, ADesktopThatTakesNothingMakesTheNextOnesHeld) {
  NotificationPace pace;
  Clock::time_point t{};
  EXPECT_EQ(pace.arrive(t, NotificationPace::most_waiting - 1), NotificationPace::Verdict::show);
  EXPECT_EQ(pace.arrive(t, NotificationPace::most_waiting), NotificationPace::Verdict::hold);
  EXPECT_EQ(pace.take_summary(t + milliseconds(1999)), 0u) << "not before the pause";
  EXPECT_EQ(pace.take_summary(t + milliseconds(2000)), 1u);
  EXPECT_EQ(pace.take_summary(t + milliseconds(9000)), 0u) << "taken once";
  EXPECT_FALSE(pace.summary_due());
}

TEST(NotificationPace, SummaryText) {
  struct Case {
    std::size_t count;
    const char* text;
  } cases[] = {{1, "1 more notification"},           {2, "2 more notifications"},
               {999, "999 more notifications"},      {1000, "1,000 more notifications"},
               {19990, "19,990 more notifications"}, {1234567, "1,234,567 more notifications"}};
  for (const auto& c : cases) EXPECT_EQ(held_notifications_text(c.count), c.text);
}

}  // namespace
}  // namespace tessmaren::shell
