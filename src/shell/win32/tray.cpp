#include "shell/win32/tray.h"

#include <windowsx.h>

#include "shell/win32/icon.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr const wchar_t* owner_class_name = L"TessmarenTrayOwner";

bool register_owner_class(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = owner_class_name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

NOTIFYICONDATAW notify_icon_data(HWND owner, UINT id, UINT callback_message, HICON icon,
                                 const std::optional<std::string>& tooltip) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_ICON;
  data.uCallbackMessage = callback_message;
  data.hIcon = icon;
  data.uVersion = NOTIFYICON_VERSION_4;
  if (tooltip) {
    // Version 4 shows the standard tooltip only with NIF_SHOWTIP.
    data.uFlags |= NIF_TIP | NIF_SHOWTIP;
    std::wstring tip = to_wide(*tooltip);
    std::size_t room = std::size(data.szTip) - 1;
    if (tip.size() > room) {
      tip.resize(room);
      if (IS_HIGH_SURROGATE(tip.back())) tip.pop_back();  // half a character
    }
    tip.copy(data.szTip, tip.size());
  }
  return data;
}

bool TrayMenuTrigger::opens(UINT event) {
  switch (event) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      click_end_ = version_4_ ? WM_CONTEXTMENU : 0;
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      click_end_ = 0;
      if (!left_) return false;
      click_end_ = version_4_ ? NIN_SELECT : 0;
      return true;
    case WM_CONTEXTMENU:
    case NIN_SELECT:
      if (!version_4_) return false;
      if (click_end_ == event) {
        click_end_ = 0;
        return false;
      }
      return event == WM_CONTEXTMENU || left_;
    case NIN_KEYSELECT:
      return version_4_ && left_;
    default:
      return false;
  }
}

Result<std::unique_ptr<Win32Tray>> Win32Tray::create(NativeTrayOptions options) {
  std::unique_ptr<Win32Tray> tray(new Win32Tray(std::move(options)));
  tray->icon_ = icon_from_rgba(tray->options_.icon);
  if (tray->icon_ == nullptr) return Error{"the tray icon image cannot be made into an icon"};
  tray->attention_icon_ =
      tray->options_.attention_icon ? icon_from_rgba(*tray->options_.attention_icon) : tray->icon_;
  if (tray->attention_icon_ == nullptr)
    return Error{"the tray attention image cannot be made into an icon"};
  if (!register_owner_class(window_proc))
    return Error{"cannot register the tray window class: " + system_error_text(GetLastError())};
  // A top-level window that is never shown: the popup menu needs an owner
  // that can be brought to the foreground, which a message-only window cannot.
  tray->owner_ = CreateWindowExW(0, owner_class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), tray.get());
  if (tray->owner_ == nullptr)
    return Error{"cannot create the tray window: " + system_error_text(GetLastError())};

  tray->menu_ = CreatePopupMenu();
  for (std::size_t i = 0; i < tray->options_.menu.size(); ++i) {
    const NativeMenuItem& item = tray->options_.menu[i];
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(tray->menu_, flags, command_of(i), to_wide(item.text).c_str());
  }
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (!tray->add_icon()) return Error{"the notification area refused the tray icon"};
  return tray;
}

Win32Tray::~Win32Tray() {
  if (owner_ != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = icon_id;
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(owner_);
  }
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (attention_icon_ != nullptr && attention_icon_ != icon_) DestroyIcon(attention_icon_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data = notify_icon_data(
      owner_, icon_id, callback_message, shown_icon(),
      status_text_.empty() ? options_.tooltip : std::optional<std::string>(status_text_));
  if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) return false;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  trigger_ = TrayMenuTrigger(options_.menu_on_left_click, version_4_);
  return true;
}

void Win32Tray::set_attention(bool on) {
  if (on == attention_) return;
  attention_ = on;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = icon_id;
  data.uFlags = NIF_ICON;
  data.hIcon = shown_icon();
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32Tray::set_status_text(const std::string& text) {
  if (text == status_text_) return;
  status_text_ = text;
  NOTIFYICONDATAW data = notify_icon_data(
      owner_, icon_id, callback_message, shown_icon(),
      status_text_.empty() ? std::optional<std::string>(options_.tooltip.value_or(""))
                           : std::optional<std::string>(status_text_));
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32Tray::show_menu(POINT at) {
  if (menu_open_) return;
  menu_open_ = true;
  // The menu closes when the user clicks elsewhere only if its owner is the
  // foreground window; the null message afterwards lets a second click work.
  SetForegroundWindow(owner_);
  TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
  PostMessageW(owner_, click_over_message, 0, 0);
  menu_open_ = false;
}

void Win32Tray::on_command(UINT command) {
  if (command < 1 || command > options_.menu.size()) return;
  if (options_.on_menu_item) options_.on_menu_item(options_.menu[command - 1].id);
}

LRESULT CALLBACK Win32Tray::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tray != nullptr) {
    if (msg == callback_message) {
      // The event is the low word in either version; version 4 gives the
      // icon's anchor (the pointer, or the icon for the keyboard) in wparam.
      if (tray->trigger_.opens(LOWORD(lparam))) {
        POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        if (!tray->version_4_) GetCursorPos(&at);
        tray->show_menu(at);
      }
      return 0;
    }
    if (msg == click_over_message) {
      tray->trigger_.click_over();
      return 0;
    }
    if (msg == WM_COMMAND && HIWORD(wparam) == 0) {
      tray->on_command(LOWORD(wparam));
      return 0;
    }
    // Explorer started again: the icon has to be added anew.
    if (msg == tray->taskbar_created_ && tray->taskbar_created_ != 0) {
      tray->add_icon();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace tessmaren::shell::win32
