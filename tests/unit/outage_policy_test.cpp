// What the shell does when the server cannot be reached, over the fake
// desktop: the outage page in place of the program's own page or after the
// server's, attempts after the backoff's delay, the load time limit and the
// reload keys.
#include <gtest/gtest.h>

#include <utility>

#include "fake_backend.h"
#include "program_runner.h"
#include "settings/build_config.h"
#include "shell/core/outage.h"

namespace tessmaren {
namespace {

using shell::LoadFailure;
using shell::LoadFailureKind;
using std::chrono::milliseconds;
using testing::FakeDesktop;

const std::string base(settings::build_config::scada_base_url);
const std::string redirect = "tessmaren://localhost/index.html";
const std::string server = base.substr(0, base.size() - 1);  // the origin, no slash

// The outage page asked for, without its time of attempt.
std::string outage(const std::string& cause, long retry, const std::string& retry_url,
                   const std::string& extra = "") {
  return "tessmaren://localhost/outage.html?cause=" + cause +
         "&server=" + shell::percent_encode(server) + extra + "&retry=" + std::to_string(retry) +
         "&at=&url=" + shell::percent_encode(retry_url);
}

// The calls made since the last look, with the outage page's time of attempt
// cut out once checked to be the clock's now.
std::vector<std::string> calls_made(FakeDesktop& desktop) {
  auto now_ms =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::vector<std::string> out;
  for (auto call : desktop.log->calls) {
    if (auto at = call.find("&at="); at != std::string::npos) {
      auto end = call.find('&', at + 4);
      long long when = std::stoll(call.substr(at + 4, end - at - 4));
      EXPECT_LE(std::llabs(now_ms - when), 5000) << call;
      call.erase(at + 4, end - at - 4);
    }
    out.push_back(call);
  }
  desktop.log->calls.clear();
  return out;
}

// Runs the one step the shell asked to run later; its delay.
milliseconds run_later_step(FakeDesktop& desktop) {
  EXPECT_EQ(desktop.later.size(), 1u);
  if (desktop.later.empty()) return milliseconds(-1);
  auto [delay, step] = std::move(desktop.later.front());
  desktop.later.erase(desktop.later.begin());
  step();
  return delay;
}

TEST(OutagePolicy, StartedBeforeTheServerTheWindowTriesAgainInPlaceUntilItAnswers) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    auto& events = w->options.events;
    w->commit_document(redirect);
    desktop.log->calls.clear();

    EXPECT_TRUE(events.load_failed(LoadFailure{base, LoadFailureKind::connection_refused, 0}));
    EXPECT_TRUE(calls_made(desktop).empty()) << "nothing from inside the engine's event";
    desktop.drain();
    // The redirect page gives way to the outage page: it leaves no history.
    EXPECT_EQ(calls_made(desktop),
              std::vector<std::string>{"replace " + outage("refused", 2000, base)});
    std::vector<long> delays;
    for (int attempt = 0; attempt < 6; ++attempt) {
      w->commit_document("tessmaren://localhost/outage.html?cause=refused");
      delays.push_back(run_later_step(desktop).count());
      EXPECT_EQ(calls_made(desktop), std::vector<std::string>{"replace " + base});
      EXPECT_TRUE(events.load_failed(LoadFailure{base, LoadFailureKind::http_status, 503}));
      desktop.drain();
      // 2, 4 and 8 s, then up to 10 s less a little jitter.
      auto made = calls_made(desktop);
      ASSERT_EQ(made.size(), 1u);
      long next = 2000L << (attempt + 1);
      if (next > 8000) {
        auto at = made[0].find("&retry=");
        ASSERT_NE(at, std::string::npos);
        next = std::stol(made[0].substr(at + 7));
        EXPECT_GT(next, 9000);
        EXPECT_LE(next, 10000);
      }
      EXPECT_EQ(made[0], "replace " + outage("server-error", next, base, "&status=503"));
    }
    EXPECT_EQ(std::vector<long>(delays.begin(), delays.begin() + 3),
              (std::vector<long>{2000, 4000, 8000}));
    for (std::size_t i = 3; i < delays.size(); ++i) EXPECT_GT(delays[i], 9000);

    // The server answers: its page commits, the pending attempt is off.
    w->commit_document(base);
    run_later_step(desktop);
    EXPECT_TRUE(calls_made(desktop).empty());

    // Later a link of the page fails: the outage page comes after the
    // server's page in the history, and the backoff starts over. It tries
    // the page the window showed, not the address the link (or a frame)
    // chose.
    EXPECT_TRUE(events.load_failed(LoadFailure{base + "trends", LoadFailureKind::no_answer, 0}));
    desktop.drain();
    EXPECT_EQ(calls_made(desktop),
              std::vector<std::string>{"navigate " + outage("no-answer", 2000, base)});
    w->commit_document("tessmaren://localhost/outage.html?cause=no-answer");
    run_later_step(desktop);
    EXPECT_EQ(calls_made(desktop), std::vector<std::string>{"replace " + base});
  };
  testing::run_program(desktop);
}

TEST(OutagePolicy, FailuresThatAreNoOutageAreLeftToTheEngine) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    auto& events = w->options.events;
    w->commit_document(base);
    desktop.log->calls.clear();
    const LoadFailure cases[] = {
        {base + "missing", LoadFailureKind::http_status, 404},
        {base, LoadFailureKind::cancelled, 0},
        {"https://elsewhere.example/", LoadFailureKind::connection_refused, 0},
        {redirect, LoadFailureKind::other, 0},
    };
    for (const auto& failure : cases) EXPECT_FALSE(events.load_failed(failure)) << failure.url;
    desktop.drain();
    // The page left in place by the two the window may not follow is asked
    // whether it runs; it does, so it stays.
    EXPECT_EQ(calls_made(desktop), (std::vector<std::string>{"probe", "probe"}));
    for (auto& answer : w->probes) answer();
    EXPECT_EQ(desktop.later.size(), 2u);
    for (auto& [delay, step] : std::exchange(desktop.later, {})) step();
    EXPECT_TRUE(calls_made(desktop).empty());
  };
  testing::run_program(desktop);
}

TEST(OutagePolicy, AServerThatNeverAnswersIsStoppedAfterTheLimit) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    auto& events = w->options.events;
    w->commit_document(redirect);
    desktop.log->calls.clear();

    // A load that commits in time, and one that fails in time: the limit is off.
    for (auto end : {0, 1}) {
      events.load_started(base, false);
      ASSERT_EQ(desktop.later.size(), 1u);
      EXPECT_EQ(desktop.later[0].first, shell::load_time_limit);
      if (end == 0) {
        w->commit_document(base);
      } else {
        events.load_finished();
      }
      run_later_step(desktop);
      EXPECT_TRUE(calls_made(desktop).empty());
    }
    // A load stopped for the one under way says nothing of it; the one under
    // way stopped (a download, say) ends it.
    events.load_started(base + "report", false);
    events.load_failed(LoadFailure{base + "earlier", LoadFailureKind::cancelled, 0});
    EXPECT_EQ(desktop.later.size(), 1u);
    events.load_failed(LoadFailure{base + "report", LoadFailureKind::cancelled, 0});
    run_later_step(desktop);
    EXPECT_TRUE(calls_made(desktop).empty());
    events.load_started(base + "report", false);
    events.load_failed(LoadFailure{base + "earlier", LoadFailureKind::cancelled, 0});
    run_later_step(desktop);
    desktop.drain();
    EXPECT_EQ(calls_made(desktop).size(), 2u) << "stopped and the outage page put up";
    w->commit_document("tessmaren://localhost/outage.html?cause=no-answer");
    w->commit_document(base);
    desktop.later.clear();  // the attempt that was due is off
    desktop.log->calls.clear();

    // The program's own pages are not timed.
    events.load_started(redirect, false);
    EXPECT_TRUE(desktop.later.empty());

    events.load_started(base + "trends", false);
    run_later_step(desktop);
    desktop.drain();
    EXPECT_EQ(
        calls_made(desktop),
        (std::vector<std::string>{"stop_loading", "navigate " + outage("no-answer", 2000, base)}));
  };
  testing::run_program(desktop);
}

TEST(OutagePolicy, TheReloadKeysReloadThePageOrTryAgainAtOnceOnTheOutagePage) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    auto& events = w->options.events;
    w->commit_document(base);
    desktop.log->calls.clear();
    events.reload_requested();
    EXPECT_EQ(calls_made(desktop), std::vector<std::string>{"navigate " + base});

    events.load_failed(LoadFailure{base, LoadFailureKind::connection_refused, 0});
    desktop.drain();
    calls_made(desktop);
    w->commit_document("tessmaren://localhost/outage.html?cause=refused");
    events.reload_requested();
    EXPECT_EQ(calls_made(desktop), std::vector<std::string>{"replace " + base});
    run_later_step(desktop);  // the attempt that was due is off: one was made
    EXPECT_TRUE(calls_made(desktop).empty());
  };
  testing::run_program(desktop);
}

TEST(OutagePolicy, AnOutagePageWithNothingBehindItGoesToTheServer) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    w->commit_document(base);
    desktop.log->calls.clear();
    // Reached through the history after the outage was over.
    w->commit_document("tessmaren://localhost/outage.html?cause=refused&retry=2000");
    EXPECT_EQ(calls_made(desktop), std::vector<std::string>{"replace " + base});
  };
  testing::run_program(desktop);
}

TEST(OutagePolicy, AnEngineErrorPageCommittedOnTheWayDoesNotCancelTheOutage) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto* w = desktop.windows[0];
    auto& events = w->options.events;
    w->commit_document(base);
    desktop.log->calls.clear();
    EXPECT_TRUE(events.load_failed(LoadFailure{base, LoadFailureKind::name_not_resolved, 0}));
    w->commit_document("");  // an engine's error page is no document of any origin
    desktop.drain();
    EXPECT_EQ(calls_made(desktop),
              std::vector<std::string>{"navigate " + outage("name", 2000, base)});
    EXPECT_EQ(desktop.later.size(), 1u);
  };
  testing::run_program(desktop);
}

}  // namespace
}  // namespace tessmaren
