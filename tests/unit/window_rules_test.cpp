// The window operations' rules against a recording seam.
#include <gtest/gtest.h>

#include "shell/core/window_rules.h"

namespace tessmaren::shell {
namespace {

struct RecordingWindow final : NativeWindowPrimitives {
  bool minimized = false, foreground = false, active = false, no_way_back = false;
  std::vector<std::string> calls;
  bool hide_would_strand_user() override { return no_way_back; }
  void minimize() override { calls.push_back("minimise"); }
  void show_window() override { calls.push_back("show"); }
  void hide_window() override { calls.push_back("hide"); }
  bool is_minimized() override { return minimized; }
  bool is_foreground() override { return foreground; }
  void bring_to_foreground() override { calls.push_back("to foreground"); }
  bool is_active() override { return active; }
  void demand_attention_until_foreground() override { calls.push_back("demand attention"); }
};

using Calls = std::vector<std::string>;

TEST(WindowRules, ShowAndHideFollowTheRecordedVisibleFlag) {
  struct Case {
    const char* name;
    bool visible_before;
    void (*op)(WindowRecord&, NativeWindowPrimitives&);
    bool visible_after;
    Calls calls;
    bool no_way_back = false;
  } cases[] = {
      {"show visible", true, show_window, true, {}},
      {"show hidden", false, show_window, true, {"show"}},
      {"hide visible", true, hide_window, false, {"hide"}},
      {"hide hidden", false, hide_window, false, {}},
      // No tray host to come back from: minimised, still recorded as shown.
      {"hide visible, no way back", true, hide_window, true, {"minimise"}, true},
      {"hide hidden, no way back", false, hide_window, false, {"minimise"}, true},
      {"show, no way back", false, show_window, true, {"show"}, true},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    native.no_way_back = c.no_way_back;
    WindowRecord record{c.visible_before};
    c.op(record, native);
    EXPECT_EQ(record.visible, c.visible_after) << c.name;
    EXPECT_EQ(native.calls, c.calls) << c.name;
  }
}

TEST(WindowRules, SetFocusOnlyRaisesAVisibleRestoredBackgroundWindow) {
  struct Case {
    const char* name;
    bool visible, minimized, foreground;
    Calls calls;
  } cases[] = {
      {"hidden", false, false, false, {}},
      {"minimised", true, true, false, {}},
      {"hidden and minimised", false, true, false, {}},
      {"already foreground", true, false, true, {}},
      {"background", true, false, false, {"to foreground"}},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    native.minimized = c.minimized;
    native.foreground = c.foreground;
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
      {"active but minimised", true, true, {"demand attention"}},
      {"background", false, false, {"demand attention"}},
      {"minimised", false, true, {"demand attention"}},
  };
  for (const auto& c : cases) {
    RecordingWindow native;
    native.active = c.active;
    native.minimized = c.minimized;
    request_window_attention(AttentionKind::critical, native);
    EXPECT_EQ(native.calls, c.calls) << c.name;
  }
}

TEST(WindowRules, APageIsDrawnOnlyWhileSomeOfTheWindowCanBeSeen) {
  struct RecordingDrawing final : PageDrawing {
    std::vector<bool> calls;
    void set_page_drawn(bool drawn) override { calls.push_back(drawn); }
  };
  constexpr WindowSight in_view{false, false}, minimized{true, false}, covered{false, true},
      both{true, true};
  struct Case {
    const char* name;
    std::vector<WindowSight> reports;
    std::vector<bool> calls;
  } cases[] = {
      {"in view from the start", {in_view, in_view}, {}},
      {"minimised and restored", {minimized, in_view}, {false, true}},
      {"covered and uncovered", {covered, in_view}, {false, true}},
      {"told twice, stopped once", {covered, covered, in_view, in_view}, {false, true}},
      {"restored while still covered", {both, covered, in_view}, {false, true}},
      {"covered then minimised", {covered, both, minimized, in_view}, {false, true}},
  };
  for (const auto& c : cases) {
    RecordingDrawing native;
    DrawingRecord record;
    for (const auto& sight : c.reports) follow_window_sight(record, sight, native);
    EXPECT_EQ(native.calls, c.calls) << c.name;
    EXPECT_EQ(record.drawn, c.calls.empty() || c.calls.back()) << c.name;
  }
}

TEST(WindowRules, ShowThenFocusBringsAHiddenWindowBack) {
  RecordingWindow native;
  WindowRecord record{false};
  show_window(record, native);
  set_window_focus(record, native);
  EXPECT_EQ(native.calls, (Calls{"show", "to foreground"}));
}

}  // namespace
}  // namespace tessmaren::shell
