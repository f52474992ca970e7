// The main window's sizes (logical pixels scaled by the monitor's DPI) and
// its close handling, on real windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "shell/win32/dpi.h"
#include "shell/win32/top_level_window.h"
#include "test_window.h"

namespace tessmaren::shell::win32 {
namespace {

WindowSettings main_window_settings() {
  WindowSettings ws;
  ws.title = "Tessmaren";
  ws.width = 1280;
  ws.height = 800;
  ws.min_width = 900;
  ws.min_height = 600;
  return ws;
}

// As the backend makes it before any window exists.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { make_process_per_monitor_dpi_aware(); }
};

SIZE client_size(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE outer_size(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(DpiScaling, LogicalToPhysicalPixels) {
  struct Case {
    double logical;
    UINT dpi;
    int physical;
  } cases[] = {{1280, 96, 1280}, {1280, 120, 1600}, {1280, 144, 1920}, {800, 144, 1200},
               {900, 168, 1575}, {600, 192, 1200},  {801, 120, 1001},  {0, 144, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(to_physical(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
}

// The prefix the checks run in sets its own DPI and says which (wine_checks.py).
TEST_F(MainWindow, RunsAtTheDpiTheDesktopIsSetTo) {
  const char* expected = std::getenv("TESSMAREN_EXPECTED_DPI");
  if (expected == nullptr) GTEST_SKIP() << "TESSMAREN_EXPECTED_DPI not set";
  auto window = TopLevelWindow::create(main_window_settings(), nullptr, {});
  ASSERT_TRUE(window.ok()) << window.error().message;
  EXPECT_EQ(window.value()->dpi(), static_cast<UINT>(std::atoi(expected)));
}

TEST_F(MainWindow, ClientAreaIsTheLogicalSizeAtTheWindowsDpi) {
  auto created = TopLevelWindow::create(main_window_settings(), nullptr, {});
  ASSERT_TRUE(created.ok()) << created.error().message;
  auto& window = *created.value();
  window.show_as_created();
  testing::pump_messages();
  UINT dpi = window.dpi();
  SIZE client = client_size(window.hwnd());
  EXPECT_EQ(client.cx, to_physical(1280, dpi)) << "dpi " << dpi;
  EXPECT_EQ(client.cy, to_physical(800, dpi)) << "dpi " << dpi;
  NativeWindowState state = window.state();
  EXPECT_EQ(state.title, "Tessmaren");
  EXPECT_EQ(state.inner_width, client.cx);
  EXPECT_DOUBLE_EQ(state.scale_factor, dpi / 96.0);
  EXPECT_TRUE(state.decorated);
  EXPECT_TRUE(state.resizable);
  EXPECT_TRUE(state.maximizable);
  EXPECT_TRUE(state.minimizable);
  EXPECT_TRUE(state.closable);
  EXPECT_FALSE(state.always_on_top);
  EXPECT_TRUE(IsWindowVisible(window.hwnd()));
}

TEST_F(MainWindow, CannotBeMadeSmallerThanTheMinimumOrLargerThanTheMaximum) {
  WindowSettings ws = main_window_settings();
  ws.max_width = 1400;
  ws.max_height = 1000;
  auto created = TopLevelWindow::create(ws, nullptr, {});
  ASSERT_TRUE(created.ok()) << created.error().message;
  HWND hwnd = created.value()->hwnd();
  UINT dpi = created.value()->dpi();
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  SIZE min =
      outer_size_for_client(to_physical(900, dpi), to_physical(600, dpi), style, ex_style, dpi);
  SIZE max =
      outer_size_for_client(to_physical(1400, dpi), to_physical(1000, dpi), style, ex_style, dpi);

  SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(outer_size(hwnd).cx, min.cx);
  EXPECT_EQ(outer_size(hwnd).cy, min.cy);
  SetWindowPos(hwnd, nullptr, 0, 0, 5000, 5000, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(outer_size(hwnd).cx, max.cx);
  EXPECT_EQ(outer_size(hwnd).cy, max.cy);
}

TEST_F(MainWindow, CloseRequestReachesTheListenerWhichMayPreventIt) {
  for (bool prevent : {true, false}) {
    int close_requests = 0, destroyed = 0;
    TopLevelWindow::Handlers handlers;
    handlers.close_requested = [&] {
      ++close_requests;
      return prevent;
    };
    handlers.destroyed = [&] { ++destroyed; };
    auto created = TopLevelWindow::create(main_window_settings(), nullptr, std::move(handlers));
    ASSERT_TRUE(created.ok()) << created.error().message;
    HWND hwnd = created.value()->hwnd();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1) << "prevent " << prevent;
    EXPECT_EQ(IsWindow(hwnd) != FALSE, prevent) << "prevent " << prevent;
    EXPECT_EQ(destroyed, prevent ? 0 : 1) << "prevent " << prevent;
  }
}

// The web view takes the keyboard on activation: after the default handling
// has given it to the window, never on deactivation.
TEST_F(MainWindow, ActivationIsReportedOnceTheWindowHasTheKeyboard) {
  std::vector<bool> window_had_focus;
  TopLevelWindow* window = nullptr;
  TopLevelWindow::Handlers handlers;
  handlers.activated = [&] { window_had_focus.push_back(GetFocus() == window->hwnd()); };
  auto created = TopLevelWindow::create(main_window_settings(), nullptr, std::move(handlers));
  ASSERT_TRUE(created.ok()) << created.error().message;
  window = created.value().get();
  HWND hwnd = window->hwnd();
  ShowWindow(hwnd, SW_SHOW);  // shown, it is activated
  EXPECT_EQ(window_had_focus, std::vector<bool>{true});
  window_had_focus.clear();
  SetFocus(nullptr);
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_TRUE(window_had_focus.empty()) << "deactivation";
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
  EXPECT_EQ(window_had_focus, (std::vector<bool>{true, true}));
}

TEST_F(MainWindow, SettingsChangeStyleAndPlacement) {
  WindowSettings ws = main_window_settings();
  ws.resizable = false;
  ws.minimizable = false;
  ws.always_on_top = true;
  ws.closable = false;
  ws.visible = false;
  auto created = TopLevelWindow::create(ws, nullptr, {});
  ASSERT_TRUE(created.ok()) << created.error().message;
  created.value()->show_as_created();
  NativeWindowState state = created.value()->state();
  EXPECT_FALSE(state.resizable);
  EXPECT_FALSE(state.maximizable) << "a fixed-size window cannot be maximised";
  EXPECT_FALSE(state.minimizable);
  EXPECT_FALSE(state.closable);
  EXPECT_TRUE(state.always_on_top);
  EXPECT_FALSE(IsWindowVisible(created.value()->hwnd())) << "not visible when created";
}

}  // namespace
}  // namespace tessmaren::shell::win32
