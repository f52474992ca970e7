// The window operations' user32 calls: their exact arguments (recorded), and
// their effect on real windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/window_rules.h"
#include "shell/win32/window_primitives.h"
#include "test_window.h"

namespace tessmaren::shell::win32 {
namespace {

using testing::PlainWindow;

// A user32 table that records each call (and answers as told).
struct Recorder {
  std::vector<std::string> calls;
  std::vector<int> show_commands;
  std::vector<INPUT> inputs;
  int input_record_size = 0;
  std::vector<FLASHWINFO> flashes;
  std::vector<BOOL> set_foreground_answers;  // consumed in order; TRUE when empty
  bool iconic = false;
  HWND foreground = nullptr;
  HWND active = nullptr;
  WORD scan_code = 0x38;

  User32 table() {
    User32 t;
    t.show_window = [this](HWND, int command) {
      calls.push_back("ShowWindow");
      show_commands.push_back(command);
      return TRUE;
    };
    t.get_foreground_window = [this] {
      calls.push_back("GetForegroundWindow");
      return foreground;
    };
    t.set_foreground_window = [this](HWND) {
      calls.push_back("SetForegroundWindow");
      if (set_foreground_answers.empty()) return TRUE;
      BOOL answer = set_foreground_answers.front();
      set_foreground_answers.erase(set_foreground_answers.begin());
      return answer;
    };
    t.send_input = [this](UINT count, LPINPUT records, int size) {
      calls.push_back("SendInput");
      inputs.assign(records, records + count);
      input_record_size = size;
      return count;
    };
    t.map_virtual_key = [this](UINT key, UINT type) {
      calls.push_back("MapVirtualKeyW(" + std::to_string(key) + "," + std::to_string(type) + ")");
      return UINT{scan_code};
    };
    t.get_active_window = [this] {
      calls.push_back("GetActiveWindow");
      return active;
    };
    t.is_iconic = [this](HWND) {
      calls.push_back("IsIconic");
      return iconic ? TRUE : FALSE;
    };
    t.flash_window_ex = [this](PFLASHWINFO info) {
      calls.push_back("FlashWindowEx");
      flashes.push_back(*info);
      return TRUE;
    };
    return t;
  }
};

HWND fake_window() {
  return reinterpret_cast<HWND>(std::uintptr_t{0x1234});
}

TEST(Win32Primitives, ShowAndHideAreShowWindowWithSwShowAndSwHide) {
  Recorder r;
  Win32WindowPrimitives primitives(fake_window(), r.table());
  primitives.show_window();
  primitives.hide_window();
  EXPECT_EQ(r.show_commands, (std::vector<int>{SW_SHOW, SW_HIDE}));
  EXPECT_EQ(SW_SHOW, 5);
  EXPECT_EQ(SW_HIDE, 0);
}

TEST(Win32Primitives, AltTapIsTwoKeyboardInputsWithTheMappedScanCode) {
  Recorder r;
  r.scan_code = 0x38;
  Win32WindowPrimitives primitives(fake_window(), r.table());
  primitives.send_alt_tap();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"MapVirtualKeyW(18,0)", "SendInput"}));
  ASSERT_EQ(r.inputs.size(), 2u);
  EXPECT_EQ(r.input_record_size, static_cast<int>(sizeof(INPUT)));
  const DWORD flags[] = {KEYEVENTF_EXTENDEDKEY, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(r.inputs[i].ki.wVk, VK_LMENU);
    EXPECT_EQ(r.inputs[i].ki.wScan, 0x38);
    EXPECT_EQ(r.inputs[i].ki.dwFlags, flags[i]);
    EXPECT_EQ(r.inputs[i].ki.time, 0u);
    EXPECT_EQ(r.inputs[i].ki.dwExtraInfo, 0u);
  }
}

TEST(Win32Primitives, FlashIsFlashWindowExUntilForeground) {
  Recorder r;
  Win32WindowPrimitives primitives(fake_window(), r.table());
  primitives.demand_attention_until_foreground();
  ASSERT_EQ(r.flashes.size(), 1u);
  const FLASHWINFO& f = r.flashes[0];
  EXPECT_EQ(f.cbSize, 32u);
  EXPECT_EQ(f.cbSize, sizeof(FLASHWINFO));
  EXPECT_EQ(f.hwnd, fake_window());
  EXPECT_EQ(f.dwFlags, static_cast<DWORD>(FLASHW_ALL | FLASHW_TIMERNOFG));
  EXPECT_EQ(f.dwFlags, 0x0Fu);
  EXPECT_EQ(f.uCount, 0xFFFFFFFFu);
  EXPECT_EQ(f.dwTimeout, 0u);
}

// The rules of set focus and request attention, carried out with the user32
// calls: which calls are made, in order.
TEST(Win32Primitives, FocusAndAttentionCallSequences) {
  HWND self = fake_window();
  HWND other = reinterpret_cast<HWND>(std::uintptr_t{0x9999});
  struct Case {
    const char* name;
    bool visible, iconic;
    HWND foreground, active;
    std::vector<BOOL> set_foreground_answers;
    bool attention;  // request attention instead of set focus
    std::vector<std::string> calls;
  } cases[] = {
      {"focus, hidden", false, false, other, other, {}, false, {}},
      {"focus, minimised", true, true, other, other, {}, false, {"IsIconic"}},
      {"focus, already in front",
       true,
       false,
       self,
       self,
       {},
       false,
       {"IsIconic", "GetForegroundWindow"}},
      {"focus, behind, granted",
       true,
       false,
       other,
       other,
       {TRUE},
       false,
       {"IsIconic", "GetForegroundWindow", "SetForegroundWindow"}},
      {"focus, behind, refused once",
       true,
       false,
       other,
       other,
       {FALSE, TRUE},
       false,
       {"IsIconic", "GetForegroundWindow", "SetForegroundWindow", "MapVirtualKeyW(18,0)",
        "SendInput", "SetForegroundWindow"}},
      {"focus, behind, refused twice: one retry only",
       true,
       false,
       other,
       other,
       {FALSE, FALSE, TRUE},
       false,
       {"IsIconic", "GetForegroundWindow", "SetForegroundWindow", "MapVirtualKeyW(18,0)",
        "SendInput", "SetForegroundWindow"}},
      {"attention, active", true, false, self, self, {}, true, {"GetActiveWindow", "IsIconic"}},
      {"attention, active but minimised",
       true,
       true,
       self,
       self,
       {},
       true,
       {"GetActiveWindow", "IsIconic", "FlashWindowEx"}},
      {"attention, in the background",
       true,
       false,
       other,
       other,
       {},
       true,
       {"GetActiveWindow", "FlashWindowEx"}},
      {"attention, hidden",
       false,
       false,
       other,
       nullptr,
       {},
       true,
       {"GetActiveWindow", "FlashWindowEx"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.iconic = c.iconic;
    r.foreground = c.foreground;
    r.active = c.active;
    r.set_foreground_answers = c.set_foreground_answers;
    Win32WindowPrimitives primitives(self, r.table());
    WindowRecord record{c.visible};
    if (c.attention)
      request_window_attention(AttentionKind::critical, primitives);
    else
      set_window_focus(record, primitives);
    EXPECT_EQ(r.calls, c.calls) << c.name;
  }
}

// --- on real windows

TEST(Win32PrimitivesOnWindows, ShowAndHideFollowTheVisibleFlag) {
  PlainWindow window(L"primitives: show and hide");
  ASSERT_NE(window.get(), nullptr);
  Win32WindowPrimitives primitives(window.get());
  WindowRecord record{false};

  show_window(record, primitives);
  EXPECT_TRUE(record.visible);
  EXPECT_TRUE(IsWindowVisible(window.get()));

  // Hidden behind the record's back: the record still says visible, so show
  // calls nothing and the window stays hidden.
  ShowWindow(window.get(), SW_HIDE);
  show_window(record, primitives);
  EXPECT_FALSE(IsWindowVisible(window.get()));

  ShowWindow(window.get(), SW_SHOW);
  hide_window(record, primitives);
  EXPECT_FALSE(record.visible);
  EXPECT_FALSE(IsWindowVisible(window.get()));
  EXPECT_TRUE(IsWindow(window.get())) << "hiding keeps the window";
}

TEST(Win32PrimitivesOnWindows, SetFocusBringsAVisibleWindowToTheForeground) {
  PlainWindow target(L"primitives: target");
  PlainWindow other(L"primitives: other");
  ShowWindow(target.get(), SW_SHOW);
  ShowWindow(other.get(), SW_SHOW);
  SetForegroundWindow(other.get());
  testing::pump_messages();
  Win32WindowPrimitives primitives(target.get());
  ASSERT_EQ(GetForegroundWindow(), other.get());
  EXPECT_FALSE(primitives.is_foreground());
  EXPECT_FALSE(primitives.is_active());

  WindowRecord record{true};
  set_window_focus(record, primitives);
  testing::pump_messages();
  EXPECT_EQ(GetForegroundWindow(), target.get());
  EXPECT_TRUE(primitives.is_foreground());
  EXPECT_TRUE(primitives.is_active());
}

TEST(Win32PrimitivesOnWindows, SetFocusLeavesAMinimisedWindowMinimised) {
  PlainWindow target(L"primitives: minimised");
  PlainWindow other(L"primitives: in front");
  ShowWindow(target.get(), SW_SHOWMINNOACTIVE);
  ShowWindow(other.get(), SW_SHOW);
  SetForegroundWindow(other.get());
  testing::pump_messages();
  Win32WindowPrimitives primitives(target.get());
  EXPECT_TRUE(primitives.is_minimized());

  WindowRecord record{true};
  set_window_focus(record, primitives);
  testing::pump_messages();
  EXPECT_TRUE(IsIconic(target.get()));
  EXPECT_EQ(GetForegroundWindow(), other.get());
}

TEST(Win32PrimitivesOnWindows, HiddenWindowKeepsItsMinimisedState) {
  PlainWindow target(L"primitives: minimised then hidden");
  ShowWindow(target.get(), SW_SHOWMINNOACTIVE);
  Win32WindowPrimitives primitives(target.get());
  WindowRecord record{true};
  hide_window(record, primitives);
  EXPECT_FALSE(IsWindowVisible(target.get()));
  EXPECT_TRUE(primitives.is_minimized());
  show_window(record, primitives);
  EXPECT_TRUE(IsWindowVisible(target.get()));
  EXPECT_TRUE(IsIconic(target.get())) << "show does not restore";
}

}  // namespace
}  // namespace tessmaren::shell::win32
