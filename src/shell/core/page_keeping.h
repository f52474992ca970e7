// What a window does to keep its page: it knows the document shown and
// whether that gets the bridge, puts up the outage page while the server
// cannot be reached and tries again, and brings the page back when the engine
// under it fails or hangs. The same for every backend; it asks its window
// and the loop for what it needs through PageHost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/core/crash_recovery.h"
#include "shell/core/outage.h"
#include "shell/core/server_watch.h"
#include "shell/core/trust.h"

namespace tessmaren::shell {

// The window and the loop, as page keeping sees them. Called on the UI thread.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void navigate(const std::string& url, bool replace) = 0;
  virtual void stop_loading() = 0;
  // The answer comes on the UI thread while the page keeping lives, or never.
  virtual void probe_content(std::function<void()> answered) = 0;
  virtual void restart_content(const std::string& url) = 0;
  virtual void recreate_engine(const std::string& url) = 0;
  // Runs the step after the delay (zero: on the next turn of the loop), only
  // while the page keeping that asked lives.
  virtual void later(std::chrono::milliseconds delay, std::function<void()> step) = 0;
  virtual Clock::time_point now() = 0;
  // Asks the SCADA server at `url` whether it answers; `done` (on the UI
  // thread, while the page keeping lives) says whether any HTTP answer came
  // within `limit`. A host that cannot ask leaves it unanswered for ever:
  // then no bar says the server is silent.
  virtual void probe_server(const std::string& url, std::chrono::milliseconds limit,
                            std::function<void(bool answered)> done) {
    (void)url, (void)limit, (void)done;
  }
  // Puts up, changes or takes down (kind none) the window's bar.
  virtual void show_notice(const StaleNotice& notice) { (void)notice; }
  virtual WallClock::time_point wall_now() { return WallClock::now(); }
  // Whether the window reports the page's own requests (page_request_answered).
  virtual bool sees_page_requests() { return true; }
};

// The script a document runs to give way to `url` in its own history entry:
// the engines have no load that replaces the entry, so the document shown
// (the program's own page) is asked to replace itself.
std::string replace_document_script(std::string_view url);

// Where the window's pages come from.
struct PageSites {
  const TrustedOrigins* trusted = nullptr;
  std::string base_url;        // the SCADA server's start address
  std::string content_origin;  // scheme://host of the shell's own content
  std::string start_url;       // the first page the window shows
  // Spreads the outage page's attempts of a control room's PCs apart.
  std::uint64_t jitter_seed = 0;
};

class PageKeeping {
 public:
  PageKeeping(PageSites sites, PageHost& host)
      : sites_(std::move(sites)), host_(host), outage_backoff_(sites_.jitter_seed) {}
  PageKeeping(const PageKeeping&) = delete;
  PageKeeping& operator=(const PageKeeping&) = delete;

  // Starts probing the page every probe_interval.
  void start();

  // The top-level document the web view shows, as the engine committed it,
  // and its number: an answer never reaches a later document.
  const std::string& document_url() const { return document_url_; }
  std::uint64_t document() const { return document_; }
  // Whether that document gets the bridge, decided once when it is
  // committed rather than on every call it makes.
  bool document_gets_bridge() const { return document_gets_bridge_; }
  // Where the window goes back to (the reload keys, a document it may not
  // show, a dead end, a fresh start of the content, the outage page's next
  // attempt): the last page of the SCADA server it showed, else the base
  // URL. Never an address a frame or a redirect chose that did not end on a
  // page of the server, nor one the server answered with an error.
  const std::string& return_url() const;
  // The outage page put up ("" when none is): the one outage page the window
  // may show.
  const std::string& outage_page() const { return outage_page_; }
  // Page calls of the document shown not yet answered or dropped.
  std::size_t calls_in_flight() const { return calls_in_flight_; }
  void call_started() { ++calls_in_flight_; }
  void call_ended(std::uint64_t document) {
    if (document == document_) --calls_in_flight_;
  }

  // Whether a top-level load of this URL's origin is under way and has no
  // document yet: a sign-in the server asks for then is the window's own.
  bool loading_top_level(std::string_view url) const;

  // What the window reports.
  void document_committed(std::string_view url);
  // Whether the window may show the document it committed: one it may is
  // the one it goes back to; one it may not (it came without a response to
  // judge, about:blank say) is left for that on the next turn, but for an
  // outage page, which has a rule of its own.
  void document_judged(std::string_view url, bool may_show);
  // `redirect`: the load under way goes on under another address.
  void load_started(std::string_view url, bool redirect = false);
  void load_finished() {
    ++load_;
    load_open_ = committed_in_load_ = false;
  }
  // True when the window takes the failure over with its outage page.
  bool load_failed(const LoadFailure& failure);
  void reload_requested();
  void engine_failure(EngineFailure failure);
  // A load of the top-level document's own (a resource, a request) to `url`
  // ended with this HTTP status (0: no answer): a page of the server that
  // gets its things again shows by this that it is back.
  void page_request_answered(std::string_view url, int http_status);

  // What the window's bar says now (kind none: no bar).
  const StaleNotice& notice() const { return notice_; }

  // Where a fresh start of the page goes: where the next attempt goes while
  // the outage page is up, else the way back (never the program's own start
  // page).
  std::string recovery_url() const;

 private:
  // Runs the step later while the generation counter is still at `value`.
  void later_while(std::uint64_t PageKeeping::*generation, std::uint64_t value,
                   std::chrono::milliseconds delay, std::function<void()> step);
  void go(const std::string& url);
  void go_back_later();
  // A load refused on its way is meant to leave the page as it was; the
  // engine may have left it for another process already. The page is asked
  // to run a script: one that does not answer in time is gone, and the
  // window goes back.
  void check_page_runs();
  // The program's own page in place of the page, trying `retry_url_` again
  // after the delay.
  // `show`: on the next turn, in place of the document (else the caller
  // loads it).
  void put_up_outage(OutagePage page, std::chrono::milliseconds delay, bool show = true);
  void outage_for(const LoadFailure& failure, OutageCause cause);
  // The window shows the program's start page, its outage page or no page yet.
  bool on_own_page() const;
  void try_again();
  void recover(EngineFailure failure);
  void probe_tick();
  // The page's process answered in some way: a restart waiting is called
  // off unless the page is still hung by the window's count.
  void page_alive();
  void server_tick();
  void probe_server();
  // Tells the host when what the bar says changed.
  void refresh_notice();

  PageSites sites_;
  PageHost& host_;

  // The document shown, and the way back: the SCADA page committed last
  // while its load may still turn out a dead end (candidate_), and the one
  // before that held (shown_).
  std::string document_url_;
  std::string candidate_;
  std::string shown_;
  // The load under way: where it began, whether a document committed for
  // it, and the server's answer to the last document asked for.
  std::string start_url_;
  bool load_open_ = false;
  bool committed_in_load_ = false;
  std::string answered_url_;
  int answered_status_ = 0;
  bool document_gets_bridge_ = false;
  std::size_t calls_in_flight_ = 0;

  // The server could not be reached: the outage page asked for ("" when none
  // is up), where the next attempt goes and the backoff.
  std::string outage_page_;
  std::string retry_url_;
  std::string loading_url_;  // the top-level load started last
  OutageBackoff outage_backoff_;

  // The engine under the page: the backoff over failures of every kind, the
  // recovery waiting to run (one at a time), whether the page's process is
  // there to probe (from a commit until it fails), the probe waiting for its
  // answer and how long it was unresponsive of late.
  ReloadBackoff recovery_backoff_;
  RecoveryAction pending_ = RecoveryAction::nothing;
  bool content_up_ = false;
  bool probe_waiting_ = false;
  UnresponsiveTime unresponsive_;
  WallClock::time_point probe_sent_wall_{};
  WallClock::time_point hang_since_{};

  // The SCADA server: whether it answers, and what the bar says.
  ServerWatch server_watch_;
  StaleNotice notice_;

  // Generations: a step waiting on one runs only while it is unchanged.
  std::uint64_t document_ = 0;      // a document committed
  std::uint64_t outage_ = 0;        // an outage page put up or left
  std::uint64_t load_ = 0;          // a top-level load started or ended
  std::uint64_t recovery_ = 0;      // a recovery asked for or called off
  std::uint64_t probe_ = 0;         // a probe sent or dropped
  std::uint64_t server_probe_ = 0;  // a request to the server sent or dropped
  std::uint64_t check_ = 0;         // a check that the page runs, or a load since
};

}  // namespace tessmaren::shell
