#include "shell/core/page_keeping.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace tessmaren::shell {

std::string replace_document_script(std::string_view url) {
  return "location.replace(" + nlohmann::json(url).dump() + ")";
}

void PageKeeping::start() {
  host_.later(probe_interval, [this] { probe_tick(); });
  host_.later(server_probe_interval, [this] { server_tick(); });
}

// The server is asked at a pace of its own, slower than the page's probes.
void PageKeeping::server_tick() {
  host_.later(server_probe_interval, [this] { server_tick(); });
  probe_server();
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
  ++check_;  // another document: the page left in place is not waited for
  committed_in_load_ = load_open_;
  // A document committed: its process is there and answered the engine. A
  // probe of the document before may never be answered.
  content_up_ = true;
  probe_waiting_ = false;
  ++probe_;
  unresponsive_.probe_dropped();
  page_alive();
  if (!candidate_.empty()) shown_ = candidate_;
  candidate_.clear();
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
  // A page of the server the way back may come to; not the server's error
  // answer.
  bool error_answer = answered_url_ == url && is_error_answer(answered_status_);
  if (kind == PageKind::scada && !error_answer) candidate_ = url;
}

void PageKeeping::document_judged(std::string_view url, bool may_show) {
  if (may_show) return;
  // An outage page the shell did not put up has its own rule (see
  // document_committed): an attempt is due, or the window goes to the server.
  if (is_outage_page(*sites_.trusted, url)) return;
  // The same as a load that ends where the window may not go.
  FailedLoad load{LoadFailure{std::string(url), LoadFailureKind::other, 0},
                  sites_.base_url,
                  return_url(),
                  start_url_,
                  false,
                  false};
  auto verdict = judge_failed_load(*sites_.trusted, load);
  if (verdict.action == FailedLoadAction::sent_away)
    outage_for(load.failure, verdict.cause);
  else
    go_back_later();
}

bool PageKeeping::loading_top_level(std::string_view url) const {
  if (!load_open_ || committed_in_load_) return false;
  auto asking = origin_of(url);
  auto loading = origin_of(loading_url_);
  return asking && loading && *asking == *loading;
}

const std::string& PageKeeping::return_url() const {
  if (!candidate_.empty()) return candidate_;
  if (!shown_.empty()) return shown_;
  return sites_.base_url;
}

// Not from inside the engine's event; the way back is the one known by then.
void PageKeeping::go_back_later() {
  host_.later(std::chrono::milliseconds(0), [this] { go(return_url()); });
}

void PageKeeping::check_page_runs() {
  std::uint64_t check = ++check_;
  auto answered = std::make_shared<bool>(false);
  host_.probe_content([answered] { *answered = true; });
  later_while(&PageKeeping::check_, check, page_check_wait, [this, answered] {
    if (!*answered) go(return_url());
  });
}

bool PageKeeping::on_own_page() const {
  auto kind = page_kind(*sites_.trusted, document_url_);
  return kind != PageKind::scada && kind != PageKind::navigable;
}

void PageKeeping::go(const std::string& url) {
  host_.navigate(url, page_kind(*sites_.trusted, document_url_) == PageKind::internal);
}

// A top-level load of the server that neither commits nor fails within the
// limit is stopped and counts as unanswered.
void PageKeeping::load_started(std::string_view url, bool redirect) {
  std::uint64_t load = ++load_;
  loading_url_ = url;
  outage_backoff_.load_started();
  if (!redirect) {
    start_url_ = url;
    committed_in_load_ = false;
    // The page committed before held up until another load: the way back.
    if (!candidate_.empty()) shown_ = candidate_;
    ++check_;
  }
  load_open_ = true;
  auto kind = page_kind(*sites_.trusted, url);
  if (kind != PageKind::scada && kind != PageKind::navigable) return;
  later_while(&PageKeeping::load_, load, load_time_limit, [this, url = std::string(url)] {
    host_.stop_loading();
    load_failed(LoadFailure{url, LoadFailureKind::no_answer, 0});
  });
}

// A failed top-level load: the outage page at once, trying again after the
// backoff's delay; the way back; or nothing (judge_failed_load).
bool PageKeeping::load_failed(const LoadFailure& failure) {
  if (failure.kind == LoadFailureKind::http_status) {
    answered_url_ = failure.url;
    answered_status_ = failure.http_status;
    // The way back answers with an error: it is the way back no longer.
    if (is_error_answer(failure.http_status)) {
      if (failure.url == candidate_) candidate_.clear();
      if (failure.url == shown_) shown_.clear();
    }
  }
  // A document committed for this load in place of the one it went to (the
  // engine's empty document for a redirect it would not follow): no page.
  // Nor after a redirect to the program's own content: the engine may have
  // begun to leave the page for the content's process, and the page it
  // leaves, though it runs, may no longer reach its server.
  bool stand_in = committed_in_load_ && failure.url != document_url_;
  bool left = load_open_ && failure.url != start_url_ &&
              page_kind(*sites_.trusted, failure.url) == PageKind::internal;
  bool replaced = stand_in || left;
  if (stand_in) candidate_.clear();
  if (failure.kind != LoadFailureKind::http_status) load_open_ = committed_in_load_ = false;
  FailedLoad load{
      failure,
      sites_.base_url,
      return_url(),
      start_url_,
      page_kind(*sites_.trusted, failure.url) != PageKind::foreign &&
          may_show_own_page(*sites_.trusted, failure.url, sites_.start_url, outage_page_),
      !replaced && !on_own_page()};
  auto verdict = judge_failed_load(*sites_.trusted, load);
  // The server's answer: its document comes (or the page stays).
  if (failure.kind == LoadFailureKind::http_status && verdict.action != FailedLoadAction::outage)
    return false;
  // The end of the load under way; an earlier one stopped for it says
  // nothing of it. One refused on its way to where the window may not go
  // (a redirect the engine was told not to follow) is the load under way.
  bool refused =
      !load.may_show_target || page_kind(*sites_.trusted, failure.url) == PageKind::internal;
  if (failure.kind != LoadFailureKind::cancelled || failure.url == loading_url_ || refused) ++load_;
  switch (verdict.action) {
    case FailedLoadAction::nothing:
      if (refused) check_page_runs();
      return false;
    case FailedLoadAction::go_back:
      go_back_later();
      return false;
    case FailedLoadAction::outage:
    case FailedLoadAction::sent_away:
      outage_for(failure, verdict.cause);
      return true;
  }
  return false;
}

void PageKeeping::outage_for(const LoadFailure& failure, OutageCause cause) {
  auto delay = outage_backoff_.delay_after(failure, cause);
  OutagePage page;
  page.cause = cause;
  // The server the window tries, not where it was sent.
  std::string_view tried = cause == OutageCause::sent_away ? return_url() : failure.url;
  if (auto origin = origin_of(tried)) page.server = origin_text(*origin);
  page.http_status = failure.http_status;
  page.sent_to = failure.url;
  put_up_outage(std::move(page), delay);
}

void PageKeeping::put_up_outage(OutagePage page, std::chrono::milliseconds delay, bool show) {
  retry_url_ = return_url();
  page.retry_in = delay;
  page.attempt_time_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(host_.wall_now().time_since_epoch())
          .count();
  page.retry_url = retry_url_;
  outage_page_ = outage_page_url(sites_.content_origin, page);
  std::uint64_t outage = ++outage_;
  // Not from inside the engine's event: on the next turn.
  if (show)
    later_while(&PageKeeping::outage_, outage, std::chrono::milliseconds(0),
                [this] { go(outage_page_); });
  later_while(&PageKeeping::outage_, outage, delay, [this] { try_again(); });
}

void PageKeeping::try_again() {
  ++outage_;  // once: a pending attempt is off
  go(retry_url_);
}

// On the outage page the reload keys try the server again at once; on one
// with no outage behind it, they go to the server.
// On the page shown they load the way back: the page itself when it is a
// page of the server, never an address a frame or a failed redirect left in
// the engine.
void PageKeeping::reload_requested() {
  if (!is_outage_page(*sites_.trusted, document_url_))
    go(return_url());
  else if (!outage_page_.empty())
    try_again();
  else
    go(sites_.base_url);
}

std::string PageKeeping::recovery_url() const {
  if (!outage_page_.empty()) return retry_url_;
  return return_url();
}

void PageKeeping::engine_failure(EngineFailure failure) {
  switch (failure) {
    case EngineFailure::content_responsive:
      unresponsive_.reported_responsive(host_.now());
      page_alive();
      return;
    case EngineFailure::content_unresponsive:
      // The probe ticks act on it; a report about a process already gone
      // says nothing.
      if (content_up_) unresponsive_.reported(host_.now());
      refresh_notice();
      return;
    default:
      recover(failure);
  }
}

// One recovery at a time, after the backoff's delay; the page's process is
// not probed until a document commits again.
void PageKeeping::recover(EngineFailure failure) {
  auto now = host_.now();
  auto step =
      recovery_step(failure, unresponsive_.within_window(now), pending_, recovery_backoff_, now);
  if (step.action == RecoveryAction::nothing) return;
  pending_ = step.action;
  if (failure != EngineFailure::content_unresponsive) content_up_ = false;
  std::uint64_t recovery = ++recovery_;
  later_while(&PageKeeping::recovery_, recovery, step.delay, [this] {
    RecoveryAction action = pending_;
    pending_ = RecoveryAction::nothing;
    ++recovery_;
    content_up_ = false;
    unresponsive_.clear();
    probe_waiting_ = false;
    ++probe_;  // a probe of the process ended gets no answer
    refresh_notice();
    // Past a few rounds in a row the program's own page says so and tries
    // again at the backoff's pace, with a way back at once.
    if (action != RecoveryAction::nothing && recovery_backoff_.in_a_row() > page_failed_after) {
      OutagePage page;
      page.cause = OutageCause::page_failed;
      if (auto origin = origin_of(recovery_url())) page.server = origin_text(*origin);
      page.failures = recovery_backoff_.in_a_row();
      // The page's process is gone or hung: the program's page comes in a
      // fresh one.
      put_up_outage(std::move(page), recovery_backoff_.next_delay(), false);
      if (action == RecoveryAction::recreate_engine)
        host_.recreate_engine(outage_page_);
      else if (action == RecoveryAction::restart_content)
        host_.restart_content(outage_page_);
      else
        host_.navigate(outage_page_, false);
      return;
    }
    switch (action) {
      case RecoveryAction::reload:
        host_.navigate(recovery_url(), false);
        break;
      case RecoveryAction::restart_content:
        host_.restart_content(recovery_url());
        break;
      case RecoveryAction::recreate_engine:
        host_.recreate_engine(recovery_url());
        break;
      case RecoveryAction::nothing:
        break;
    }
  });
}

// Every probe_interval: past the grace period in the window the rule
// restarts the page. One probe waits at a time, so a hung page gets no pile
// of them.
void PageKeeping::probe_tick() {
  host_.later(probe_interval, [this] { probe_tick(); });
  if (!content_up_) return;
  auto now = host_.now();
  unresponsive_.tick(now);
  if (unresponsive_.hung(now)) recover(EngineFailure::content_unresponsive);
  refresh_notice();
  if (probe_waiting_ || !content_up_) return;
  probe_waiting_ = true;
  probe_sent_wall_ = host_.wall_now();
  unresponsive_.probe_sent(now);
  std::uint64_t probe = ++probe_;
  host_.probe_content([this, probe] {
    if (probe_ != probe) return;
    probe_waiting_ = false;
    unresponsive_.probe_answered(host_.now());
    page_alive();
  });
}

void PageKeeping::page_alive() {
  refresh_notice();
  if (pending_ != RecoveryAction::restart_content || unresponsive_.hung(host_.now())) return;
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
  bool hung =
      content_up_ && unresponsive_.unresponsive_now(host_.now()) && server_watch_.watching();
  if (hung && hang_since_ == WallClock::time_point{})
    hang_since_ = probe_waiting_ ? probe_sent_wall_ : host_.wall_now();
  if (!hung) hang_since_ = {};
  if (notice.kind == StaleKind::none && hung) notice = {StaleKind::page_unresponsive, hang_since_};
  if (notice == notice_) return;
  notice_ = notice;
  host_.show_notice(notice_);
}

}  // namespace tessmaren::shell
