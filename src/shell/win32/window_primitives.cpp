#include "shell/win32/window_primitives.h"

#include "shell/win32/window_calls.h"

namespace tessmaren::shell::win32 {

static_assert(sizeof(FLASHWINFO) == critical_flash(0).size,
              "FLASHWINFO is 32 bytes on 64-bit Windows");

User32 real_user32() {
  return User32{&ShowWindow, &GetForegroundWindow, &SetForegroundWindow,
                &SendInput,  &MapVirtualKeyW,      &GetActiveWindow,
                &IsIconic,   &FlashWindowEx};
}

std::array<INPUT, 2> alt_tap_input_records(WORD scan_code) {
  std::array<INPUT, 2> records{};
  auto inputs = alt_tap_inputs(scan_code);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].type = INPUT_KEYBOARD;
    records[i].ki.wVk = inputs[i].virtual_key;
    records[i].ki.wScan = inputs[i].scan_code;
    records[i].ki.dwFlags = inputs[i].flags;
  }
  return records;
}

FLASHWINFO critical_flash_info(HWND window) {
  FlashRequest request = critical_flash(reinterpret_cast<std::uintptr_t>(window));
  FLASHWINFO info{};
  info.cbSize = request.size;
  info.hwnd = reinterpret_cast<HWND>(request.window);
  info.dwFlags = request.flags;
  info.uCount = request.count;
  info.dwTimeout = request.timeout;
  return info;
}

void Win32WindowPrimitives::show_window() {
  user32_.show_window(window_, show_command_show);
}

void Win32WindowPrimitives::hide_window() {
  user32_.show_window(window_, show_command_hide);
}

bool Win32WindowPrimitives::is_minimized() {
  return user32_.is_iconic(window_) != FALSE;
}

bool Win32WindowPrimitives::is_foreground() {
  return user32_.get_foreground_window() == window_;
}

// Windows refuses the foreground to a process that did not have the last
// input (the foreground lock); after a synthetic Alt tap it has, and the
// second attempt goes through.
void Win32WindowPrimitives::bring_to_foreground() {
  if (user32_.set_foreground_window(window_) != FALSE) return;
  send_alt_tap();
  user32_.set_foreground_window(window_);
}

void Win32WindowPrimitives::send_alt_tap() {
  auto scan_code = static_cast<WORD>(user32_.map_virtual_key(virtual_key_menu, MAPVK_VK_TO_VSC));
  auto records = alt_tap_input_records(scan_code);
  user32_.send_input(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
}

bool Win32WindowPrimitives::is_active() {
  return user32_.get_active_window() == window_;
}

void Win32WindowPrimitives::demand_attention_until_foreground() {
  FLASHWINFO info = critical_flash_info(window_);
  user32_.flash_window_ex(&info);
}

}  // namespace tessmaren::shell::win32
