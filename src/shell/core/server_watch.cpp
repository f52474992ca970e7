#include "shell/core/server_watch.h"

#include <cstdio>
#include <ctime>

namespace tessmaren::shell {

ClockTime local_clock_time(WallClock::time_point at) {
  std::time_t t = WallClock::to_time_t(at);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

std::string stale_notice_text(const StaleNotice& notice, ClockTime since) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", since.hour % 100, since.minute % 100,
                since.second % 100);
  switch (notice.kind) {
    case StaleKind::none:
      return "";
    case StaleKind::server_silent:
      return std::string("No answer from the SCADA server since ") + time +
             " \u2014 the values shown may be out of date";
    case StaleKind::page_unresponsive:
      return std::string("The SCADA page has not responded since ") + time +
             " \u2014 the values shown may be out of date";
    case StaleKind::page_not_recovered:
      return std::string("The SCADA server answers again, but the page has loaded nothing since ") +
             time + " \u2014 the values shown may be out of date; reload it (F5)";
  }
  return "";
}

void ServerWatch::start(Clock::time_point now, WallClock::time_point wall,
                        bool page_requests_seen) {
  watching_ = true;
  page_requests_seen_ = page_requests_seen;
  phase_ = Phase::answering;
  request_out_ = false;
  last_answer_ = now;
  last_answer_wall_ = wall;
  page_activity_wall_ = wall;
}

void ServerWatch::stop() {
  watching_ = false;
  phase_ = Phase::answering;
  request_out_ = false;
}

bool ServerWatch::tick(Clock::time_point now) {
  // A tick this late means this process was not running: the silence
  // meanwhile says nothing of the server.
  bool late = ticked_ && now - last_tick_ > late_tick;
  last_tick_ = now;
  ticked_ = true;
  if (!watching_) return false;
  if (late && phase_ == Phase::answering) last_answer_ = now;
  if (phase_ == Phase::back && now - back_at_ >= page_recovery_wait) phase_ = Phase::not_recovered;
  if (request_out_) return false;
  request_out_ = true;
  sent_at_ = now;
  return true;
}

void ServerWatch::answered(Clock::time_point now, WallClock::time_point wall) {
  if (!watching_) return;
  request_out_ = false;
  last_answer_ = now;
  last_answer_wall_ = wall;
  if (phase_ == Phase::silent) {
    phase_ = page_requests_seen_ ? Phase::back : Phase::answering;
    back_at_ = now;
  }
}

void ServerWatch::unanswered(Clock::time_point now) {
  if (!watching_) return;
  request_out_ = false;
  // Its time ran out while this process was not running: it says nothing.
  if (now - sent_at_ > late_tick) return;
  if (now - last_answer_ >= server_silence_grace) phase_ = Phase::silent;
}

void ServerWatch::page_activity(WallClock::time_point wall) {
  page_activity_wall_ = wall;
  if (phase_ == Phase::back || phase_ == Phase::not_recovered) phase_ = Phase::answering;
}

StaleNotice ServerWatch::notice() const {
  if (!watching_) return {};
  switch (phase_) {
    case Phase::silent:
      return {StaleKind::server_silent, last_answer_wall_};
    case Phase::not_recovered:
      return {StaleKind::page_not_recovered, page_activity_wall_};
    case Phase::answering:
    case Phase::back:
      break;
  }
  return {};
}

}  // namespace tessmaren::shell
