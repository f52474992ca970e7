// The notification-area icon: added to and removed from the shell, its popup
// menu, and what a menu selection reaches.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/win32/tray.h"

namespace tessmaren::shell::win32 {
namespace {

RgbaIcon square_icon(std::uint32_t size) {
  RgbaIcon icon;
  icon.width = icon.height = size;
  icon.rgba.assign(std::size_t{size} * size * 4, 0xC0);
  return icon;
}

NativeTrayOptions tray_options(std::vector<std::string>* selections) {
  NativeTrayOptions options;
  options.id = "test-1";
  options.icon = square_icon(32);
  options.menu = {{"open", "Open SCADA", true}, {"quit", "Quit", true}, {"later", "Later", false}};
  options.on_menu_item = [selections](std::string id) { selections->push_back(std::move(id)); };
  return options;
}

// True while the shell has an icon for that owner and id.
bool icon_present(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = Win32Tray::icon_id;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

std::wstring menu_text(HMENU menu, UINT position) {
  wchar_t buffer[128] = {};
  GetMenuStringW(menu, position, buffer, 128, MF_BYPOSITION);
  return buffer;
}

TEST(Win32Tray, IconIsAddedAndRemovedWithTheTray) {
  std::vector<std::string> selections;
  auto tray = Win32Tray::create(tray_options(&selections));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  HWND owner = tray.value()->owner_window();
  EXPECT_TRUE(icon_present(owner));
  tray.value().reset();
  EXPECT_FALSE(icon_present(owner));
}

TEST(Win32Tray, MenuHoldsTheItemsInOrder) {
  std::vector<std::string> selections;
  auto tray = Win32Tray::create(tray_options(&selections));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  HMENU menu = tray.value()->menu();
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  struct Expected {
    const wchar_t* text;
    bool enabled;
  } expected[] = {{L"Open SCADA", true}, {L"Quit", true}, {L"Later", false}};
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(menu_text(menu, i), expected[i].text) << i;
    EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(i)), Win32Tray::command_of(i)) << i;
    UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    EXPECT_EQ((state & MF_GRAYED) == 0, expected[i].enabled) << i;
    EXPECT_EQ(state & (MF_SEPARATOR | MF_POPUP | MF_CHECKED), 0u) << i;
  }
}

TEST(Win32Tray, SelectionReachesTheHandlerWithTheItemsIdentifier) {
  std::vector<std::string> selections;
  auto tray = Win32Tray::create(tray_options(&selections));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  HWND owner = tray.value()->owner_window();
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(Win32Tray::command_of(1), 0), 0);
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(Win32Tray::command_of(0), 0), 0);
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(Win32Tray::command_of(7), 0), 0);  // no such item
  SendMessageW(owner, WM_COMMAND, MAKEWPARAM(0, 0), 0);
  EXPECT_EQ(selections, (std::vector<std::string>{"quit", "open"}));
}

TEST(Win32Tray, MalformedImageIsAnError) {
  std::vector<std::string> selections;
  NativeTrayOptions options = tray_options(&selections);
  options.icon.rgba.resize(10);
  auto tray = Win32Tray::create(std::move(options));
  EXPECT_FALSE(tray.ok());
}

}  // namespace
}  // namespace tessmaren::shell::win32
