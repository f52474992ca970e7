// The window's page keeping brings its page back when the engine under it
// fails or hangs, driven here without a backend: a recording host stands in
// for the window and the loop, with a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/core/page_keeping.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* scada_page = "http://scada.test:8080/plant/overview";
constexpr const char* base_url = "http://scada.test:8080/";

class RecordingHost final : public PageHost {
 public:
  void navigate(const std::string& url, bool replace) override {
    calls.push_back((replace ? "replace " : "navigate ") + url);
  }
  void stop_loading() override { calls.push_back("stop_loading"); }
  void probe_content(std::function<void()> answered) override {
    calls.push_back("probe");
    probes.push_back(std::move(answered));
  }
  void restart_content(const std::string& url) override {
    calls.push_back("restart_content " + url);
  }
  void recreate_engine(const std::string& url) override {
    calls.push_back("recreate_engine " + url);
  }
  void later(milliseconds delay, std::function<void()> step) override {
    steps.push_back({delay, std::move(step)});
  }
  Clock::time_point now() override { return clock; }

  // Moves the clock on and runs the probe tick that is due (exactly one waits).
  void tick(milliseconds after = probe_interval) {
    clock += after;
    run_step(probe_interval);
  }
  // Runs the one step waiting with this delay; false when there is none.
  bool run_step(milliseconds delay) {
    for (auto it = steps.begin(); it != steps.end(); ++it) {
      if (it->first != delay) continue;
      auto step = std::move(it->second);
      steps.erase(it);
      step();
      return true;
    }
    return false;
  }
  // The delays of the steps waiting, probe ticks left out.
  std::vector<milliseconds> waiting() const {
    std::vector<milliseconds> out;
    for (const auto& [delay, step] : steps)
      if (delay != probe_interval && delay != server_probe_interval) out.push_back(delay);
    return out;
  }
  void answer_probes() {
    auto answers = std::move(probes);
    probes.clear();
    for (auto& answer : answers) answer();
  }

  std::vector<std::string> calls;
  std::vector<std::function<void()>> probes;
  std::vector<std::pair<milliseconds, std::function<void()>>> steps;
  Clock::time_point clock = Clock::time_point{} + seconds(10'000);
};

struct Page {
  TrustedOrigins trusted =
      make_trusted_origins(base_url, "tessmaren", "localhost", {"http://login.test"}).value();
  RecordingHost host;
  PageKeeping keeping{PageSites{&trusted, base_url, "tessmaren://localhost"}, host};

  Page() {
    keeping.start();
    keeping.document_committed(scada_page);
    host.calls.clear();
  }
  // Ticks until the page keeping acts or the limit passes; the awake time
  // that took.
  milliseconds hang_until_acted(milliseconds limit = seconds(120)) {
    milliseconds waited{0};
    while (waited < limit && host.waiting().empty()) {
      host.tick();
      waited += probe_interval;
    }
    return waited;
  }
};

TEST(PageKeeping, AHungPageIsRestartedOnceTheGracePeriodHasPassed) {
  Page page;
  auto waited = page.hang_until_acted();
  // The probe sent at the first tick went unanswered for the grace period.
  EXPECT_EQ(waited, unresponsive_grace + probe_interval);
  EXPECT_EQ(page.host.calls, std::vector<std::string>{"probe"}) << "one probe waits at a time";
  ASSERT_EQ(page.host.waiting(), std::vector<milliseconds>{ReloadBackoff::first_delay});
  page.host.run_step(ReloadBackoff::first_delay);
  EXPECT_EQ(page.host.calls.back(), std::string("restart_content ") + scada_page);
  // The end the shell asked for needs nothing more.
  page.keeping.engine_failure(EngineFailure::content_ended_on_request);
  EXPECT_TRUE(page.host.waiting().empty());
  // A probe of the ended process that is answered late changes nothing.
  page.host.answer_probes();
  page.keeping.document_committed(scada_page);
  page.host.calls.clear();
  // Hung again right after: restarted again, after a longer wait.
  page.hang_until_acted();
  EXPECT_EQ(page.host.waiting(), std::vector<milliseconds>{2 * ReloadBackoff::first_delay});
}

// A page frozen on a schedule (the awake time since it started -> frozen),
// answering its probes whenever it is not: whether, and when, the page
// keeping asks for a restart. Unresponsive for 30 s of any 35 s is hung,
// however the page spreads it.
TEST(PageKeeping, APageUnresponsiveMostOfTheTimeIsHung) {
  auto cycle = [](long frozen_ms, long free_ms) {
    return [=](long t) { return t % (frozen_ms + free_ms) < frozen_ms; };
  };
  struct Case {
    const char* name;
    std::function<bool(long)> frozen;
    long restarted_by;  // ms of awake time; 0: never within three minutes
  } cases[] = {
      {"frozen for good", [](long) { return true; }, 33'000},
      {"frozen 20 s, free 0.3 s, frozen again", cycle(20'000, 300), 60'000},
      {"frozen 29 s, free 1 s", cycle(29'000, 1'000), 60'000},
      {"frozen 25 s, free 10 s", cycle(25'000, 10'000), 0},
      {"busy 0.8 s of every second: answers within the second", cycle(800, 200), 0},
      {"frozen 10 s once a minute", cycle(10'000, 50'000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    auto start = page.host.clock;
    long restarted = 0;
    for (long t = 100; t <= 180'000 && restarted == 0; t += 100) {
      page.host.clock = start + milliseconds(t);
      if (!c.frozen(t)) page.host.answer_probes();
      if (t % probe_interval.count() == 0) page.host.run_step(probe_interval);
      if (!page.host.waiting().empty()) restarted = t;
    }
    if (c.restarted_by == 0) {
      EXPECT_EQ(restarted, 0);
    } else {
      EXPECT_GE(restarted, unresponsive_grace.count());
      EXPECT_LE(restarted, c.restarted_by);
    }
  }
}

TEST(PageKeeping, TheEnginesReportAloneCountsUntilTheNextPromptAnswer) {
  Page page;
  // The probes are answered late but within the window's reach, and the
  // engine says unresponsive: its report counts from then on.
  page.keeping.engine_failure(EngineFailure::content_unresponsive);
  for (auto t = milliseconds(0); t < unresponsive_grace; t += probe_interval) page.host.tick();
  page.host.tick();
  EXPECT_FALSE(page.host.waiting().empty());
  // The engine says responsive before that: nothing.
  Page other;
  other.keeping.engine_failure(EngineFailure::content_unresponsive);
  for (auto t = milliseconds(0); t < unresponsive_grace / 2; t += probe_interval) {
    other.host.tick();
    other.host.answer_probes();
  }
  EXPECT_TRUE(other.host.waiting().empty());
}

TEST(PageKeeping, TimeTheProgramWasFrozenIsNoHang) {
  Page page;
  page.host.tick();  // a probe is sent, then the process group is stopped
  for (int freeze = 0; freeze < 3; ++freeze) {
    page.host.tick(seconds(45));  // late: the spell starts over
    page.host.tick();
    page.host.tick();
  }
  EXPECT_TRUE(page.host.waiting().empty());
  page.host.answer_probes();
  EXPECT_TRUE(page.host.waiting().empty());
  // Still hung after the thaw: the grace period counts from the thaw.
  page.host.tick();
  page.host.tick(seconds(45));
  EXPECT_EQ(page.hang_until_acted(), unresponsive_grace);
}

// Called off once the page has answered promptly long enough that it is
// hung no longer by the window's count; a late answer alone does not.
TEST(PageKeeping, ARestartWaitingIsCalledOffWhenThePageAnswersAgain) {
  Page page;
  page.hang_until_acted();
  ASSERT_FALSE(page.host.waiting().empty());
  page.host.answer_probes();  // late
  for (int i = 0; i < 4; ++i) {
    page.host.tick();
    page.host.answer_probes();  // promptly
  }
  page.host.run_step(ReloadBackoff::first_delay);
  EXPECT_EQ(std::count(page.host.calls.begin(), page.host.calls.end(),
                       std::string("restart_content ") + scada_page),
            0);
  // A late answer right after the hang leaves the restart in place.
  Page hung;
  hung.hang_until_acted();
  hung.host.answer_probes();
  hung.host.run_step(ReloadBackoff::first_delay);
  EXPECT_EQ(hung.host.calls.back(), std::string("restart_content ") + scada_page);
}

TEST(PageKeeping, ADeadPageIsReloadedAndNotProbedUntilItsNextDocument) {
  Page page;
  page.keeping.engine_failure(EngineFailure::content_gone);
  page.keeping.engine_failure(EngineFailure::content_gone);  // once while one waits
  page.keeping.engine_failure(EngineFailure::content_unresponsive);
  for (int i = 0; i < 20; ++i) page.host.tick();
  EXPECT_TRUE(page.host.calls.empty()) << "no probe of a process that is gone";
  EXPECT_EQ(page.host.waiting(), std::vector<milliseconds>{ReloadBackoff::first_delay});
  page.host.run_step(ReloadBackoff::first_delay);
  EXPECT_EQ(page.host.calls, std::vector<std::string>{std::string("navigate ") + scada_page});
  page.keeping.document_committed(scada_page);
  page.host.tick();
  EXPECT_EQ(page.host.calls.back(), "probe");
}

TEST(PageKeeping, TheEngineHostGoneIsMadeAgainUntilItComesBack) {
  Page page;
  page.keeping.engine_failure(EngineFailure::content_gone);
  // The host going covers the reload waiting, which would find no web view.
  page.keeping.engine_failure(EngineFailure::host_gone);
  EXPECT_TRUE(page.host.run_step(ReloadBackoff::first_delay));  // the reload: called off
  EXPECT_TRUE(page.host.calls.empty());
  std::vector<milliseconds> delays;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto waiting = page.host.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    delays.push_back(waiting[0]);
    page.host.clock += waiting[0];
    page.host.run_step(waiting[0]);
    EXPECT_EQ(page.host.calls.back(), std::string("recreate_engine ") + scada_page);
    page.keeping.engine_failure(EngineFailure::host_gone);  // making it failed
  }
  EXPECT_EQ(delays,
            (std::vector<milliseconds>{milliseconds(500), milliseconds(1000), milliseconds(2000)}));
  EXPECT_EQ(std::count(page.host.calls.begin(), page.host.calls.end(),
                       std::string("navigate ") + scada_page),
            0);
  // Helpers the engine starts again by itself need nothing.
  page.host.steps.clear();
  page.keeping.engine_failure(EngineFailure::helper_gone);
  EXPECT_TRUE(page.host.waiting().empty());
}

TEST(PageKeeping, AFreshStartGoesToTheLastScadaPageTheWindowShowed) {
  struct Case {
    const char* shown;
    std::string fresh_start;
  } cases[] = {
      {scada_page, scada_page},
      {"tessmaren://localhost/", scada_page},  // the program's start page
      {"http://login.test/sign-in", scada_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Page page;
    page.keeping.document_committed(c.shown);
    EXPECT_EQ(page.keeping.recovery_url(), c.fresh_start);
  }
  // While the outage page is up: where the next attempt goes, the page the
  // window showed, not the address that failed.
  Page page;
  page.keeping.load_failed(
      LoadFailure{"http://scada.test:8080/plant/alarms", LoadFailureKind::connection_refused, 0});
  page.host.run_step(milliseconds(0));
  EXPECT_EQ(page.host.calls.back().rfind("navigate tessmaren://localhost/outage.html?", 0), 0u);
  EXPECT_EQ(page.keeping.recovery_url(), scada_page);
}

// What the engine reports of one load, in order, and where the window goes
// back to afterwards (the reload keys, a fresh start, the next attempt).
struct Report {
  enum { start, redirect, commit, answer, fail, finish } what;
  std::string url;
  LoadFailureKind kind = LoadFailureKind::other;
  int status = 0;
};

TEST(PageKeeping, TheWayBackIsTheLastScadaPageShownNeverAFrameOrRedirectsChoice) {
  const std::string base = base_url;
  const std::string trends = "http://scada.test:8080/plant/trends";
  const std::string open_redirect = "http://scada.test:8080/redirect?to=about:blank";
  using K = LoadFailureKind;
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::string way_back;
    const char* done;  // what the window does then: "" nothing, else the call's start
  } cases[] = {
      {"a page of the server, shown",
       {{Report::start, trends},
        {Report::answer, trends, K::http_status, 200},
        {Report::commit, trends},
        {Report::finish, trends}},
       trends,
       ""},
      {"a frame's link through an open redirect to about:blank",
       {{Report::start, open_redirect},
        {Report::commit, open_redirect},
        {Report::fail, "about:blank", K::cancelled}},
       scada_page,
       "navigate http://scada.test:8080/plant/overview"},
      {"a redirect to data:, refused before anything came",
       {{Report::start, trends},
        {Report::redirect, "data:text/html,x"},
        {Report::fail, "data:text/html,x", K::cancelled}},
       scada_page,
       ""},
      {"a redirect to the program's start page, which the engine will not follow",
       {{Report::start, trends},
        {Report::redirect, "tessmaren://localhost/index.html"},
        {Report::fail, "tessmaren://localhost/index.html", K::other}},
       scada_page,
       "navigate http://scada.test:8080/plant/overview"},
      {"a 500 for an address a frame chose: the server's answer",
       {{Report::start, trends},
        {Report::answer, trends, K::http_status, 500},
        {Report::commit, trends},
        {Report::finish, trends}},
       scada_page,
       ""},
      {"the page shown answers 500 when reloaded: back to the base URL",
       {{Report::start, scada_page},
        {Report::answer, scada_page, K::http_status, 500},
        {Report::commit, scada_page},
        {Report::finish, scada_page}},
       base,
       ""},
      {"the way back redirects away after a stand-in committed",
       {{Report::start, scada_page},
        {Report::commit, scada_page},
        {Report::fail, "https://elsewhere.example/", K::cancelled}},
       scada_page,
       "navigate tessmaren://localhost/outage.html?cause=sent-away"},
      {"the server cannot be reached for a link: the outage page tries the page shown",
       {{Report::start, trends}, {Report::fail, trends, K::connection_refused}},
       scada_page,
       "navigate tessmaren://localhost/outage.html?cause=refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.keeping.load_finished();
    for (const auto& r : c.reports) {
      switch (r.what) {
        case Report::start:
        case Report::redirect:
          page.keeping.load_started(r.url, r.what == Report::redirect);
          break;
        case Report::commit:
          page.keeping.document_committed(r.url);
          break;
        case Report::answer:
        case Report::fail:
          page.keeping.load_failed(LoadFailure{r.url, r.kind, r.status});
          break;
        case Report::finish:
          page.keeping.load_finished();
          break;
      }
    }
    page.host.run_step(milliseconds(0));
    std::string done = page.host.calls.empty() ? "" : page.host.calls.back();
    EXPECT_EQ(done.substr(0, std::string_view(c.done).size()), c.done) << done;
    EXPECT_EQ(page.keeping.recovery_url(), c.way_back);
    // The reload keys go there too (from the program's own page: the next attempt).
    page.host.calls.clear();
    page.keeping.reload_requested();
    if (std::string_view(c.done).find("outage") == std::string_view::npos) {
      EXPECT_EQ(page.host.calls, std::vector<std::string>{"navigate " + c.way_back});
    }
  }
}

// A document the window may not show is left, on the next turn, for the way
// back: the base URL at first, then the last SCADA page; when the way back
// itself leads there, the program's page says where it was sent.
TEST(PageKeeping, ADocumentTheWindowMayNotShowIsLeftForTheWayBack) {
  constexpr const char* start_page = "tessmaren://localhost/index.html";
  TrustedOrigins trusted = make_trusted_origins(base_url, "tessmaren", "localhost", {}).value();
  RecordingHost host;
  PageKeeping keeping{PageSites{&trusted, base_url, "tessmaren://localhost", start_page}, host};
  auto refused = [&](const char* url) {
    keeping.document_committed(url);
    keeping.document_judged(url, false);
    EXPECT_TRUE(host.calls.empty()) << "nothing from inside the engine's event";
    bool stepped = host.run_step(milliseconds(0));
    EXPECT_TRUE(stepped) << url;
    auto calls = std::move(host.calls);
    host.calls.clear();
    return calls;
  };
  keeping.document_committed(start_page);
  EXPECT_EQ(keeping.return_url(), base_url);
  keeping.load_started("http://scada.test:8080/plant/x");
  EXPECT_EQ(refused("about:blank"), std::vector<std::string>{std::string("navigate ") + base_url});

  keeping.document_committed(scada_page);
  keeping.load_finished();
  keeping.load_started("http://scada.test:8080/plant/x");
  EXPECT_EQ(refused("about:blank"),
            std::vector<std::string>{std::string("navigate ") + scada_page});

  // An outage page nobody put up goes to the server by its own rule, once.
  keeping.document_committed("tessmaren://localhost/outage.html?cause=refused");
  keeping.document_judged("tessmaren://localhost/outage.html?cause=refused", false);
  EXPECT_EQ(host.calls, std::vector<std::string>{std::string("replace ") + base_url});
  EXPECT_FALSE(host.run_step(milliseconds(0)));
  host.calls.clear();

  // The way back itself leads to a document the window may not show.
  keeping.document_committed(scada_page);
  keeping.load_started(scada_page);
  auto calls = refused("about:blank");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("navigate tessmaren://localhost/outage.html?cause=sent-away", 0), 0u)
      << calls[0];
  EXPECT_NE(calls[0].find("&to=about%3Ablank"), std::string::npos);
}

// A page that keeps failing is brought back at the backoff's pace and, past
// a few rounds in a row, on the program's own page with the reason.
TEST(PageKeeping, APageThatKeepsFailingEndsOnTheProgramsOwnPage) {
  Page page;
  std::vector<std::string> done;
  for (int round = 1; round <= page_failed_after + 2; ++round) {
    page.keeping.engine_failure(EngineFailure::content_gone);
    auto waiting = page.host.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    page.host.clock += waiting[0];
    page.host.run_step(waiting[0]);
    done.push_back(page.host.calls.back());
    page.host.calls.clear();
    page.host.steps.erase(std::remove_if(page.host.steps.begin(), page.host.steps.end(),
                                         [](const auto& s) { return s.first != probe_interval; }),
                          page.host.steps.end());
    page.keeping.document_committed(scada_page);
  }
  for (int round = 0; round < page_failed_after; ++round)
    EXPECT_EQ(done[round], std::string("navigate ") + scada_page);
  for (int round = page_failed_after; round < page_failed_after + 2; ++round) {
    EXPECT_EQ(done[round].rfind("navigate tessmaren://localhost/outage.html?cause=page-failed", 0),
              0u)
        << done[round];
    EXPECT_NE(done[round].find("&n=" + std::to_string(round + 1)), std::string::npos);
    EXPECT_NE(done[round].find("&url=" + percent_encode(scada_page)), std::string::npos);
  }
}

// A load refused on its way leaves the page in place as far as the engine
// says; a page that then runs no script is gone, and the window goes back.
TEST(PageKeeping, APageLeftInPlaceByARefusedLoadMustStillRun) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the page answers" : "the page is gone");
    Page page;
    page.keeping.load_finished();
    page.keeping.load_started("http://scada.test:8080/redirect?to=elsewhere");
    page.keeping.load_failed(
        LoadFailure{"https://elsewhere.example/", LoadFailureKind::cancelled, 0});
    ASSERT_EQ(page.host.calls, std::vector<std::string>{"probe"});
    if (answers) page.host.answer_probes();
    ASSERT_TRUE(page.host.run_step(page_check_wait));
    if (answers)
      EXPECT_EQ(page.host.calls, std::vector<std::string>{"probe"});
    else
      EXPECT_EQ(page.host.calls.back(), std::string("navigate ") + scada_page);
  }
  // The load under way ended there: its time limit is off.
  {
    Page page;
    page.keeping.load_started("http://scada.test:8080/redirect?to=elsewhere");
    page.keeping.load_failed(
        LoadFailure{"https://elsewhere.example/", LoadFailureKind::cancelled, 0});
    page.host.answer_probes();
    page.host.run_step(page_check_wait);
    page.host.run_step(load_time_limit);
    EXPECT_EQ(page.host.calls, std::vector<std::string>{"probe"}) << "no outage 30 s later";
  }
  // Another document in the meantime: nothing to go back for.
  Page page;
  page.keeping.load_started("http://scada.test:8080/redirect?to=elsewhere");
  page.keeping.load_failed(
      LoadFailure{"https://elsewhere.example/", LoadFailureKind::cancelled, 0});
  page.keeping.document_committed("http://scada.test:8080/plant/trends");
  page.host.run_step(page_check_wait);
  EXPECT_EQ(page.host.calls, std::vector<std::string>{"probe"});
}

// The sign-in a server asks for is the window's own only while its top-level
// load is under way and has no document yet.
TEST(PageKeeping, OnlyTheTopLevelLoadUnderWayMaySignIn) {
  Page page;
  const std::string secret = "http://scada.test:8080/plant/secret";
  EXPECT_FALSE(page.keeping.loading_top_level(secret)) << "a page shown: its frames' requests";
  page.keeping.load_started(secret);
  EXPECT_TRUE(page.keeping.loading_top_level(secret));
  EXPECT_TRUE(page.keeping.loading_top_level("http://scada.test:8080/"));
  EXPECT_FALSE(page.keeping.loading_top_level("http://login.test/")) << "another origin";
  page.keeping.load_started("http://login.test/authorize", true);
  EXPECT_TRUE(page.keeping.loading_top_level("http://login.test/"));
  page.keeping.document_committed("http://login.test/authorize");
  EXPECT_FALSE(page.keeping.loading_top_level("http://login.test/"));
  page.keeping.load_started(secret);
  page.keeping.load_failed(LoadFailure{secret, LoadFailureKind::cancelled, 0});
  EXPECT_FALSE(page.keeping.loading_top_level(secret));
}

TEST(PageKeeping, TheScriptThatReplacesTheDocumentCarriesTheAddressAsAStringLiteral) {
  struct Case {
    const char* url;
    const char* script;
  } cases[] = {
      {"http://scada.test:8080/", R"(location.replace("http://scada.test:8080/"))"},
      {"tessmaren://localhost/outage.html?cause=refused&url=http%3A%2F%2Fx",
       R"(location.replace("tessmaren://localhost/outage.html?cause=refused&url=http%3A%2F%2Fx"))"},
      {R"(http://x/");alert(1);//)", R"(location.replace("http://x/\");alert(1);//"))"},
      {R"(http://x/\)", R"(location.replace("http://x/\\"))"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_document_script(c.url), c.script) << c.url;
}

}  // namespace
}  // namespace tessmaren::shell
