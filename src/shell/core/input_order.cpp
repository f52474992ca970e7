#include "shell/core/input_order.h"

namespace tessmaren::shell {

InputOrder::Verdict InputOrder::arrive(Event event, Clock::time_point now) {
  if (held_.empty()) {
    if (event == Event::key) {
      forward_key(now);
      return Verdict::forward;
    }
    // Keys the page has shown no sign of for longest_wait are given up
    // here too: the pointer is not held for a key lost long ago.
    if (awaited_ > 0 && now - last_sign_ >= longest_wait) awaited_ = 0;
    if (awaited_ == 0) return Verdict::forward;
  } else if (event == Event::motion && held_.back() == Event::motion) {
    return Verdict::replace_held;
  }
  held_.push_back(event);
  return Verdict::hold;
}

std::size_t InputOrder::key_received(Clock::time_point now) {
  if (awaited_ == 0) return 0;  // one more than forwarded: nothing to count down
  --awaited_;
  last_sign_ = now;
  return take_ready(now);
}

std::optional<Clock::time_point> InputOrder::release_due() const {
  if (held_.empty()) return std::nullopt;
  return last_sign_ + longest_wait;
}

std::size_t InputOrder::release(Clock::time_point now) {
  auto due = release_due();
  if (!due || now < *due) return 0;
  return take_all(now);
}

std::size_t InputOrder::reset(Clock::time_point now) {
  return take_all(now);
}

void InputOrder::forward_key(Clock::time_point now) {
  ++awaited_;
  last_sign_ = now;
}

// Keys go whenever they are first in line (the engine keeps keys in their
// order); a pointer event only while no key is awaited.
std::size_t InputOrder::take_ready(Clock::time_point now) {
  std::size_t taken = 0;
  while (!held_.empty() && (held_.front() == Event::key || awaited_ == 0)) {
    if (held_.front() == Event::key) forward_key(now);
    held_.pop_front();
    ++taken;
  }
  return taken;
}

std::size_t InputOrder::take_all(Clock::time_point now) {
  awaited_ = 0;
  std::size_t taken = held_.size();
  for (Event event : held_)
    if (event == Event::key) forward_key(now);
  held_.clear();
  return taken;
}

}  // namespace tessmaren::shell
