#include "shell/win32/stale_bar.h"

#include "shell/win32/dpi.h"
#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr int reload_command = 1;
// Dark text on amber: a warning whatever the desktop's colours.
constexpr COLORREF background = RGB(0xFF, 0xB3, 0x00);
constexpr COLORREF foreground = RGB(0x1A, 0x1A, 0x1A);

bool register_bar_class(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = StaleBar::class_name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

UINT dpi_of(HWND hwnd) {
  UINT dpi = GetDpiForWindow(hwnd);
  return dpi != 0 ? dpi : logical_dpi;
}

}  // namespace

StaleBar::StaleBar(HWND parent, std::function<void()> reload)
    : parent_(parent), reload_(std::move(reload)) {
  if (!register_bar_class(window_proc)) return;
  // Clipped out of its siblings' painting, and they out of its: the web
  // view's window never draws over it.
  bar_ = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                         nullptr, GetModuleHandleW(nullptr), this);
  if (bar_ == nullptr) return;
  button_ = CreateWindowExW(0, L"BUTTON", L"Reload", WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, bar_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(reload_command)),
                            GetModuleHandleW(nullptr), nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfWeight = FW_BOLD;
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (font_ != nullptr && button_ != nullptr)
    SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

StaleBar::~StaleBar() {
  if (bar_ != nullptr && IsWindow(bar_)) {
    SetWindowLongPtrW(bar_, GWLP_USERDATA, 0);
    DestroyWindow(bar_);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

int StaleBar::height() const {
  if (bar_ == nullptr || !IsWindowVisible(bar_)) return 0;
  return to_physical(logical_height, dpi_of(parent_));
}

int StaleBar::show(const std::string& text, bool reload_button) {
  if (bar_ == nullptr) return 0;
  if (text.empty()) {
    ShowWindow(bar_, SW_HIDE);
    return 0;
  }
  SetWindowTextW(bar_, to_wide(text).c_str());
  ShowWindow(button_, reload_button ? SW_SHOWNA : SW_HIDE);
  // Above the web view's window in the z-order, and shown without taking
  // the keyboard from the page.
  SetWindowPos(bar_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(bar_, SW_SHOWNA);
  fit();
  InvalidateRect(bar_, nullptr, TRUE);
  return height();
}

void StaleBar::fit() {
  if (bar_ == nullptr) return;
  RECT client{};
  GetClientRect(parent_, &client);
  UINT dpi = dpi_of(parent_);
  int bar_height = to_physical(logical_height, dpi);
  MoveWindow(bar_, 0, 0, client.right - client.left, bar_height, TRUE);
  int margin = to_physical(5, dpi), button_width = to_physical(90, dpi);
  MoveWindow(button_, client.right - client.left - button_width - margin, margin, button_width,
             bar_height - 2 * margin, TRUE);
}

void StaleBar::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar_, &ps);
  RECT area{};
  GetClientRect(bar_, &area);
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  int length = GetWindowTextLengthW(bar_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(bar_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  UINT dpi = dpi_of(parent_);
  area.left += to_physical(10, dpi);
  if (IsWindowVisible(button_)) {
    RECT button{};
    GetWindowRect(button_, &button);
    MapWindowPoints(nullptr, bar_, reinterpret_cast<POINT*>(&button), 2);
    area.right = button.left - to_physical(10, dpi);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, foreground);
  HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
  DrawTextW(dc, text.c_str(), length, &area,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (old != nullptr) SelectObject(dc, old);
  EndPaint(bar_, &ps);
}

LRESULT CALLBACK StaleBar::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* bar = reinterpret_cast<StaleBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (bar != nullptr) {
    switch (msg) {
      case WM_PAINT:
        bar->paint();
        return 0;
      case WM_ERASEBKGND:
        return 1;  // painted whole in WM_PAINT
      case WM_COMMAND:
        if (LOWORD(wparam) == reload_command && HIWORD(wparam) == BN_CLICKED && bar->reload_)
          bar->reload_();
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace tessmaren::shell::win32
