// The program's start-up, setup hook, tray menu, close listener and page
// commands, run through the real shell over a recording backend.
#include <gtest/gtest.h>

#include "fake_backend.h"
#include "program_runner.h"
#include "settings/shell_settings.h"

namespace tessmaren {
namespace {

using testing::FakeDesktop;
using testing::run_program;
using testing::shipped_settings;

std::vector<std::string> calls(const FakeDesktop& d) {
  return d.log->calls;
}

TEST(Startup, ReadyPhaseOpensMainWindowThenBuildsTrayAndCloseListener) {
  FakeDesktop desktop;
  bool close_prevented = false;
  std::string label, title;
  desktop.inside_loop = [&] {
    ASSERT_EQ(desktop.windows.size(), 1u);
    label = desktop.windows[0]->options.settings->label;
    title = desktop.windows[0]->options.settings->title;
    close_prevented = desktop.windows[0]->options.events.close_requested();
  };
  EXPECT_EQ(run_program(desktop), 0);  // the loop ended by itself

  ASSERT_EQ(desktop.window_options.size(), 1u);
  const auto& options = desktop.window_options[0];
  EXPECT_EQ(label, "main");
  EXPECT_EQ(title, "Tessmaren");
  EXPECT_EQ(options.start_url, "tessmaren://localhost/index.html");
  ASSERT_EQ(options.page_scripts.size(), 2u);  // the bridge, then the notification interface
  EXPECT_NE(options.page_scripts[0].find(testing::fake_channel_key()), std::string::npos);
  EXPECT_EQ(options.page_scripts[0].find("__TESSMAREN_CHANNEL_KEY__"), std::string::npos);

  ASSERT_EQ(desktop.tray_options.size(), 1u);
  const auto& tray = desktop.tray_options[0];
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].id, "open");
  EXPECT_EQ(tray.menu[0].text, "Open SCADA");
  EXPECT_EQ(tray.menu[1].id, "quit");
  EXPECT_EQ(tray.menu[1].text, "Quit");
  EXPECT_TRUE(tray.menu[0].enabled && tray.menu[1].enabled);
  EXPECT_TRUE(tray.menu_on_left_click);
  EXPECT_EQ(tray.id, std::to_string(::getpid()) + "-1");
  EXPECT_EQ(tray.icon.width, 32u);
  EXPECT_EQ(tray.icon.rgba.size(), 4096u);
  EXPECT_FALSE(tray.tooltip || tray.title);

  EXPECT_TRUE(close_prevented);
  EXPECT_EQ(calls(desktop), (std::vector<std::string>{"hide"}));
}

TEST(Startup, CloseRequestsAlwaysHideAndNeverClose) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    auto& events = desktop.windows[0]->options.events;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(events.close_requested());
  };
  run_program(desktop);
  // Hidden once; hiding a hidden window calls nothing.
  EXPECT_EQ(calls(desktop), (std::vector<std::string>{"hide"}));
}

TEST(Startup, CloseWithoutTrayHostMinimisesInstead) {
  FakeDesktop desktop;
  desktop.inside_loop = [&] {
    desktop.windows[0]->no_tray_host = true;
    EXPECT_TRUE(desktop.windows[0]->options.events.close_requested());
  };
  run_program(desktop);
  EXPECT_EQ(calls(desktop), (std::vector<std::string>{"minimize"}));
}

struct SetupFailure {
  const char* name;
  std::function<void(FakeDesktop&, shell::ShellSettings&)> arrange;
  std::string error_line;  // empty: the hook's own message on stderr
  std::size_t windows;
};

TEST(Startup, SetupFailuresEndWith101) {
  const SetupFailure cases[] = {
      {"tray cannot be built", [](FakeDesktop& d, shell::ShellSettings&) { d.fail_tray = true; },
       "Failed to setup app: error encountered during setup hook: no tray service", 1},
      {"window cannot be created",
       [](FakeDesktop& d, shell::ShellSettings&) { d.fail_window = true; },
       "Failed to setup app: cannot create the web view", 0},
      {"no default window icon",
       [](FakeDesktop&, shell::ShellSettings& s) { s.default_window_icon.reset(); }, "", 1},
      {"no main window",
       [](FakeDesktop&, shell::ShellSettings& s) { s.windows[0].label = "other"; }, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    auto settings = shipped_settings();
    c.arrange(desktop, settings);
    bool loop_body_ran = false;
    desktop.inside_loop = [&] { loop_body_ran = true; };
    EXPECT_EQ(run_program(desktop, std::move(settings)), 101);
    EXPECT_FALSE(loop_body_ran);
    EXPECT_EQ(desktop.windows.size(), c.windows);
    if (!c.error_line.empty()) {
      EXPECT_EQ(desktop.error_lines, std::vector<std::string>{c.error_line});
      EXPECT_TRUE(desktop.trays.empty());
    }
    EXPECT_TRUE(desktop.queued.empty());  // no close listener was registered
  }
}

TEST(Startup, ShellThatCannotBeBuiltReturnsItsError) {
  FakeDesktop desktop;
  desktop.fail_initialise = true;
  EXPECT_EQ(run_program(desktop), -1);
  EXPECT_EQ(desktop.error_lines, std::vector<std::string>{"run returned: no display"});
  EXPECT_TRUE(desktop.windows.empty());
}

struct TrayCase {
  std::string item;
  bool hidden_first;
  std::vector<std::string> calls;
};

TEST(TrayMenu, OpenShowsThenFocusesAndOtherIdsDoNothing) {
  const TrayCase cases[] = {
      {"open", true, {"hide", "show", "set_foreground"}},
      {"open", false, {"set_foreground"}},
      {"Open", true, {"hide"}},
      {"open ", true, {"hide"}},
      {"", true, {"hide"}},
      {"quit2", true, {"hide"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("item '" + c.item + "'");
    FakeDesktop desktop;
    desktop.inside_loop = [&] {
      if (c.hidden_first) desktop.windows[0]->options.events.close_requested();
      desktop.trays[0]->options.on_menu_item(c.item);
    };
    EXPECT_EQ(run_program(desktop), 0);
    EXPECT_EQ(calls(desktop), c.calls);
  }
}

TEST(TrayMenu, OpenLeavesForegroundAndMinimisedWindowsAlone) {
  for (bool minimized : {false, true}) {
    FakeDesktop desktop;
    desktop.inside_loop = [&] {
      auto* w = desktop.windows[0];
      w->foreground = !minimized;
      w->minimized = minimized;
      desktop.trays[0]->options.on_menu_item("open");
    };
    run_program(desktop);
    EXPECT_TRUE(calls(desktop).empty());
  }
}

// A notification the operator clicks leads to the window, as "Open SCADA" does.
TEST(NotificationActivation, BringsTheWindowBackAsOpenDoes) {
  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    FakeDesktop desktop;
    desktop.inside_loop = [&] {
      if (hidden) desktop.windows[0]->options.events.close_requested();
      ASSERT_TRUE(desktop.activate_notification) << "the shell listens from the start";
      desktop.activate_notification();
    };
    EXPECT_EQ(run_program(desktop), 0);
    std::vector<std::string> expected = {"set_foreground"};
    if (hidden) expected = {"hide", "show", "set_foreground"};
    EXPECT_EQ(calls(desktop), expected);
  }
}

TEST(TrayMenu, QuitEndsTheProcessWithZeroWhateverTheWindowState) {
  for (bool hidden : {false, true}) {
    FakeDesktop desktop;
    bool after_quit = false;
    desktop.inside_loop = [&] {
      if (hidden) desktop.windows[0]->options.events.close_requested();
      desktop.trays[0]->options.on_menu_item("quit");
      after_quit = true;
    };
    EXPECT_EQ(run_program(desktop), 0);
    EXPECT_FALSE(after_quit);
  }
}

}  // namespace
}  // namespace tessmaren
