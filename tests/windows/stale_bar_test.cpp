// The window's bar for values that stop coming: a child window across the
// top of its parent, up with its words and down again, its button the
// reload key's.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "shell/win32/dpi.h"
#include "shell/win32/stale_bar.h"
#include "shell/win32/text.h"
#include "test_window.h"

namespace tessmaren::shell::win32 {
namespace {

HWND child_of_class(HWND parent, const wchar_t* cls) {
  return FindWindowExW(parent, nullptr, cls, nullptr);
}

std::wstring text_of(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

TEST(StaleBar, UpAcrossTheTopWithItsWordsAndDownAgain) {
  testing::PlainWindow parent(L"Bar parent");
  ShowWindow(parent.get(), SW_SHOWNA);
  int reloads = 0;
  StaleBar bar(parent.get(), [&] { ++reloads; });
  HWND child = child_of_class(parent.get(), StaleBar::class_name);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(IsWindowVisible(child)) << "hidden until there is something to say";
  EXPECT_EQ(bar.height(), 0);

  const std::string words =
      "No answer from the SCADA server since 14:32:05 \u2014 the values "
      "shown may be out of date";
  UINT dpi = GetDpiForWindow(parent.get());
  int expected = to_physical(StaleBar::logical_height, dpi != 0 ? dpi : logical_dpi);
  EXPECT_EQ(bar.show(words, false), expected);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(text_of(child), to_wide(words));
  RECT client{}, shown{};
  GetClientRect(parent.get(), &client);
  GetWindowRect(child, &shown);
  MapWindowPoints(nullptr, parent.get(), reinterpret_cast<POINT*>(&shown), 2);
  EXPECT_EQ(shown.left, 0);
  EXPECT_EQ(shown.top, 0);
  EXPECT_EQ(shown.right, client.right);
  EXPECT_EQ(shown.bottom - shown.top, expected);
  HWND button = child_of_class(child, L"Button");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(IsWindowVisible(button)) << "no reload offered for a silent server";

  // The reload offered: the button is the reload key's.
  bar.show("The SCADA server answers again", true);
  EXPECT_TRUE(IsWindowVisible(button));
  EXPECT_EQ(text_of(button), L"Reload");
  SendMessageW(button, BM_CLICK, 0, 0);
  testing::pump_messages();
  EXPECT_EQ(reloads, 1);

  // The parent grows: the bar follows its width.
  SetWindowPos(parent.get(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  bar.fit();
  GetClientRect(parent.get(), &client);
  GetWindowRect(child, &shown);
  EXPECT_EQ(shown.right - shown.left, client.right);

  EXPECT_EQ(bar.show("", false), 0);
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_EQ(bar.height(), 0);
}

}  // namespace
}  // namespace tessmaren::shell::win32
