// Window handles used from other threads, after the loop and after the shell:
// queued in order, or nothing at all.
#include <gtest/gtest.h>

#include "fake_backend.h"
#include "lib/startup.h"
#include "settings/shell_settings.h"
#include "shell/running_shell.h"

namespace tessmaren {
namespace {

using testing::FakeBackend;
using testing::FakeDesktop;
using Calls = std::vector<std::string>;

std::shared_ptr<shell::RunningShell> built_shell(FakeDesktop& desktop) {
  auto core = std::make_shared<shell::RunningShell>(
      app::assemble_shell(),
      settings::build_shell_settings(settings::shipped_settings_source()).value(),
      std::make_unique<FakeBackend>(desktop));
  EXPECT_TRUE(core->build().ok());
  return core;
}

TEST(WindowHandle, OperationsFromAnotherThreadRunOnTheLoopInTheOrderIssued) {
  FakeDesktop desktop;
  auto core = built_shell(desktop);
  desktop.inside_loop = [&] {
    desktop.log->calls.clear();
    auto main = core->handle().get_window("main");
    ASSERT_TRUE(main);
    desktop.off_ui_thread = true;
    EXPECT_TRUE(main->hide().ok());
    EXPECT_TRUE(main->show().ok());
    EXPECT_TRUE(main->set_focus().ok());
    EXPECT_TRUE(main->request_user_attention(shell::AttentionKind::critical).ok());
    EXPECT_TRUE(desktop.log->calls.empty()) << "nothing happens off the UI thread";
    EXPECT_EQ(desktop.queued.size(), 4u);
    desktop.off_ui_thread = false;
    desktop.drain();
    EXPECT_EQ(desktop.log->calls, (Calls{"hide", "show", "set_foreground", "flash"}));
  };
  core->run_loop();
}

// The backend reports what can be seen of the window; the shell tells it
// when to stop and restart drawing the page.
TEST(WindowHandle, TheWindowsSightDecidesWhetherItsPageIsDrawn) {
  FakeDesktop desktop;
  auto core = built_shell(desktop);
  desktop.inside_loop = [&] {
    ASSERT_EQ(desktop.windows.size(), 1u);
    auto& events = desktop.windows[0]->options.events;
    desktop.log->calls.clear();
    events.sight_changed(shell::WindowSight{false, true});
    events.sight_changed(shell::WindowSight{true, true});
    events.sight_changed(shell::WindowSight{false, false});
    EXPECT_EQ(desktop.log->calls, (Calls{"stop drawing page", "draw page"}));
  };
  core->run_loop();
}

TEST(WindowHandle, AfterTheLoopOrTheShellHasEndedOperationsFailAndDoNothing) {
  FakeDesktop desktop;
  auto core = built_shell(desktop);
  core->run_loop();  // the fake loop ends at once
  auto main = core->handle().get_window("main");
  ASSERT_TRUE(main);
  desktop.log->calls.clear();
  desktop.off_ui_thread = true;
  EXPECT_FALSE(main->hide().ok());
  EXPECT_FALSE(main->on_window_event([](shell::WindowEvent&) {}).ok());
  EXPECT_TRUE(desktop.queued.empty());

  shell::WindowHandle kept = *main;
  core.reset();
  desktop.off_ui_thread = false;
  EXPECT_FALSE(kept.show().ok());
  EXPECT_FALSE(kept.request_user_attention(shell::AttentionKind::critical).ok());
  EXPECT_TRUE(desktop.log->calls.empty());
}

// A handle kept past its window (the close listener's copy) reaches nothing
// once the window is gone, on the UI thread or queued before it went; the
// label then finds no window.
TEST(WindowHandle, OperationsOnAWindowThatNoLongerExistsDoNothing) {
  FakeDesktop desktop;
  auto core = built_shell(desktop);
  desktop.inside_loop = [&] {
    auto main = core->handle().get_window("main");
    ASSERT_TRUE(main);
    desktop.off_ui_thread = true;
    EXPECT_TRUE(main->show().ok());
    EXPECT_TRUE(main->request_user_attention(shell::AttentionKind::critical).ok());
    desktop.off_ui_thread = false;
    desktop.windows[0]->options.events.destroyed();
    desktop.log->calls.clear();
    desktop.drain();
    EXPECT_TRUE(desktop.log->calls.empty()) << "queued before the window went";
    (void)main->hide();
    (void)main->show();
    (void)main->set_focus();
    (void)main->request_user_attention(shell::AttentionKind::critical);
    EXPECT_TRUE(desktop.log->calls.empty()) << "issued after";
    EXPECT_FALSE(core->handle().get_window("main"));
  };
  core->run_loop();
}

TEST(WindowHandle, LookupByLabelIsExact) {
  FakeDesktop desktop;
  auto core = built_shell(desktop);
  core->run_loop();
  auto app = core->handle();
  EXPECT_TRUE(app.get_window("main"));
  for (const char* label : {"Main", "main ", "", "mai"})
    EXPECT_FALSE(app.get_window(label)) << label;
}

}  // namespace
}  // namespace tessmaren
