// What the shell decides for every backend: the loop ends with the last
// window, a dead page is reloaded with a growing delay, and every fatal error
// ends the process the same way.
#include <gtest/gtest.h>

#include "fake_backend.h"
#include "lib/startup.h"
#include "program_runner.h"
#include "settings/build_config.h"
#include "settings/shell_settings.h"
#include "thread_double.h"

namespace tessmaren {
namespace {

using std::chrono::milliseconds;
using testing::FakeDesktop;

TEST(WindowPolicy, TheLastWindowGoneEndsTheLoopOnce) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    events.destroyed();
    events.destroyed();  // a backend that reports twice
  };
  EXPECT_EQ(testing::run_program(desktop), 0);
  EXPECT_EQ(desktop.quit_requests, 1);
}

TEST(WindowPolicy, ADeadPageIsReloadedLaterEachTime) {
  FakeDesktop desktop;
  std::vector<milliseconds> delays;
  std::vector<std::string> calls_before_run, calls_after_run;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    desktop.log->calls.clear();
    // Ended on the shell's own request: nothing to do.
    events.engine_failure(shell::EngineFailure::content_ended_on_request);
    EXPECT_TRUE(desktop.later.empty());
    for (int crash = 0; crash < 4; ++crash) {
      events.engine_failure(shell::EngineFailure::content_gone);
      events.engine_failure(
          shell::EngineFailure::content_gone);  // again before the reload: one reload
      ASSERT_EQ(desktop.later.size(), 1u);
      delays.push_back(desktop.later[0].first);
      calls_before_run = desktop.log->calls;
      auto reload = std::move(desktop.later[0].second);
      desktop.later.clear();
      reload();
    }
    calls_after_run = desktop.log->calls;
  };
  testing::run_program(desktop);
  EXPECT_EQ(delays, (std::vector<milliseconds>{milliseconds(250), milliseconds(500),
                                               milliseconds(1000), milliseconds(2000)}));
  // The page comes back at the way back: no page of the server shown yet, the base URL.
  const std::string reload = "navigate " + std::string(settings::build_config::scada_base_url);
  EXPECT_EQ(calls_before_run, std::vector<std::string>(3, reload));
  EXPECT_EQ(calls_after_run, std::vector<std::string>(4, reload));
}

TEST(WindowPolicy, AReloadForAWindowThatWentDoesNothing) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    events.engine_failure(shell::EngineFailure::content_gone);
    events.destroyed();
    desktop.log->calls.clear();
    desktop.later.at(0).second();
    EXPECT_TRUE(desktop.log->calls.empty());
  };
  testing::run_program(desktop);
}

// Records the last line and ends "the process" by throwing, as the fake
// backend does.
struct RecordedEnd final : shell::ProcessEnd {
  std::vector<std::string> lines;
  void write_error_line(std::string_view line) override { lines.emplace_back(line); }
  [[noreturn]] void exit_now(int status) override { throw testing::ProcessExit{status}; }
};

TEST(FatalErrors, EveryRoadPrintsOneLineAndEndsWith101) {
  struct Case {
    const char* road;
    std::function<void(app::StartupParts&, FakeDesktop&)> arrange;
    std::string line_start;
  } cases[] = {
      {"the settings do not build",
       [](app::StartupParts& p, FakeDesktop&) { p.source.dev_url = "not a url"; },
       "failed to create the generated settings: invalid URL"},
      {"no thread for the settings",
       [](app::StartupParts& p, FakeDesktop&) { p.settings_stack_bytes = SIZE_MAX / 2; },
       "unable to create thread with 8MiB stack: "},
      {"the shell cannot be built",
       [](app::StartupParts&, FakeDesktop& d) { d.fail_initialise = true; },
       "error while running tessmaren application: no display"},
      {"the window cannot be made",
       [](app::StartupParts&, FakeDesktop& d) { d.fail_window = true; },
       "Failed to setup app: cannot create the web view"},
      {"the web view fails later",
       [](app::StartupParts&, FakeDesktop& d) {
         d.inside_loop = [&d] { d.windows[0]->options.events.failed("the runtime went away"); };
       },
       "Failed to setup app: the runtime went away"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.road);
    FakeDesktop desktop;
    RecordedEnd end;
    app::StartupParts parts;
    parts.end = &end;
    parts.make_backend = [&desktop] { return std::make_unique<testing::FakeBackend>(desktop); };
    c.arrange(parts, desktop);
    int status = -1;
    try {
      app::start(std::move(parts));
    } catch (const testing::ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 101);
    // Lines before the shell has a backend go to the start-up's end, later
    // ones to the backend's.
    std::vector<std::string> lines = end.lines;
    lines.insert(lines.end(), desktop.error_lines.begin(), desktop.error_lines.end());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.line_start)) << lines[0];
  }
}

// The settings are built on a thread of their own with an 8 MiB stack, before
// the shell runs, and the shell then runs with them.
TEST(Startup, TheSettingsAreBuiltOnAThreadWithAnEightMebibyteStack) {
  FakeDesktop desktop;
  RecordedEnd end;
  app::StartupParts parts;
  parts.end = &end;
  std::size_t threads_before_backend = 0;
  parts.make_backend = [&] {
    threads_before_backend = testing::threads_asked().size();
    return std::make_unique<testing::FakeBackend>(desktop);
  };
  std::string title;  // the shell runs with the settings built there
  desktop.inside_loop = [&] { title = desktop.windows.at(0)->options.settings->title; };
  testing::threads_asked().clear();
  try {
    app::start(std::move(parts));
  } catch (const testing::ProcessExit&) {
  }
  ASSERT_EQ(testing::threads_asked().size(), 1u);
  EXPECT_EQ(threads_before_backend, 1u);
  EXPECT_EQ(testing::threads_asked()[0].name, "create-settings");
  EXPECT_EQ(testing::threads_asked()[0].stack_bytes, std::size_t{8} << 20);
  EXPECT_EQ(title, "Tessmaren");
}

TEST(FatalErrors, TheSetupHooksOwnFailuresEndTheSameWay) {
  for (bool no_icon : {true, false}) {
    FakeDesktop desktop;
    auto settings = testing::shipped_settings();
    if (no_icon)
      settings.default_window_icon.reset();
    else
      settings.windows[0].label = "other";
    EXPECT_EQ(testing::run_program(desktop, std::move(settings)), 101);
    EXPECT_EQ(
        desktop.error_lines,
        std::vector<std::string>{no_icon ? "the application has no default window icon for the tray"
                                         : "the main window `main` was not found"});
  }
}

}  // namespace
}  // namespace tessmaren
