// The values the Windows backend passes to user32 for the window operations,
// as plain data so they are checked on every platform. The backend copies
// them into the real structures (and checks their sizes) at the call.
#pragma once

#include <array>
#include <cstdint>

namespace tessmaren::shell::win32 {

inline constexpr int show_command_show = 5;  // SW_SHOW
inline constexpr int show_command_hide = 0;  // SW_HIDE

inline constexpr std::uint16_t virtual_key_menu = 0x12;       // VK_MENU, for MapVirtualKeyW
inline constexpr std::uint16_t virtual_key_left_menu = 0xA4;  // VK_LMENU
inline constexpr std::uint32_t key_extended = 0x1;            // KEYEVENTF_EXTENDEDKEY
inline constexpr std::uint32_t key_up = 0x2;                  // KEYEVENTF_KEYUP

struct KeyboardInput {
  std::uint16_t virtual_key;
  std::uint16_t scan_code;
  std::uint32_t flags;
  bool operator==(const KeyboardInput&) const = default;
};

// A left Alt press and release, which lets a refused SetForegroundWindow
// through on the second attempt. The scan code is MapVirtualKeyW(VK_MENU, 0).
constexpr std::array<KeyboardInput, 2> alt_tap_inputs(std::uint16_t scan_code) {
  return {KeyboardInput{virtual_key_left_menu, scan_code, key_extended},
          KeyboardInput{virtual_key_left_menu, scan_code, key_extended | key_up}};
}

struct FlashRequest {
  std::uint32_t size;     // cbSize: sizeof(FLASHWINFO) on 64-bit Windows
  std::uintptr_t window;  // hwnd
  std::uint32_t flags;    // FLASHW_ALL | FLASHW_TIMERNOFG
  std::uint32_t count;    // uCount
  std::uint32_t timeout;  // dwTimeout: the default cursor blink rate
  bool operator==(const FlashRequest&) const = default;
};

inline constexpr std::uint32_t flash_all = 0x3;               // FLASHW_ALL
inline constexpr std::uint32_t flash_until_foreground = 0xC;  // FLASHW_TIMERNOFG

// Flash caption and taskbar button until the window comes to the foreground.
constexpr FlashRequest critical_flash(std::uintptr_t window) {
  return {32, window, flash_all | flash_until_foreground, 0xFFFFFFFFu, 0};
}

}  // namespace tessmaren::shell::win32
