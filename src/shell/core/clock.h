// The program's one clock. Every rule that reads time is handed it by the
// shell, which asks one source: the backend's (the fake desktop of the tests
// steps its own).
#pragma once

#include <chrono>

namespace tessmaren::shell {

// Time as the rules count it: monotonic, the machine's awake time.
using Clock = std::chrono::steady_clock;
// The time of day, for what the operator reads (the bar's "since", the
// outage page's attempt time).
using WallClock = std::chrono::system_clock;

// Where the shell reads the time.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Clock::time_point now() const { return Clock::now(); }
  virtual WallClock::time_point wall_now() const { return WallClock::now(); }
};

}  // namespace tessmaren::shell
