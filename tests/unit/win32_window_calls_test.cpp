// The exact values the Windows backend hands to user32.
#include <gtest/gtest.h>

#include "shell/win32/window_calls.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(Win32WindowCalls, ShowCommands) {
  EXPECT_EQ(show_command_show, 5);
  EXPECT_EQ(show_command_hide, 0);
}

TEST(Win32WindowCalls, AltTapIsLeftAltPressThenReleaseWithTheMappedScanCode) {
  EXPECT_EQ(virtual_key_menu, 0x12);
  auto inputs = alt_tap_inputs(0x38);
  EXPECT_EQ(inputs[0], (KeyboardInput{0xA4, 0x38, 1}));
  EXPECT_EQ(inputs[1], (KeyboardInput{0xA4, 0x38, 3}));
}

TEST(Win32WindowCalls, CriticalFlashUntilForeground) {
  EXPECT_EQ(critical_flash(0x1234), (FlashRequest{32, 0x1234, 0x0F, 0xFFFFFFFFu, 0}));
}

}  // namespace
}  // namespace tessmaren::shell::win32
