// Keys and pointer events reach the page in the order the operator gave them.
// An engine may send keys and pointer events to its content process in two
// queues of their own, each waiting for the page to take its previous event:
// while the page is busy, a click that came after two typed letters can then
// be handled before them, and the last letters of a user name land in the
// password field. The window holds a pointer event back while a key it
// forwarded has not reached the page yet, and everything that comes after a
// held event with it, and lets them go in their order once the page has
// received those keys.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include "shell/core/clock.h"

namespace tessmaren::shell {

class InputOrder {
 public:
  using Duration = std::chrono::milliseconds;

  // How long held events wait, at most, for the page to show a sign of life
  // (a key received, or a key forwarded): a key the page never receives (no
  // document, an input method took it, a hung or crashed process) gives way
  // after that. Counted from the last such sign rather than from the first
  // held event, so that a busy page working through a run of keys still gets
  // them all before the click that followed.
  static constexpr Duration longest_wait{1000};

  enum class Event { key, button, motion, scroll };
  enum class Verdict {
    forward,       // to the engine now
    hold,          // kept, last in line
    replace_held,  // takes the place of the last held event (a motion: only
                   // where the pointer went last matters)
  };

  // An event the view got for the engine.
  [[nodiscard]] Verdict arrive(Event event, Clock::time_point now);
  // The page received a key event the view forwarded. Returns how many held
  // events, oldest first, go to the engine now (the keys among them count as
  // forwarded).
  std::size_t key_received(Clock::time_point now);
  // When the held events go at the latest; nothing while none are held.
  std::optional<Clock::time_point> release_due() const;
  // Once `now` reaches release_due(): the keys still awaited are given up and
  // every held event goes (the count returned, as for key_received).
  std::size_t release(Clock::time_point now);
  // A new document, or a new content process: no key forwarded earlier will
  // be received; every held event goes.
  std::size_t reset(Clock::time_point now);

  std::size_t keys_awaited() const { return awaited_; }
  std::size_t held() const { return held_.size(); }

 private:
  std::deque<Event> held_;
  std::size_t awaited_ = 0;
  // The last key forwarded or received.
  Clock::time_point last_sign_{};

  void forward_key(Clock::time_point now);
  // The held events that may go now, taken off the line.
  std::size_t take_ready(Clock::time_point now);
  std::size_t take_all(Clock::time_point now);
};

}  // namespace tessmaren::shell
