// The window-operation primitives as user32 calls on one HWND.
#pragma once

#include <windows.h>

#include <array>
#include <functional>

#include "shell/core/window_rules.h"

namespace tessmaren::shell::win32 {

// The user32 calls the primitives make, as a table so that a test can watch
// the exact arguments. real_user32() holds the system's own.
struct User32 {
  std::function<BOOL(HWND, int)> show_window;
  std::function<HWND()> get_foreground_window;
  std::function<BOOL(HWND)> set_foreground_window;
  std::function<UINT(UINT, LPINPUT, int)> send_input;
  std::function<UINT(UINT, UINT)> map_virtual_key;
  std::function<HWND()> get_active_window;
  std::function<BOOL(HWND)> is_iconic;
  std::function<BOOL(PFLASHWINFO)> flash_window_ex;
};

User32 real_user32();

// The two keyboard INPUT records of the left Alt press and release.
std::array<INPUT, 2> alt_tap_input_records(WORD scan_code);

// The FLASHWINFO of a critical attention request.
FLASHWINFO critical_flash_info(HWND window);

class Win32WindowPrimitives final : public NativeWindowPrimitives {
 public:
  explicit Win32WindowPrimitives(HWND window, User32 calls = real_user32())
      : window_(window), user32_(std::move(calls)) {}

  void show_window() override;                        // ShowWindow(SW_SHOW)
  void hide_window() override;                        // ShowWindow(SW_HIDE)
  bool is_minimized() override;                       // IsIconic
  bool is_foreground() override;                      // GetForegroundWindow() == this window
  void bring_to_foreground() override;                // SetForegroundWindow, see the .cpp
  bool is_active() override;                          // GetActiveWindow() == this window
  void demand_attention_until_foreground() override;  // FlashWindowEx, critical kind

  // A left Alt press and release through SendInput: this process then had
  // the last input, which Windows' foreground lock asks for.
  void send_alt_tap();

 private:
  HWND window_;
  User32 user32_;
};

}  // namespace tessmaren::shell::win32
