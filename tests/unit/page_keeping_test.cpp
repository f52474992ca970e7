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
  void reload() override { calls.push_back("reload"); }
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
      if (delay != probe_interval) out.push_back(delay);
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

TEST(PageKeeping, ABusySpellShorterThanTheGracePeriodChangesNothing) {
  Page page;
  for (int round = 0; round < 3; ++round) {
    for (auto t = milliseconds(0); t < unresponsive_grace - probe_interval; t += probe_interval)
      page.host.tick();
    page.keeping.engine_failure(EngineFailure::content_unresponsive);  // the engine's report
    page.host.answer_probes();  // the page is back: the spell is over
  }
  EXPECT_TRUE(page.host.waiting().empty());
  // The engine says responsive: likewise over.
  for (auto t = milliseconds(0); t < unresponsive_grace - probe_interval; t += probe_interval)
    page.host.tick();
  page.keeping.engine_failure(EngineFailure::content_responsive);
  for (auto t = milliseconds(0); t < unresponsive_grace - probe_interval; t += probe_interval)
    page.host.tick();
  EXPECT_TRUE(page.host.waiting().empty());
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

TEST(PageKeeping, ARestartWaitingIsCalledOffWhenThePageAnswers) {
  Page page;
  page.hang_until_acted();
  ASSERT_FALSE(page.host.waiting().empty());
  page.host.answer_probes();
  page.host.run_step(ReloadBackoff::first_delay);
  EXPECT_EQ(page.host.calls, std::vector<std::string>{"probe"});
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
  EXPECT_EQ(page.host.calls, std::vector<std::string>{"reload"});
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
  EXPECT_EQ(std::count(page.host.calls.begin(), page.host.calls.end(), "reload"), 0);
  // Helpers the engine starts again by itself need nothing.
  page.host.steps.clear();
  page.keeping.engine_failure(EngineFailure::helper_gone);
  EXPECT_TRUE(page.host.waiting().empty());
}

TEST(PageKeeping, AFreshStartGoesToTheScadaPageTheWindowWasOn) {
  struct Case {
    const char* shown;
    std::string fresh_start;
  } cases[] = {
      {scada_page, scada_page},
      {"tessmaren://localhost/", base_url},  // the program's start page
      {"http://login.test/sign-in", base_url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Page page;
    page.keeping.document_committed(c.shown);
    EXPECT_EQ(page.keeping.recovery_url(), c.fresh_start);
  }
  // While the outage page is up: where the next attempt goes.
  Page page;
  page.keeping.load_failed(
      LoadFailure{"http://scada.test:8080/plant/alarms", LoadFailureKind::connection_refused, 0});
  page.host.run_step(milliseconds(0));
  EXPECT_EQ(page.host.calls.back().rfind("navigate tessmaren://localhost/outage.html?", 0), 0u);
  EXPECT_EQ(page.keeping.recovery_url(), "http://scada.test:8080/plant/alarms");
}

// A document the window may not show is left, on the next turn, for the one
// it went back to last: the start page at first, then each one it may show,
// and after a fresh start of its content where that started.
TEST(PageKeeping, ADocumentTheWindowMayNotShowIsLeftForTheLastOneItMay) {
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
  EXPECT_EQ(keeping.last_allowed_url(), start_page);
  EXPECT_EQ(refused("about:blank"),
            std::vector<std::string>{std::string("navigate ") + start_page});

  keeping.document_committed(scada_page);
  keeping.document_judged(scada_page, true);
  EXPECT_EQ(refused("about:blank"),
            std::vector<std::string>{std::string("navigate ") + scada_page});

  // An outage page nobody put up goes to the server by its own rule, once.
  keeping.document_committed("tessmaren://localhost/outage.html?cause=refused");
  keeping.document_judged("tessmaren://localhost/outage.html?cause=refused", false);
  EXPECT_EQ(host.calls, std::vector<std::string>{std::string("replace ") + base_url});
  EXPECT_FALSE(host.run_step(milliseconds(0)));
  host.calls.clear();

  // The content started anew at the page it was on: that is where it goes back to.
  keeping.document_committed("http://scada.test:8080/plant/trends");
  keeping.document_judged("http://scada.test:8080/plant/trends", true);
  keeping.engine_failure(EngineFailure::host_gone);
  auto waiting = host.waiting();
  ASSERT_EQ(waiting.size(), 1u);
  host.run_step(waiting[0]);
  EXPECT_EQ(keeping.last_allowed_url(), "http://scada.test:8080/plant/trends");
  host.calls.clear();
  EXPECT_EQ(refused("about:blank"),
            std::vector<std::string>{"navigate http://scada.test:8080/plant/trends"});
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
