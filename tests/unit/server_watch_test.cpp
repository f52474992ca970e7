// The bar that says values stopped coming: when the window asks the SCADA
// server, what its silences and answers mean, what the bar says and when it
// goes. Driven through the page keeping with a recording host whose clocks
// the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "shell/core/page_keeping.h"
#include "shell/core/server_watch.h"

namespace tessmaren::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* base_url = "http://scada.test:8080/";
constexpr const char* scada_page = "http://scada.test:8080/plant/overview";

class WatchHost final : public PageHost {
 public:
  void navigate(const std::string& url, bool) override { calls.push_back("navigate " + url); }
  void stop_loading() override {}
  void probe_content(std::function<void()> answered) override {
    page_probes.push_back(std::move(answered));
  }
  void restart_content(const std::string& url) override {
    calls.push_back("restart_content " + url);
  }
  void recreate_engine(const std::string&) override {}
  void later(milliseconds delay, std::function<void()> step) override {
    steps.push_back({delay, std::move(step)});
  }
  Clock::time_point now() override { return clock; }
  WallClock::time_point wall_now() override { return wall; }
  void probe_server(const std::string& url, milliseconds limit,
                    std::function<void(bool)> done) override {
    server_probes.push_back({url, limit});
    pending = std::move(done);
  }
  void show_notice(const StaleNotice& notice) override { notices.push_back(notice); }
  bool sees_page_requests() override { return page_requests_seen; }

  void pass(milliseconds d) {
    clock += d;
    wall += d;
  }
  // Runs the step waiting `delay` (the page's probe tick), if one is.
  void run(milliseconds delay) {
    for (auto it = steps.begin(); it != steps.end(); ++it) {
      if (it->first != delay) continue;
      auto step = std::move(it->second);
      steps.erase(it);
      step();
      return;
    }
  }
  // The next tick of the server's requests (and one of the page's probes),
  // `after` from the last one.
  void tick(milliseconds after = server_probe_interval) {
    pass(after);
    run(probe_interval);
    for (auto it = steps.begin(); it != steps.end(); ++it) {
      if (it->first != server_probe_interval) continue;
      auto step = std::move(it->second);
      steps.erase(it);
      step();
      return;
    }
    FAIL() << "no probe tick waiting";
  }
  // The server's answer to the request out, `after` it went.
  void server(bool answers, milliseconds after = milliseconds(20)) {
    ASSERT_TRUE(pending) << "no request out";
    pass(after);
    auto done = std::move(pending);
    pending = nullptr;
    done(answers);
    pass(-after);  // the tick stays on its beat
  }
  void page_answers() {
    auto answers = std::move(page_probes);
    page_probes.clear();
    for (auto& a : answers) a();
  }
  StaleKind shown() const { return notices.empty() ? StaleKind::none : notices.back().kind; }

  std::vector<std::string> calls;
  std::vector<std::function<void()>> page_probes;
  std::vector<std::pair<milliseconds, std::function<void()>>> steps;
  std::vector<std::pair<std::string, milliseconds>> server_probes;
  std::function<void(bool)> pending;
  std::vector<StaleNotice> notices;
  bool page_requests_seen = true;
  Clock::time_point clock = Clock::time_point{} + seconds(10'000);
  // 14:32:00 on the PC's clock is whatever this is in local time; the tests
  // compare with it rather than with a time zone's idea of it.
  WallClock::time_point wall = WallClock::time_point{} + seconds(1'800'000'000);
};

struct Window {
  TrustedOrigins trusted =
      make_trusted_origins(base_url, "tessmaren", "localhost", {"http://login.test"}).value();
  WatchHost host;
  PageKeeping keeping{PageSites{&trusted, base_url, "tessmaren://localhost"}, host};
  WallClock::time_point shown_at;

  explicit Window(const std::string& first = scada_page) {
    keeping.start();
    keeping.document_committed(first);
    shown_at = host.wall;
  }
  // Ticks; the page's own process always answers, the server as `answers`
  // says for each tick.
  void ticks(const std::string& answers) {
    for (char c : answers) {
      host.tick();
      host.page_answers();
      if (c == '-') continue;  // nothing asked, or the request left out
      host.server(c == 'y');
    }
  }
};

TEST(ServerWatch, TheBarComesAfterTheGraceAndGoesWithTheFirstAnswer) {
  struct Case {
    const char* name;
    std::string answers;  // per tick (every 5 s): y answered, n not
    std::vector<StaleKind> after_each;
  };
  using K = StaleKind;
  const std::vector<Case> cases = {
      {"answering", "yyyy", {K::none, K::none, K::none, K::none}},
      {"one lost request is no outage", "ynyy", {K::none, K::none, K::none, K::none}},
      // Last answer at 5 s; 10 s later the second silence puts the bar up.
      {"silent", "ynnn", {K::none, K::none, K::server_silent, K::server_silent}},
      {"back", "ynny", {K::none, K::none, K::server_silent, K::none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    std::vector<StaleKind> seen;
    for (char a : c.answers) {
      w.ticks(std::string(1, a));
      seen.push_back(w.keeping.notice().kind);
    }
    EXPECT_EQ(seen, c.after_each);
  }
}

TEST(ServerWatch, TheBarSaysWhenTheLastAnswerCameAndTheRequestsAreBounded) {
  Window w;
  w.ticks("y");
  auto last_answer = w.host.wall + milliseconds(20);
  w.ticks("nn");
  ASSERT_EQ(w.keeping.notice().kind, StaleKind::server_silent);
  EXPECT_EQ(w.keeping.notice().since, last_answer);
  // Every request went to the start address, with a limit shorter than a tick.
  ASSERT_EQ(w.host.server_probes.size(), 3u);
  for (const auto& [url, limit] : w.host.server_probes) {
    EXPECT_EQ(url, base_url);
    EXPECT_LT(limit, server_probe_interval);
  }
  // The host is told once per change, not on every tick.
  w.ticks("nnn");
  EXPECT_EQ(w.host.notices.size(), 1u);
}

TEST(ServerWatch, OneRequestAtATimeAndAnAnswerForAnEarlierDocumentIsDropped) {
  Window w;
  w.host.tick();
  ASSERT_EQ(w.host.server_probes.size(), 1u);
  w.host.tick();  // the first is still out: no second
  EXPECT_EQ(w.host.server_probes.size(), 1u);
  auto stale = std::move(w.host.pending);
  w.keeping.document_committed(std::string(base_url) + "alarms");
  for (int i = 0; i < 2; ++i) {
    w.host.tick();
    w.host.page_answers();
    w.host.server(false);
  }
  // The silences of the new page alone: 10 s from its commit.
  ASSERT_EQ(w.keeping.notice().kind, StaleKind::server_silent);
  stale(true);  // too late: the window has moved on, and it says nothing now
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::server_silent);
}

TEST(ServerWatch, NothingIsAskedWhileTheWindowShowsNoPageOfTheServer) {
  for (std::string page : {"tessmaren://localhost/outage.html?cause=refused",
                           "tessmaren://localhost/index.html", "http://login.test/sign-in", ""}) {
    SCOPED_TRACE(page);
    Window w(page);
    for (int i = 0; i < 4; ++i) w.host.tick();
    EXPECT_TRUE(w.host.server_probes.empty());
    EXPECT_EQ(w.keeping.notice().kind, StaleKind::none);
  }
  // A bar up goes when the window leaves the page (the outage page comes, say).
  Window w;
  w.ticks("nnn");
  ASSERT_EQ(w.host.shown(), StaleKind::server_silent);
  w.keeping.document_committed("tessmaren://localhost/outage.html?cause=refused");
  EXPECT_EQ(w.host.shown(), StaleKind::none);
}

TEST(ServerWatch, TheProgramFrozenIsNoSilenceOfTheServer) {
  Window w;
  w.ticks("y");
  // A tick 60 s late (the machine was suspended): the request then unanswered
  // says nothing; two real silences later the bar comes.
  w.host.tick(seconds(60));
  w.host.page_answers();
  w.host.server(false);
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::none);
  w.ticks("nn");
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::server_silent);

  // Frozen with a request out: its time limit runs out as the program
  // wakes, before the late tick.
  Window frozen;
  frozen.ticks("y");
  frozen.host.tick();
  frozen.host.page_answers();
  frozen.host.pass(seconds(60));
  frozen.host.server(false);
  EXPECT_EQ(frozen.keeping.notice().kind, StaleKind::none);
  frozen.host.tick();
  frozen.host.page_answers();
  frozen.host.server(true);
  EXPECT_EQ(frozen.keeping.notice().kind, StaleKind::none);
}

TEST(ServerWatch, APageThatDoesNotComeBackByItselfIsOfferedAReload) {
  struct Case {
    const char* name;
    const char* activity;  // a request of the page's own after the server is back
    int status;
    StaleKind after_wait;
  };
  const std::vector<Case> cases = {
      {"the page's own request answered", "http://scada.test:8080/api/values", 200,
       StaleKind::none},
      {"a not-modified answer", "http://scada.test:8080/plant.css", 304, StaleKind::none},
      {"nothing of its own", nullptr, 0, StaleKind::page_not_recovered},
      {"its request failed", "http://scada.test:8080/api/values", 0, StaleKind::page_not_recovered},
      {"its server's error answer", "http://scada.test:8080/api/values", 502,
       StaleKind::page_not_recovered},
      {"another server's answer says nothing", "http://cdn.test/lib.js", 200,
       StaleKind::page_not_recovered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.ticks("nnny");
    EXPECT_EQ(w.keeping.notice().kind, StaleKind::none) << "the bar goes with the answer";
    if (c.activity) w.keeping.page_request_answered(c.activity, c.status);
    w.ticks("yyy");
    EXPECT_EQ(w.keeping.notice().kind, c.after_wait);
    EXPECT_EQ(offers_reload(w.keeping.notice()), c.after_wait == StaleKind::page_not_recovered);
  }
  // A window that does not see the page's requests cannot tell: no offer.
  {
    Window blind;
    blind.host.page_requests_seen = false;
    blind.keeping.document_committed(scada_page);
    blind.ticks("nnnyyyyyy");
    EXPECT_EQ(blind.keeping.notice().kind, StaleKind::none);
  }
  // The reload the bar offers brings a new document: no bar.
  Window w;
  w.keeping.page_request_answered("http://scada.test:8080/api/values", 200);
  auto last_own = w.host.wall;
  w.ticks("nnnyyyy");
  ASSERT_EQ(w.keeping.notice().kind, StaleKind::page_not_recovered);
  EXPECT_EQ(w.keeping.notice().since, last_own);
  w.keeping.reload_requested();
  EXPECT_EQ(w.host.calls.back(), std::string("navigate ") + scada_page);
  w.keeping.document_committed(scada_page);
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::none);
}

TEST(ServerWatch, AHungPageIsSaidToBeStaleUntilTheRecoveryRuleActs) {
  Window w;
  w.ticks("y");
  // The page's process leaves a probe unanswered; the server still answers.
  w.host.tick();
  auto probe_sent = w.host.wall;
  w.host.server(true);
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::none);
  w.host.tick();
  w.host.server(true);
  ASSERT_EQ(w.keeping.notice().kind, StaleKind::page_unresponsive);
  EXPECT_EQ(w.keeping.notice().since, probe_sent);
  // It stays until the grace period ends and the restart runs.
  while (std::find_if(w.host.steps.begin(), w.host.steps.end(), [](auto& s) {
           return s.first != probe_interval && s.first != server_probe_interval;
         }) == w.host.steps.end()) {
    w.host.tick();
    if (w.host.pending) w.host.server(true);
    ASSERT_EQ(w.keeping.notice().kind, StaleKind::page_unresponsive);
  }
  for (auto it = w.host.steps.begin(); it != w.host.steps.end(); ++it) {
    if (it->first == probe_interval || it->first == server_probe_interval) continue;
    auto step = std::move(it->second);
    w.host.steps.erase(it);
    step();
    break;
  }
  EXPECT_EQ(w.host.calls.back(), std::string("restart_content ") + scada_page);
  EXPECT_EQ(w.keeping.notice().kind, StaleKind::none);

  // A page that answers again ends it at once.
  Window busy;
  busy.host.tick();
  busy.host.tick();
  ASSERT_EQ(busy.keeping.notice().kind, StaleKind::page_unresponsive);
  busy.host.page_answers();
  EXPECT_EQ(busy.keeping.notice().kind, StaleKind::none);
}

TEST(ServerWatch, TheBarsWords) {
  StaleNotice silent{StaleKind::server_silent, {}};
  EXPECT_EQ(stale_notice_text(silent, {14, 32, 5}),
            "No answer from the SCADA server since 14:32:05 \u2014 the values shown may be out "
            "of date");
  EXPECT_EQ(stale_notice_text({StaleKind::page_unresponsive, {}}, {9, 5, 0}),
            "The SCADA page has not responded since 09:05:00 \u2014 the values shown may be out "
            "of date");
  EXPECT_EQ(stale_notice_text({StaleKind::page_not_recovered, {}}, {0, 0, 59}),
            "The SCADA server answers again, but the page has loaded nothing since 00:00:59 "
            "\u2014 the values shown may be out of date; reload it (F5)");
  EXPECT_EQ(stale_notice_text({}, {1, 2, 3}), "");
  // The PC's own clock: a round trip through the C library's local time.
  auto at = WallClock::time_point{} + seconds(1'800'000'000);
  std::time_t t = WallClock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  ClockTime clock = local_clock_time(at + milliseconds(999));
  EXPECT_EQ(clock.hour, local.tm_hour);
  EXPECT_EQ(clock.minute, local.tm_min);
  EXPECT_EQ(clock.second, local.tm_sec);
}

}  // namespace
}  // namespace tessmaren::shell
