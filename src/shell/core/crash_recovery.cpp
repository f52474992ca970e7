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

}  // namespace tessmaren::shell
