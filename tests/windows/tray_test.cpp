// The notification-area icon: added to and removed from the shell, its popup
// menu, and what a menu selection reaches.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/text.h"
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

// What Shell_NotifyIconW is given: the tooltip only when there is one, with
// NIF_SHOWTIP (version 4 shows none without it), cut to szTip's room.
TEST(Win32Tray, IconDataCarriesTheTooltipForVersion4) {
  HWND owner = reinterpret_cast<HWND>(0x1234);
  HICON icon = reinterpret_cast<HICON>(0x5678);
  const std::wstring long_ascii(200, L'a');
  const std::wstring fits(127, L'b');
  // 126 units and then a character of two: the cut falls inside it.
  const std::wstring surrogate_at_cut = std::wstring(126, L'c') + L"\U0001F6A8";
  struct Case {
    const char* what;
    std::optional<std::string> tooltip;
    std::wstring shown;
  } cases[] = {
      {"none", std::nullopt, L""},
      {"plain", "Tessmaren", L"Tessmaren"},
      {"non-ASCII", "Leitstand \xC3\xBC", L"Leitstand \u00FC"},
      {"too long", to_utf8(long_ascii), long_ascii.substr(0, 127)},
      {"exactly full", to_utf8(fits), fits},
      {"cut inside a character", to_utf8(surrogate_at_cut), std::wstring(126, L'c')},
  };
  for (const auto& c : cases) {
    NOTIFYICONDATAW data = notify_icon_data(owner, 7, WM_APP + 3, icon, c.tooltip);
    EXPECT_EQ(data.cbSize, sizeof data) << c.what;
    EXPECT_EQ(data.hWnd, owner) << c.what;
    EXPECT_EQ(data.uID, 7u) << c.what;
    EXPECT_EQ(data.uCallbackMessage, UINT{WM_APP + 3}) << c.what;
    EXPECT_EQ(data.hIcon, icon) << c.what;
    EXPECT_EQ(data.uVersion, UINT{NOTIFYICON_VERSION_4}) << c.what;
    UINT tip_flags = c.tooltip ? NIF_TIP | NIF_SHOWTIP : 0;
    EXPECT_EQ(data.uFlags, NIF_MESSAGE | NIF_ICON | tip_flags) << c.what;
    EXPECT_EQ(std::wstring(data.szTip), c.shown) << c.what;
  }
}

TEST(Win32Tray, IconWithATooltipIsAdded) {
  std::vector<std::string> selections;
  NativeTrayOptions options = tray_options(&selections);
  options.tooltip = "Tessmaren";
  auto tray = Win32Tray::create(std::move(options));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  EXPECT_TRUE(icon_present(tray.value()->owner_window()));
}

// Events in the order the shell sends them for what the operator does, and
// which of them open the menu. "over" stands for the menu closing (the tray's
// click_over once the messages sent meanwhile are handled).
TEST(Win32Tray, PressingAButtonOpensTheMenuAndItsReleaseDoesNotAgain) {
  constexpr UINT over = 0;
  struct Case {
    const char* what;
    bool left_click_opens, version_4;
    std::vector<UINT> events;
    std::vector<bool> opens;  // one for each event but "over"
  } cases[] = {
      {"version 4: a right click opens on the press; its WM_CONTEXTMENU does not",
       false,
       true,
       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU, over},
       {true, false, false}},
      {"the release while the menu had the pointer: no WM_CONTEXTMENU comes; then the menu key",
       false,
       true,
       {WM_RBUTTONDOWN, over, WM_CONTEXTMENU},
       {true, true}},
      {"a left click opens on the press; its NIN_SELECT does not",
       true,
       true,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, over},
       {true, false, false}},
      {"a left click when only the right opens",
       false,
       true,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, over},
       {false, false, false}},
      {"a double click: each press",
       true,
       true,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, over, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT,
        over},
       {true, false, false, true, false, false}},
      {"the keyboard: the menu key and Enter",
       true,
       true,
       {WM_CONTEXTMENU, NIN_KEYSELECT},
       {true, true}},
      {"Enter when only the right opens", false, true, {NIN_KEYSELECT}, {false}},
      {"the pointer passing over", true, true, {WM_MOUSEMOVE}, {false}},
      {"older shells: the presses, never the releases",
       true,
       false,
       {WM_RBUTTONDOWN, WM_RBUTTONUP, over, WM_LBUTTONDOWN, WM_LBUTTONUP, over, WM_CONTEXTMENU,
        NIN_SELECT},
       {true, false, true, false, false, false}},
      {"older shells, only the right",
       false,
       false,
       {WM_LBUTTONDOWN, WM_LBUTTONUP},
       {false, false}},
  };
  for (const auto& c : cases) {
    TrayMenuTrigger trigger(c.left_click_opens, c.version_4);
    std::vector<bool> opened;
    for (UINT event : c.events) {
      if (event == over)
        trigger.click_over();
      else
        opened.push_back(trigger.opens(event));
    }
    EXPECT_EQ(opened, c.opens) << c.what;
  }
}

// The icon's messages as the shell sends them to the owner window: a menu is
// open (its own loop runs) exactly for the events that open one, and the
// release's message, posted while the menu is open, opens no second one.
TEST(Win32Tray, TheOwnerWindowOpensTheMenuOnThePress) {
  std::vector<std::string> selections;
  auto options = tray_options(&selections);
  options.menu_on_left_click = true;
  auto tray = Win32Tray::create(std::move(options));
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  static HWND owner;
  static int menus;
  static UINT release;
  owner = tray.value()->owner_window();
  struct Step {
    UINT event;
    UINT release;  // posted from inside the menu's loop, 0 for none
    int menus;
  } steps[] = {
      {WM_RBUTTONDOWN, WM_CONTEXTMENU, 1}, {WM_CONTEXTMENU, 0, 1},  // the menu key
      {WM_LBUTTONDOWN, NIN_SELECT, 1},     {WM_RBUTTONUP, 0, 0},   {WM_MOUSEMOVE, 0, 0},
  };
  for (const auto& step : steps) {
    menus = 0;
    release = step.release;
    // A thread timer runs only inside a loop that takes messages: during the
    // call below, only the menu's.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
      if (menus++ == 0 && release != 0)
        PostMessageW(owner, Win32Tray::callback_message, MAKEWPARAM(5, 5),
                     MAKELPARAM(release, Win32Tray::icon_id));
      EndMenu();
    });
    ASSERT_NE(timer, 0u);
    SendMessageW(owner, Win32Tray::callback_message, MAKEWPARAM(5, 5),
                 MAKELPARAM(step.event, Win32Tray::icon_id));
    int during_step = menus;
    // What the menu left in the queue: the release's message, if the menu's
    // loop did not take it, then the tray's own.
    UINT_PTR later = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
      ++menus;
      EndMenu();
    });
    KillTimer(nullptr, timer);
    menus = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message != WM_TIMER) DispatchMessageW(&msg);
    KillTimer(nullptr, later);
    EXPECT_EQ(during_step > 0 ? 1 : 0, step.menus) << "event 0x" << std::hex << step.event;
    EXPECT_EQ(menus, 0) << "a second menu after event 0x" << std::hex << step.event;
  }
  EXPECT_TRUE(selections.empty());
}

// The first pixel of an icon's colour bitmap, BGRA.
std::vector<std::uint8_t> first_pixel(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = 32;
  header.bmiHeader.biHeight = -32;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(32 * 32 * 4);
  HDC dc = GetDC(nullptr);
  int rows = GetDIBits(dc, info.hbmColor, 0, 32, pixels.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (rows != 32) return {};
  return {pixels.begin(), pixels.begin() + 4};
}

// Asking for attention puts the attention image in the notification area
// (NIM_MODIFY), and stopping puts the normal one back; each only once.
TEST(Win32Tray, AttentionSwitchesTheIconAndBack) {
  std::vector<std::string> selections;
  NativeTrayOptions options = tray_options(&selections);
  RgbaIcon red = square_icon(32);
  for (std::size_t i = 0; i < red.rgba.size(); i += 4)
    red.rgba[i] = 0xFF, red.rgba[i + 1] = 0, red.rgba[i + 2] = 0, red.rgba[i + 3] = 0xFF;
  options.attention_icon = red;
  auto made = Win32Tray::create(std::move(options));
  ASSERT_TRUE(made.ok()) << made.error().message;
  Win32Tray& tray = *made.value();
  const std::vector<std::uint8_t> gray{0xC0, 0xC0, 0xC0, 0xC0}, red_bgra{0, 0, 0xFF, 0xFF};
  EXPECT_EQ(first_pixel(tray.shown_icon()), gray);
  struct Step {
    bool attention;
    std::vector<std::uint8_t> shown;
  } steps[] = {{true, red_bgra}, {true, red_bgra}, {false, gray}, {false, gray}, {true, red_bgra}};
  for (const auto& step : steps) {
    tray.set_attention(step.attention);
    EXPECT_EQ(first_pixel(tray.shown_icon()), step.shown) << step.attention;
    EXPECT_TRUE(icon_present(tray.owner_window()));
  }
  EXPECT_NE(tray.attention_icon(), tray.normal_icon());
}

TEST(Win32Tray, WithoutAnAttentionImageTheNormalIconStays) {
  std::vector<std::string> selections;
  auto made = Win32Tray::create(tray_options(&selections));
  ASSERT_TRUE(made.ok()) << made.error().message;
  made.value()->set_attention(true);
  EXPECT_EQ(made.value()->shown_icon(), made.value()->normal_icon());
  EXPECT_TRUE(icon_present(made.value()->owner_window()));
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
