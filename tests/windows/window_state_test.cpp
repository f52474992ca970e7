// The window state Windows keeps no flag for: fullscreen (the rule, and real
// windows made fullscreen, maximised or left alone) and the app theme read
// from the user's registry (set and put back in the test's Wine prefix).
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>

#include "shell/win32/dpi.h"
#include "shell/win32/top_level_window.h"
#include "shell/win32/window_state.h"
#include "test_window.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr RECT monitor{0, 0, 1920, 1080};

TEST(Fullscreen, CoveringTheMonitorWithoutCaptionOrFrame) {
  struct Case {
    const char* what;
    DWORD style;
    bool maximized, minimized;
    RECT window;
    bool fullscreen;
  } cases[] = {
      {"popup over the monitor", WS_POPUP | WS_SYSMENU, false, false, monitor, true},
      {"popup larger than the monitor", WS_POPUP, false, false, {-8, -8, 1928, 1088}, true},
      {"captioned over the monitor", WS_OVERLAPPEDWINDOW, false, false, monitor, false},
      {"caption alone", WS_POPUP | WS_CAPTION, false, false, monitor, false},
      {"sizing frame", WS_POPUP | WS_THICKFRAME, false, false, monitor, false},
      {"maximised frameless", WS_POPUP, true, false, monitor, false},
      {"minimised", WS_POPUP, false, true, monitor, false},
      {"one pixel short", WS_POPUP, false, false, {0, 0, 1920, 1079}, false},
      {"shifted", WS_POPUP, false, false, {1, 0, 1921, 1080}, false},
      {"the work area only", WS_POPUP, false, false, {0, 0, 1920, 1040}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(covers_monitor(c.style, c.maximized, c.minimized, c.window, monitor), c.fullscreen)
        << c.what;
}

TEST(Fullscreen, StyleDropsCaptionAndFrameOnly) {
  DWORD style = fullscreen_style(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(style & (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE),
            DWORD{WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE});
}

TEST(AppTheme, DarkOnlyWhenAppsUseLightThemeIsZero) {
  struct Case {
    std::optional<DWORD> value;
    bool dark;
  } cases[] = {{0u, true}, {1u, false}, {2u, false}, {std::nullopt, false}};
  for (const auto& c : cases)
    EXPECT_EQ(dark_from_apps_use_light_theme(c.value), c.dark)
        << (c.value ? std::to_string(*c.value) : "missing");
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override { make_process_per_monitor_dpi_aware(); }

  static std::unique_ptr<TopLevelWindow> shown(const WindowSettings& ws) {
    auto created = TopLevelWindow::create(ws, nullptr, {});
    EXPECT_TRUE(created.ok()) << created.error().message;
    if (!created.ok()) return nullptr;
    auto window = std::move(created).value();
    window->show_as_created();
    testing::pump_messages();
    return window;
  }
};

RECT monitor_of(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcMonitor;
}

TEST_F(RealWindow, FullscreenAsTheSettingsAsk) {
  struct Case {
    const char* what;
    bool fullscreen, maximized, decorations;
    bool reported;
  } cases[] = {
      {"windowed", false, false, true, false},
      {"maximised", false, true, true, false},
      {"maximised without decorations", false, true, false, false},
      {"fullscreen", true, false, true, true},
      {"fullscreen and maximised", true, true, true, true},
      {"fullscreen without decorations", true, false, false, true},
  };
  for (const auto& c : cases) {
    WindowSettings ws;
    ws.title = "Fullscreen";
    ws.width = 640;
    ws.height = 480;
    ws.fullscreen = c.fullscreen;
    ws.maximized = c.maximized;
    ws.decorations = c.decorations;
    auto window = shown(ws);
    ASSERT_NE(window, nullptr) << c.what;
    NativeWindowState state = window->state();
    EXPECT_EQ(state.fullscreen, c.reported) << c.what;
    EXPECT_EQ(state.decorated, c.decorations) << c.what << ": the setting, fullscreen or not";
    if (!c.reported) continue;
    RECT outer{};
    GetWindowRect(window->hwnd(), &outer);
    RECT area = monitor_of(window->hwnd());
    EXPECT_TRUE(EqualRect(&outer, &area)) << c.what << ": the window covers its whole monitor";
    auto live = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_STYLE));
    EXPECT_EQ(live & (WS_CAPTION | WS_THICKFRAME), 0u) << c.what;
    EXPECT_EQ(state.outer_width, area.right - area.left) << c.what;
  }
}

TEST_F(RealWindow, FullscreenEndsWhenTheWindowIsMinimisedOrGivenAFrame) {
  WindowSettings ws;
  ws.title = "Fullscreen";
  ws.fullscreen = true;
  auto window = shown(ws);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->state().fullscreen);
  window->minimize();
  testing::pump_messages();
  EXPECT_FALSE(window->state().fullscreen) << "minimised";
  ShowWindow(window->hwnd(), SW_RESTORE);
  testing::pump_messages();
  EXPECT_TRUE(window->state().fullscreen) << "restored";
  auto live = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_STYLE));
  SetWindowLongPtrW(window->hwnd(), GWL_STYLE, static_cast<LONG_PTR>(live | WS_CAPTION));
  EXPECT_FALSE(window->state().fullscreen) << "a caption again";
}

// A new DPI (the window moved to another monitor, or its scale changed)
// comes with a windowed size; a fullscreen window covers its monitor still.
TEST_F(RealWindow, FullscreenStaysFullscreenWhenTheDpiChanges) {
  for (bool fullscreen : {false, true}) {
    WindowSettings ws;
    ws.title = "Fullscreen";
    ws.fullscreen = fullscreen;
    auto window = shown(ws);
    ASSERT_NE(window, nullptr);
    RECT suggested{100, 80, 700, 560};
    UINT dpi = window->dpi();
    SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    testing::pump_messages();
    RECT outer{};
    GetWindowRect(window->hwnd(), &outer);
    RECT expected = fullscreen ? monitor_of(window->hwnd()) : suggested;
    EXPECT_TRUE(EqualRect(&outer, &expected)) << "fullscreen " << fullscreen;
    EXPECT_EQ(window->state().fullscreen, fullscreen);
  }
}

// The user's app theme in this prefix's registry, put back as it was.
class PersonalizeKey {
 public:
  static constexpr const wchar_t* path =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr const wchar_t* name = L"AppsUseLightTheme";

  PersonalizeKey() : saved_(read_apps_use_light_theme()) {
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                    nullptr, &key_, nullptr);
  }
  ~PersonalizeKey() {
    if (saved_)
      set(*saved_);
    else
      remove();
    if (key_ != nullptr) RegCloseKey(key_);
  }
  PersonalizeKey(const PersonalizeKey&) = delete;
  PersonalizeKey& operator=(const PersonalizeKey&) = delete;

  bool set(DWORD value) {
    return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
  }
  bool set_text(const wchar_t* text) {
    auto bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
  }
  void remove() { RegDeleteValueW(key_, name); }

 private:
  std::optional<DWORD> saved_;
  HKEY key_ = nullptr;
};

TEST_F(RealWindow, ThemeFollowsTheUsersAppThemeInTheRegistry) {
  PersonalizeKey key;
  WindowSettings ws;
  ws.title = "Theme";
  ws.visible = false;
  auto created = TopLevelWindow::create(ws, nullptr, {});
  ASSERT_TRUE(created.ok()) << created.error().message;
  auto& window = *created.value();

  ASSERT_TRUE(key.set(0));
  EXPECT_TRUE(window.state().dark_theme) << "AppsUseLightTheme 0";
  ASSERT_TRUE(key.set(1));
  EXPECT_FALSE(window.state().dark_theme) << "AppsUseLightTheme 1";
  ASSERT_TRUE(key.set(0));
  EXPECT_TRUE(window.state().dark_theme) << "read again each time";
  key.remove();
  EXPECT_FALSE(window.state().dark_theme) << "missing: light";
  ASSERT_TRUE(key.set_text(L"0"));
  EXPECT_FALSE(window.state().dark_theme) << "not a DWORD: light";
}

}  // namespace
}  // namespace tessmaren::shell::win32
