// The default window icon turned into a Windows icon: its pixels and alpha.
#include <gtest/gtest.h>

#include <vector>

#include "shell/win32/icon.h"

namespace tessmaren::shell::win32 {
namespace {

TEST(Win32Icon, RgbaBecomesBgra) {
  EXPECT_EQ(rgba_to_bgra({1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

// Reads the icon's colour bitmap back as rows top to bottom, BGRA.
std::vector<std::uint8_t> icon_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  HDC dc = GetDC(nullptr);
  int rows = GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(height), pixels.data(), &header,
                       DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != height) return {};
  return pixels;
}

TEST(Win32Icon, KeepsEveryPixelAndItsAlpha) {
  RgbaIcon image;
  image.width = 4;
  image.height = 2;
  for (std::uint8_t i = 0; i < 8; ++i) {
    std::uint8_t alpha = i == 0 ? 0 : static_cast<std::uint8_t>(255 - i);
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(10 * i), 20, 30, alpha});
  }
  HICON icon = icon_from_rgba(image);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon_pixels(icon, 4, 2), rgba_to_bgra(image.rgba));
  DestroyIcon(icon);
}

TEST(Win32Icon, MalformedImagesGiveNoIcon) {
  RgbaIcon empty;
  EXPECT_EQ(icon_from_rgba(empty), nullptr);
  RgbaIcon short_of_pixels{std::vector<std::uint8_t>(4 * 4 * 4 - 1), 4, 4};
  EXPECT_EQ(icon_from_rgba(short_of_pixels), nullptr);
}

}  // namespace
}  // namespace tessmaren::shell::win32
