#include "shell/core/notification_pace.h"

#include <algorithm>

namespace tessmaren::shell {

void NotificationPace::record_shown(Clock::time_point now) {
  if (shown_count_ < burst) {
    shown_[(oldest_ + shown_count_++) % burst] = now;
    return;
  }
  shown_[oldest_] = now;
  oldest_ = (oldest_ + 1) % burst;
}

NotificationPace::Verdict NotificationPace::arrive(Clock::time_point now, std::size_t waiting) {
  // Once holding, everything is held until the summary: the count stays one
  // story instead of single notifications slipping in between.
  bool burst_full = shown_count_ == burst && now - shown_[oldest_] < span;
  if (held_ == 0 && !burst_full && waiting < most_waiting) {
    record_shown(now);
    return Verdict::show;
  }
  if (held_++ == 0) first_held_ = now;
  last_held_ = now;
  return Verdict::hold;
}

std::optional<Clock::time_point> NotificationPace::summary_due() const {
  if (held_ == 0) return std::nullopt;
  return std::min(last_held_ + pause, first_held_ + longest_hold);
}

std::size_t NotificationPace::take_summary(Clock::time_point now) {
  auto due = summary_due();
  if (!due || now < *due) return 0;
  std::size_t count = held_;
  held_ = 0;
  record_shown(now);
  return count;
}

std::string held_notifications_text(std::size_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + (count == 1 ? " more notification" : " more notifications");
}

}  // namespace tessmaren::shell
