// The notification-area icon: Shell_NotifyIconW with a hidden owner window
// that receives the icon's mouse messages and the popup menu's commands.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/backend.h"

namespace tessmaren::shell::win32 {

// What the icon is added with: the owner and id, the callback message, the
// image, the tooltip when one is given (shown by the shell itself, cut to
// what szTip holds without splitting a character), and the version of the
// callback messages asked for (4: NIN_SELECT, WM_CONTEXTMENU, the icon's
// anchor point; the button messages come in both).
NOTIFYICONDATAW notify_icon_data(HWND owner, UINT id, UINT callback_message, HICON icon,
                                 const std::optional<std::string>& tooltip);

// Which icon events open the menu: pressing the right button, and, when
// asked, the left one, as the press comes; the menu key, and, when asked,
// Enter on the icon. The shell sends the same click again once the button is
// released (WM_CONTEXTMENU for the right, NIN_SELECT for the left, with
// NOTIFYICON_VERSION_4), which opens nothing more; a WM_CONTEXTMENU with no
// press before it is the menu key's. `version_4` says the shell took that
// version; an older one sends only mouse messages.
class TrayMenuTrigger {
 public:
  TrayMenuTrigger(bool menu_on_left_click, bool version_4)
      : left_(menu_on_left_click), version_4_(version_4) {}
  bool opens(UINT event);
  // The menu a press opened has closed and the messages sent meanwhile are
  // handled: a click's end that has not come will not (the button went up
  // over the menu, which had the pointer).
  void click_over() { click_end_ = 0; }

 private:
  bool left_;
  bool version_4_;
  // The event that ends a click whose press opened the menu, until it comes
  // (0: none).
  UINT click_end_ = 0;
};

class Win32Tray final : public NativeTray {
 public:
  // Adds the icon; fails when the image or the shell refuses.
  static Result<std::unique_ptr<Win32Tray>> create(NativeTrayOptions options);
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  // Shell_NotifyIconW(NIM_MODIFY) with the attention icon, or the normal one.
  void set_attention(bool on) override;
  // Shell_NotifyIconW(NIM_MODIFY) with the tip: the text, or the usual one.
  void set_status_text(const std::string& text) override;
  HICON shown_icon() const { return attention_ ? attention_icon_ : icon_; }
  HICON attention_icon() const { return attention_icon_; }
  HICON normal_icon() const { return icon_; }

  // The owner window: the icon's callback messages and WM_COMMAND go here.
  HWND owner_window() const { return owner_; }
  HMENU menu() const { return menu_; }
  // The menu command of the item at that position (0-based).
  static UINT command_of(std::size_t index) { return static_cast<UINT>(index + 1); }
  // The message the icon sends its owner for mouse events.
  static constexpr UINT callback_message = WM_APP + 1;
  // Posted once the menu has closed, behind what the shell sent meanwhile.
  static constexpr UINT click_over_message = WM_APP + 2;
  static constexpr UINT icon_id = 1;

 private:
  explicit Win32Tray(NativeTrayOptions options) : options_(std::move(options)) {}
  bool add_icon();
  void show_menu(POINT at);
  void on_command(UINT command);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  NativeTrayOptions options_;
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  HICON attention_icon_ = nullptr;  // icon_ when there is no image of its own
  bool attention_ = false;
  std::string status_text_;  // in place of the usual tooltip while not ""
  UINT taskbar_created_ = 0;
  bool version_4_ = false;  // the shell took NOTIFYICON_VERSION_4
  TrayMenuTrigger trigger_{false, false};
  bool menu_open_ = false;  // the menu's own loop runs the icon's messages too
};

}  // namespace tessmaren::shell::win32
