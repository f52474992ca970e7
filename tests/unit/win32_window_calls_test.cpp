// How the Windows backend puts its user32 calls together. The values it uses
// are checked against the Windows headers when the Windows program is built
// (src/shell/win32/window_calls_check.cpp).
#include <gtest/gtest.h>

#include "shell/win32/window_calls.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(Win32WindowCalls, AltTapIsLeftAltPressThenReleaseWithTheMappedScanCode) {
  auto inputs = alt_tap_inputs(0x38);
  EXPECT_EQ(inputs[0], (KeyboardInput{virtual_key_left_menu, 0x38, key_extended}));
  EXPECT_EQ(inputs[1], (KeyboardInput{virtual_key_left_menu, 0x38, key_extended | key_up}));
}

TEST(Win32WindowCalls, CriticalFlashOfTheGivenWindowUntilForeground) {
  auto request = critical_flash(0x1234);
  EXPECT_EQ(request.window, 0x1234u);
  EXPECT_EQ(request.flags, flash_all | flash_until_foreground);
  EXPECT_EQ(request.count, 0xFFFFFFFFu);
  EXPECT_EQ(request.timeout, 0u);
}

}  // namespace
}  // namespace tessmaren::shell::win32
