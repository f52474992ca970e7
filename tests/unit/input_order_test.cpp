#include "shell/core/input_order.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace tessmaren::shell {
namespace {

using Event = InputOrder::Event;
using std::chrono::milliseconds;

// A run of the rule over a script of steps, with the window's part played
// as the GTK window plays it: events forwarded or held, held ones handed on
// when the rule says, the release run when it falls due.
//   k1, b1, m1, s1  a key, button, motion or scroll event (named)
//   ack             the page received a key
//   new             a new document or content process
//   @N              the clock moves on to N ms; a release falling due
//                   before then runs at its due time
// Returns the events in the order they reached the engine, and when each
// did ("b1@1000"; the time left out when it is the time it arrived).
struct Outcome {
  std::string engine;          // what reached the engine, in order
  std::size_t keys_awaited{};  // at the end
  std::size_t held{};
};

Outcome run_rule(const std::string& script) {
  const Clock::time_point start{};
  InputOrder order;
  long long now_ms = 0;
  std::deque<std::pair<std::string, long long>> held;  // names, when they arrived
  std::vector<std::string> engine;
  auto reached = [&](const std::string& name, long long arrived) {
    engine.push_back(arrived == now_ms ? name : name + "@" + std::to_string(now_ms));
  };
  auto hand_on = [&](std::size_t count) {
    EXPECT_LE(count, held.size());
    for (std::size_t i = 0; i < count && !held.empty(); ++i) {
      reached(held.front().first, held.front().second);
      held.pop_front();
    }
    EXPECT_EQ(order.held(), held.size());
  };
  std::istringstream steps(script);
  for (std::string step; steps >> step;) {
    auto at = start + milliseconds(now_ms);
    if (step == "ack") {
      hand_on(order.key_received(at));
    } else if (step == "new") {
      hand_on(order.reset(at));
    } else if (step[0] == '@') {
      long long to = std::stoll(step.substr(1));
      while (auto due = order.release_due()) {
        long long due_ms = std::chrono::duration_cast<milliseconds>(*due - start).count();
        if (due_ms > to) break;
        now_ms = due_ms;
        hand_on(order.release(*due));
      }
      now_ms = to;
    } else {
      Event kind = step[0] == 'k'   ? Event::key
                   : step[0] == 'b' ? Event::button
                   : step[0] == 'm' ? Event::motion
                                    : Event::scroll;
      switch (order.arrive(kind, at)) {
        case InputOrder::Verdict::forward:
          EXPECT_TRUE(held.empty()) << step << " overtook a held event";
          reached(step, now_ms);
          break;
        case InputOrder::Verdict::hold:
          held.emplace_back(step, now_ms);
          break;
        case InputOrder::Verdict::replace_held:
          EXPECT_FALSE(held.empty());
          held.back() = {step, now_ms};
          break;
      }
      EXPECT_EQ(order.held(), held.size()) << step;
    }
    // Nothing is held without a release to come: no pointer is stranded.
    EXPECT_EQ(order.release_due().has_value(), order.held() > 0) << step;
  }
  std::string out;
  for (const auto& e : engine) out += (out.empty() ? "" : " ") + e;
  return {out, order.keys_awaited(), order.held()};
}

TEST(InputOrder, PointerEventsWaitForTheKeysBeforeThem) {
  struct Case {
    const char* what;
    const char* script;
    const char* engine;
    std::size_t keys_awaited;
    std::size_t held;
  } cases[] = {
      {"no keys: pointer events go at once", "b1 m1 s1 b2", "b1 m1 s1 b2", 0, 0},
      {"keys alone go at once", "k1 k2 k3", "k1 k2 k3", 3, 0},
      {"a key awaited holds the click", "k1 b1", "k1", 1, 1},
      {"the key received lets it go", "k1 b1 @30 ack", "k1 b1@30", 0, 0},
      {"two keys (down and up each): the click waits for the last",
       "k1 k2 k3 k4 b1 @40 ack ack ack @90 ack", "k1 k2 k3 k4 b1@90", 0, 0},
      {"held ones go in their order", "k1 b1 m1 s1 b2 ack", "k1 b1 m1 s1 b2", 0, 0},
      {"received before the click: nothing held", "k1 @20 ack @30 b1", "k1 b1", 0, 0},
      {"a key after a held click waits behind it", "k1 b1 k2 ack", "k1 b1 k2", 1, 0},
      {"and a click after that key waits for it in turn", "k1 b1 k2 b2 @10 ack @20 ack",
       "k1 b1@10 k2@10 b2@20", 0, 0},
      {"keys first in line go together", "k1 b1 k2 k3 b2 ack ack ack ack", "k1 b1 k2 k3 b2", 0, 0},
      {"motions held one after another: only the last goes", "k1 m1 m2 m3 b1 m4 m5 ack",
       "k1 m3 b1 m5", 0, 0},
      {"a scroll or key between motions keeps both", "k1 m1 s1 m2 k2 m3 ack ack",
       "k1 m1 s1 m2 k2 m3", 0, 0},
      {"a key never received: the click goes after the longest wait", "k1 @5 b1 @2000",
       "k1 b1@1000", 0, 0},
      {"the count starts again after it", "k1 b1 @2000 b2", "k1 b1@1000 b2", 0, 0},
      {"the wait runs from the last sign of the page, not the first held event",
       "k1 k2 b1 @900 ack @1800 ack", "k1 k2 b1@1800", 0, 0},
      {"a busy page that stops answering lets go a wait after its last answer",
       "k1 k2 k3 b1 @900 ack @3000", "k1 k2 k3 b1@1900", 0, 0},
      {"keys held at the longest wait go with it, and are awaited anew", "k1 b1 k2 b2 @1000",
       "k1 b1@1000 k2@1000 b2@1000", 1, 0},
      {"a key lost long ago does not hold a click at all", "k1 @1500 b1", "k1 b1", 0, 0},
      {"nor after the longest wait since it was forwarded, however quiet", "k1 @1000 b1", "k1 b1",
       0, 0},
      {"a new document lets everything go and forgets the keys", "k1 k2 b1 m1 @50 new @60 b2",
       "k1 k2 b1@50 m1@50 b2", 0, 0},
      {"a new document with nothing held", "k1 k2 new b1", "k1 k2 b1", 0, 0},
      {"more keys received than forwarded never go below none", "ack ack k1 ack ack b1", "k1 b1", 0,
       0},
      {"and do not let a later click past a key awaited", "ack ack k1 b1", "k1", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = run_rule(c.script);
    EXPECT_EQ(run.engine, c.engine);
    EXPECT_EQ(run.keys_awaited, c.keys_awaited);
    EXPECT_EQ(run.held, c.held);
  }
}

}  // namespace
}  // namespace tessmaren::shell
