// The window operations' rules against a recording seam.
#include <gtest/gtest.h>

#include "shell/core/window_rules.h"

namespace tessmaren::shell {
namespace {

struct RecordingWindow final : NativeWindowPrimitives {
  bool minimized = false, foreground = false, active = false, accept_foreground = true;
  std::vector<std::string> calls;
  void show_window() override { calls.push_back("ShowWindow(SW_SHOW)"); }
  void hide_window() override { calls.push_back("ShowWindow(SW_HIDE)"); }
  bool is_minimized() override { return minimized; }
  bool is_foreground() override { return foreground; }
  bool set_foreground() override {
    calls.push_back("SetForegroundWindow");
    bool ok = accept_foreground;
    accept_foreground = true;  // the second attempt, after the Alt tap, goes through
    return ok;
  }
  void send_alt_tap() override { calls.push_back("SendInput(Alt press, Alt release)"); }
  bool is_active() override { return active; }
  void flash_until_foreground() override { calls.push_back("FlashWindowEx"); }
};

using Calls = std::vector<std::string>;

TEST(WindowRules, ShowAndHideFollowTheRecordedVisibleFlag) {
  struct Case {
    const char* name;
    bool visible_before;
    void (*op)(WindowRecord&, NativeWindowPrimitives&);
    bool visible_after;
    Calls calls;
  } cases[] = {
      {"show visible", true, show_window, true, {}},
      {"show hidden", false, show_window, true, {"ShowWindow(SW_SHOW)"}},
      {"hide visible", true, hide_window, false, {"ShowWindow(SW_HIDE)"}},
      {"hide hidden", false, hide_window, false, {}},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    WindowRecord record{c.visible_before};
    c.op(record, native);
    EXPECT_EQ(record.visible, c.visible_after) << c.name;
    EXPECT_EQ(native.calls, c.calls) << c.name;
  }
}

TEST(WindowRules, SetFocusOnlyRaisesAVisibleRestoredBackgroundWindow) {
  struct Case {
    const char* name;
    bool visible, minimized, foreground, accept;
    Calls calls;
  } cases[] = {
      {"hidden", false, false, false, true, {}},
      {"minimised", true, true, false, true, {}},
      {"hidden and minimised", false, true, false, true, {}},
      {"already foreground", true, false, true, true, {}},
      {"background", true, false, false, true, {"SetForegroundWindow"}},
      {"background, refused",
       true,
       false,
       false,
       false,
       {"SetForegroundWindow", "SendInput(Alt press, Alt release)", "SetForegroundWindow"}},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    native.minimized = c.minimized;
    native.foreground = c.foreground;
    native.accept_foreground = c.accept;
    set_window_focus(WindowRecord{c.visible}, native);
    EXPECT_EQ(native.calls, c.calls) << c.name;
  }
}

TEST(WindowRules, AttentionIsRequestedUnlessTheWindowIsActiveAndRestored) {
  struct Case {
    const char* name;
    bool active, minimized;
    Calls calls;
  } cases[] = {
      {"active", true, false, {}},
      {"active but minimised", true, true, {"FlashWindowEx"}},
      {"background", false, false, {"FlashWindowEx"}},
      {"minimised", false, true, {"FlashWindowEx"}},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    native.active = c.active;
    native.minimized = c.minimized;
    request_window_attention(AttentionKind::critical, native);
    EXPECT_EQ(native.calls, c.calls) << c.name;
  }
}

TEST(WindowRules, ShowThenFocusBringsAHiddenWindowBack) {
  RecordingWindow native;
  WindowRecord record{false};
  show_window(record, native);
  set_window_focus(record, native);
  EXPECT_EQ(native.calls, (Calls{"ShowWindow(SW_SHOW)", "SetForegroundWindow"}));
}

}  // namespace
}  // namespace tessmaren::shell
