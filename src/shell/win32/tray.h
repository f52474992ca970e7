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
// anchor point).
NOTIFYICONDATAW notify_icon_data(HWND owner, UINT id, UINT callback_message, HICON icon,
                                 const std::optional<std::string>& tooltip);

// Whether an icon event opens the menu: a right click (or the menu key),
// and, when asked, a left click (or Enter on the icon). `version_4` says the
// shell took NOTIFYICON_VERSION_4; an older one sends only mouse messages.
bool opens_menu(UINT event, bool menu_on_left_click, bool version_4);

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
};

}  // namespace tessmaren::shell::win32
