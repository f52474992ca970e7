#include "shell/win32/fullscreen_notice.h"

#include <string>

#include "shell/core/trust.h"
#include "shell/win32/dpi.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {

namespace {

constexpr wchar_t notice_class[] = L"TessmarenFullscreenNotice";
// The parent's property that holds its notice, once made.
constexpr wchar_t notice_property[] = L"TessmarenFullscreenNotice";
constexpr UINT_PTR hide_timer = 1;
constexpr double logical_width = 360, logical_height = 40, logical_top = 16;

const std::wstring& notice_text() {
  static const std::wstring text = to_wide(fullscreen_notice);
  return text;
}

LRESULT CALLBACK notice_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == hide_timer) hide_fullscreen_notice(GetWindow(hwnd, GW_OWNER));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT area;
      GetClientRect(hwnd, &area);
      HBRUSH back = CreateSolidBrush(RGB(0x20, 0x20, 0x20));
      FillRect(dc, &area, back);
      DeleteObject(back);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0xff, 0xff, 0xff));
      HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      DrawTextW(dc, notice_text().c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, font);
      EndPaint(hwnd, &paint);
      return 0;
    }
    // The notice takes neither the focus nor the operator's clicks.
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_DESTROY:
      RemovePropW(GetWindow(hwnd, GW_OWNER), notice_property);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

HWND notice_of(HWND parent, bool make) {
  auto* notice = static_cast<HWND>(GetPropW(parent, notice_property));
  if (notice != nullptr || !make) return notice;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = notice_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = notice_class;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  // Owned by the window: above it, gone with it, never in the taskbar.
  notice = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST, notice_class,
                           notice_text().c_str(), WS_POPUP | WS_BORDER, 0, 0, 0, 0, parent, nullptr,
                           instance, nullptr);
  if (notice != nullptr) SetPropW(parent, notice_property, notice);
  return notice;
}

}  // namespace

void show_fullscreen_notice(HWND parent) {
  HWND notice = parent != nullptr ? notice_of(parent, true) : nullptr;
  if (notice == nullptr) return;
  UINT dpi = GetDpiForWindow(parent);
  RECT client{};
  GetClientRect(parent, &client);
  POINT origin{client.left, client.top};
  ClientToScreen(parent, &origin);
  int width = to_physical(logical_width, dpi), height = to_physical(logical_height, dpi);
  int x = origin.x + (client.right - client.left - width) / 2;
  int y = origin.y + to_physical(logical_top, dpi);
  SetWindowPos(notice, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(notice, nullptr, TRUE);
  SetTimer(notice, hide_timer, static_cast<UINT>(fullscreen_notice_shown.count()), nullptr);
}

void hide_fullscreen_notice(HWND parent) {
  HWND notice = parent != nullptr ? notice_of(parent, false) : nullptr;
  if (notice == nullptr) return;
  KillTimer(notice, hide_timer);
  ShowWindow(notice, SW_HIDE);
}

}  // namespace tessmaren::shell::win32
