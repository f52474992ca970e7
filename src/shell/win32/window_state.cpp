#include "shell/win32/window_state.h"

namespace tessmaren::shell::win32 {

DWORD fullscreen_style(DWORD windowed_style) {
  return (windowed_style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP;
}

bool covers_monitor(DWORD style, bool maximized, bool minimized, const RECT& window,
                    const RECT& monitor) {
  if ((style & (WS_CAPTION | WS_THICKFRAME)) != 0 || maximized || minimized) return false;
  return window.left <= monitor.left && window.top <= monitor.top &&
         window.right >= monitor.right && window.bottom >= monitor.bottom;
}

bool dark_from_apps_use_light_theme(std::optional<DWORD> value) {
  return value && *value == 0;
}

std::optional<DWORD> read_apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace tessmaren::shell::win32
