// How fast notifications reach the desktop. An alarm storm, or a page script
// gone wrong, may ask for thousands at once; shown one after another they
// would bury the one that matters for hours. A burst shows its first few;
// the rest are only counted, and once the burst pauses one summary says how
// many more there were. Memory stays the same whatever the page asks.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include "shell/core/clock.h"

namespace tessmaren::shell {

class NotificationPace {
 public:
  using Duration = std::chrono::milliseconds;

  // At most `burst` notifications within any `span`; the one after that
  // starts holding.
  static constexpr std::size_t burst = 10;
  static constexpr Duration span{2000};
  // Held ones are summed up once none has come for `pause`, or at the
  // latest `longest_hold` after the first of them, so a storm that never
  // pauses still gives one summary a minute.
  static constexpr Duration pause{2000};
  static constexpr Duration longest_hold{60'000};
  // Notifications handed over and not yet taken by the desktop; a desktop
  // that stops taking them makes the next ones held, not queued.
  static constexpr std::size_t most_waiting = 2 * burst;

  enum class Verdict { show, hold };

  // A notification asked for at `now`, with `waiting` handed over and not yet
  // delivered.
  [[nodiscard]] Verdict arrive(Clock::time_point now, std::size_t waiting);
  // When the summary of the held ones is due; nothing while none are held.
  std::optional<Clock::time_point> summary_due() const;
  // The number the summary tells (0: no summary yet) once `now` reaches
  // summary_due(); the summary counts as shown and holding ends.
  std::size_t take_summary(Clock::time_point now);

 private:
  // The times of the last `burst` shown, oldest first, in a ring.
  Clock::time_point shown_[burst]{};
  std::size_t shown_count_ = 0;
  std::size_t oldest_ = 0;
  std::size_t held_ = 0;
  Clock::time_point first_held_{};
  Clock::time_point last_held_{};

  void record_shown(Clock::time_point now);
};

// "1 more notification", "19,990 more notifications".
std::string held_notifications_text(std::size_t count);

}  // namespace tessmaren::shell
