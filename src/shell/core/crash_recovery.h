// When the web content process dies, the window reloads its page so the
// operator is not left before a blank window; a page that keeps crashing is
// reloaded less and less often instead of in a tight loop.
#pragma once

#include <chrono>

namespace tessmaren::shell {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  static constexpr Duration first_delay{250};
  static constexpr Duration longest_delay{60'000};
  // A page that stayed up this long counts as recovered.
  static constexpr Duration stable_after{60'000};

  // The delay before reloading after a crash at `now`.
  Duration delay_after_crash(Clock::time_point now);

 private:
  Duration next_ = first_delay;
  Clock::time_point last_crash_{};
  bool crashed_before_ = false;
};

}  // namespace tessmaren::shell
