// The plain values of window_calls.h against the Windows headers of the tool
// chain that builds the program: a wrong constant fails the Windows build.
#include <windows.h>

#include <cstddef>
#include <type_traits>

#include "shell/win32/window_calls.h"

namespace tessmaren::shell::win32 {

static_assert(show_command_show == SW_SHOW);
static_assert(show_command_hide == SW_HIDE);

static_assert(virtual_key_menu == VK_MENU);
static_assert(virtual_key_left_menu == VK_LMENU);
static_assert(key_extended == KEYEVENTF_EXTENDEDKEY);
static_assert(key_up == KEYEVENTF_KEYUP);
// Copied field by field into KEYBDINPUT: nothing may be cut off.
static_assert(sizeof(KeyboardInput::virtual_key) == sizeof(KEYBDINPUT::wVk));
static_assert(sizeof(KeyboardInput::scan_code) == sizeof(KEYBDINPUT::wScan));
static_assert(sizeof(KeyboardInput::flags) == sizeof(KEYBDINPUT::dwFlags));

static_assert(flash_all == FLASHW_ALL);
static_assert(flash_until_foreground == FLASHW_TIMERNOFG);
static_assert(critical_flash(0).size == sizeof(FLASHWINFO));
static_assert(critical_flash(0).flags == (FLASHW_ALL | FLASHW_TIMERNOFG));
// Copied field by field into FLASHWINFO.
static_assert(sizeof(FlashRequest::size) == sizeof(FLASHWINFO::cbSize));
static_assert(sizeof(FlashRequest::window) == sizeof(FLASHWINFO::hwnd));
static_assert(sizeof(FlashRequest::flags) == sizeof(FLASHWINFO::dwFlags));
static_assert(sizeof(FlashRequest::count) == sizeof(FLASHWINFO::uCount));
static_assert(sizeof(FlashRequest::timeout) == sizeof(FLASHWINFO::dwTimeout));

}  // namespace tessmaren::shell::win32
