// The tray images as a StatusNotifierItem carries them.
#include <gtest/gtest.h>

#include "shell/gtk/status_notifier_pixmap.h"

#include <cstdint>
#include <vector>

namespace tessmaren::shell::gtk {
namespace {

// Feeds small RGBA buffers with a stated width and height to argb32_network_order and compares
// bytes: alpha moves from last to first within each pixel, so 11 22 33 44 becomes 44 11 22 33,
// while a buffer whose length is not width x height x 4 gives an empty result.
TEST(StatusNotifierPixmap, RgbaBecomesArgbInNetworkOrderOrNothingWhenTheSizeIsWrong) {
  struct Case {
    const char* name;
    RgbaIcon icon;
    std::vector<std::uint8_t> argb;
  } cases[] = {
      {"two pixels, alpha first",
       {{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x00, 0x80}, 2, 1},
       {0x44, 0x11, 0x22, 0x33, 0x80, 0xff, 0x00, 0x00}},
      {"a 1x2 image keeps its pixel order",
       {{1, 2, 3, 4, 5, 6, 7, 8}, 1, 2},
       {4, 1, 2, 3, 8, 5, 6, 7}},
      {"buffer shorter than the size", {{1, 2, 3, 4}, 2, 1}, {}},
      {"buffer longer than the size", {{1, 2, 3, 4, 5, 6, 7, 8}, 1, 1}, {}},
      {"no pixels", {{}, 0, 0}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(argb32_network_order(c.icon), c.argb) << c.name;
}

}  // namespace
}  // namespace tessmaren::shell::gtk
