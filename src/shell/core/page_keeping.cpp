#include "shell/core/page_keeping.h"

#include <nlohmann/json.hpp>

namespace tessmaren::shell {

std::string replace_document_script(std::string_view url) {
  return "location.replace(" + nlohmann::json(url).dump() + ")";
}

void PageKeeping::start() {
  host_.later(probe_interval, [this] { probe_tick(); });
}

void PageKeeping::later_while(std::uint64_t PageKeeping::*generation, std::uint64_t value,
                              std::chrono::milliseconds delay, std::function<void()> step) {
  host_.later(delay, [this, generation, value, step = std::move(step)] {
    if (this->*generation == value) step();
  });
}

void PageKeeping::document_committed(std::string_view url) {
  document_url_ = url;
  document_gets_bridge_ = gets_bridge(*sites_.trusted, url);
  ++document_;
  calls_in_flight_ = 0;  // the old document's answers are dropped
  ++load_;
  // A document committed: its process is there and answered the engine. A
  // probe of the document before may never be answered.
  content_up_ = true;
  probe_waiting_ = false;
  ++probe_;
  page_alive();
  // Only a page of the server has values that can go stale; its server
  // has just answered.
  ++server_probe_;
  if (page_kind(*sites_.trusted, url) == PageKind::scada)
    server_watch_.start(host_.now(), host_.wall_now(), host_.sees_page_requests());
  else
    server_watch_.stop();
  refresh_notice();
  if (is_outage_page(*sites_.trusted, url)) {
    // Ours while an outage is up; one reached again through the history has
    // nothing behind it that would try again: the window goes to the server.
    if (outage_page_.empty()) go(sites_.base_url);
    return;
  }
  // An engine's error page is no document of any origin: the outage it
  // belongs to stays up.
  auto kind = page_kind(*sites_.trusted, url);
  if (kind == PageKind::foreign) return;
  outage_page_.clear();
  ++outage_;  // a pending attempt is off
  if (kind != PageKind::internal) outage_backoff_.document_shown(url);
}

void PageKeeping::document_judged(std::string_view url, bool may_show) {
  if (may_show) {
    last_allowed_url_ = url;
    return;
  }
  // An outage page the shell did not put up has its own rule (see
  // document_committed): an attempt is due, or the window goes to the server.
  if (is_outage_page(*sites_.trusted, url)) return;
  // Not from inside the engine's event; the one to go back to is the one
  // known by then.
  host_.later(std::chrono::milliseconds(0), [this] {
    if (!last_allowed_url_.empty()) host_.navigate(last_allowed_url_, false);
  });
}

void PageKeeping::go(const std::string& url) {
  host_.navigate(url, page_kind(*sites_.trusted, document_url_) == PageKind::internal);
}

// A top-level load of the server that neither commits nor fails within the
// limit is stopped and counts as unanswered.
void PageKeeping::load_started(std::string_view url) {
  std::uint64_t load = ++load_;
  loading_url_ = url;
  outage_backoff_.load_started();
  auto kind = page_kind(*sites_.trusted, url);
  if (kind != PageKind::scada && kind != PageKind::navigable) return;
  later_while(&PageKeeping::load_, load, load_time_limit, [this, url = std::string(url)] {
    host_.stop_loading();
    load_failed(LoadFailure{url, LoadFailureKind::no_answer, 0});
  });
}

// A failed top-level load of the server: the window puts up the outage page
// at once and tries the server again after the backoff's delay.
bool PageKeeping::load_failed(const LoadFailure& failure) {
  auto cause = outage_cause(*sites_.trusted, failure);
  // An answer that is no outage ends nothing: its document comes.
  if (failure.kind == LoadFailureKind::http_status && !cause) return false;
  // The end of the load under way; an earlier one stopped for it says
  // nothing of it.
  if (failure.kind != LoadFailureKind::cancelled || failure.url == loading_url_) ++load_;
  if (!cause) return false;
  auto delay = outage_backoff_.delay_after(failure, *cause);
  retry_url_ = retry_address(*sites_.trusted, failure.url, sites_.base_url);
  OutagePage page;
  page.cause = *cause;
  if (auto origin = origin_of(failure.url)) page.server = origin_text(*origin);
  page.http_status = failure.http_status;
  page.retry_in = delay;
  page.attempt_time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  page.retry_url = retry_url_;
  outage_page_ = outage_page_url(sites_.content_origin, page);
  std::uint64_t outage = ++outage_;
  // Not from inside the engine's event: on the next turn.
  later_while(&PageKeeping::outage_, outage, std::chrono::milliseconds(0),
              [this] { go(outage_page_); });
  later_while(&PageKeeping::outage_, outage, delay, [this] { try_again(); });
  return true;
}

void PageKeeping::try_again() {
  ++outage_;  // once: a pending attempt is off
  go(retry_url_);
}

// On the outage page the reload keys try the server again at once; on one
// with no outage behind it, they go to the server.
void PageKeeping::reload_requested() {
  if (!is_outage_page(*sites_.trusted, document_url_))
    host_.reload();
  else if (!outage_page_.empty())
    try_again();
  else
    go(sites_.base_url);
}

std::string PageKeeping::recovery_url() const {
  if (!outage_page_.empty()) return retry_url_;
  if (page_kind(*sites_.trusted, document_url_) == PageKind::scada) return document_url_;
  return sites_.base_url;
}

void PageKeeping::engine_failure(EngineFailure failure) {
  switch (failure) {
    case EngineFailure::content_responsive:
      page_alive();
      return;
    case EngineFailure::content_unresponsive:
      // The probe ticks measure for how long; a report about a process
      // already gone says nothing.
      if (content_up_) spell_.reported();
      refresh_notice();
      return;
    default:
      recover(failure);
  }
}

// One recovery at a time, after the backoff's delay; the page's process is
// not probed until a document commits again.
void PageKeeping::recover(EngineFailure failure) {
  auto step = recovery_step(failure, spell_.length(), pending_, recovery_backoff_, host_.now());
  if (step.action == RecoveryAction::nothing) return;
  pending_ = step.action;
  if (failure != EngineFailure::content_unresponsive) content_up_ = false;
  std::uint64_t recovery = ++recovery_;
  later_while(&PageKeeping::recovery_, recovery, step.delay, [this] {
    RecoveryAction action = pending_;
    pending_ = RecoveryAction::nothing;
    ++recovery_;
    content_up_ = false;
    spell_.end();
    probe_waiting_ = false;
    ++probe_;  // a probe of the process ended gets no answer
    refresh_notice();
    switch (action) {
      case RecoveryAction::reload:
        host_.reload();
        break;
      case RecoveryAction::restart_content:
        last_allowed_url_ = recovery_url();
        host_.restart_content(last_allowed_url_);
        break;
      case RecoveryAction::recreate_engine:
        last_allowed_url_ = recovery_url();
        host_.recreate_engine(last_allowed_url_);
        break;
      case RecoveryAction::nothing:
        break;
    }
  });
}

// Every probe_interval: a probe still waiting counts toward the spell; past
// the grace period the rule restarts the page. One probe waits at a time, so
// a hung page gets no pile of them.
void PageKeeping::probe_tick() {
  host_.later(probe_interval, [this] { probe_tick(); });
  probe_server();
  if (!content_up_) return;
  spell_.tick(host_.now(), probe_waiting_);
  if (spell_.unresponsive()) recover(EngineFailure::content_unresponsive);
  refresh_notice();
  if (probe_waiting_ || !content_up_) return;
  probe_waiting_ = true;
  probe_sent_wall_ = host_.wall_now();
  std::uint64_t probe = ++probe_;
  host_.probe_content([this, probe] {
    if (probe_ != probe) return;
    probe_waiting_ = false;
    page_alive();
  });
}

// A restart waiting for a page that answers again is called off.
void PageKeeping::page_alive() {
  spell_.end();
  refresh_notice();
  if (pending_ != RecoveryAction::restart_content) return;
  pending_ = RecoveryAction::nothing;
  ++recovery_;
}

// Asks the server on each tick while a page of it is shown, one request at a
// time; a later document drops the answer.
void PageKeeping::probe_server() {
  if (!server_watch_.tick(host_.now())) return;
  std::uint64_t probe = ++server_probe_;
  host_.probe_server(sites_.base_url, server_probe_time_limit, [this, probe](bool answered) {
    if (server_probe_ != probe) return;
    if (answered)
      server_watch_.answered(host_.now(), host_.wall_now());
    else
      server_watch_.unanswered(host_.now());
    refresh_notice();
  });
}

void PageKeeping::page_request_answered(std::string_view url, int http_status) {
  if (http_status < 200 || is_error_answer(http_status)) return;
  if (page_kind(*sites_.trusted, url) != PageKind::scada) return;
  server_watch_.page_activity(host_.wall_now());
  refresh_notice();
}

// The server's silence first: it is what stops the values; a hung page
// shows stale values too, from the probe it left unanswered until the
// recovery rule brings it back.
void PageKeeping::refresh_notice() {
  StaleNotice notice = server_watch_.notice();
  bool hung = content_up_ && spell_.unresponsive() && server_watch_.watching();
  if (hung && hang_since_ == WallClock::time_point{})
    hang_since_ = probe_waiting_ ? probe_sent_wall_ : host_.wall_now();
  if (!hung) hang_since_ = {};
  if (notice.kind == StaleKind::none && hung) notice = {StaleKind::page_unresponsive, hang_since_};
  if (notice == notice_) return;
  notice_ = notice;
  host_.show_notice(notice_);
}

}  // namespace tessmaren::shell
