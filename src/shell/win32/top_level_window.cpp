#include "shell/win32/top_level_window.h"

#include "shell/win32/dpi.h"
#include "shell/win32/icon.h"
#include "shell/win32/text.h"
#include "shell/win32/window_state.h"

namespace tessmaren::shell::win32 {
namespace {

// The icon group the program's resources carry.
constexpr WORD program_icon_id = 32512;

bool register_window_class(WNDPROC proc) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = TopLevelWindow::class_name;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(program_icon_id), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                           LR_DEFAULTCOLOR | LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(
      instance, MAKEINTRESOURCEW(program_icon_id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

DWORD style_for(const WindowSettings& ws) {
  if (!ws.decorations) return WS_POPUP | (ws.resizable ? WS_THICKFRAME : 0);
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!ws.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!ws.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!ws.minimizable) style &= ~WS_MINIMIZEBOX;
  return style;
}

DWORD ex_style_for(const WindowSettings& ws) {
  DWORD ex = 0;
  if (ws.always_on_top) ex |= WS_EX_TOPMOST;
  if (ws.skip_taskbar) ex |= WS_EX_TOOLWINDOW;
  return ex;
}

// The whole monitor, the taskbar's part included.
RECT monitor_rect(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return info.rcMonitor;
}

RECT monitor_rect(HWND hwnd) {
  return monitor_rect(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

void cover(HWND hwnd, const RECT& area) {
  SetWindowPos(hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

TopLevelWindow::TopLevelWindow(const WindowSettings& settings, Handlers handlers)
    : settings_(settings),
      handlers_(std::move(handlers)),
      style_(style_for(settings)),
      ex_style_(ex_style_for(settings)) {}

Result<std::unique_ptr<TopLevelWindow>> TopLevelWindow::create(const WindowSettings& settings,
                                                               const RgbaIcon* icon,
                                                               Handlers handlers) {
  if (!register_window_class(window_proc))
    return Error{"cannot register the window class: " + system_error_text(GetLastError())};
  std::unique_ptr<TopLevelWindow> window(new TopLevelWindow(settings, std::move(handlers)));
  UINT system_dpi = GetDpiForSystem();
  SIZE size = outer_size_for_client(to_physical(settings.width, system_dpi),
                                    to_physical(settings.height, system_dpi), window->style_,
                                    window->ex_style_, system_dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (settings.x && settings.y) {
    x = to_physical(*settings.x, system_dpi);
    y = to_physical(*settings.y, system_dpi);
  }
  HWND hwnd = CreateWindowExW(window->ex_style_, class_name, to_wide(settings.title).c_str(),
                              window->style_, x, y, size.cx, size.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), window.get());
  if (hwnd == nullptr)
    return Error{"cannot create the window: " + system_error_text(GetLastError())};
  // The system placed it: now size it for the monitor it landed on.
  window->apply_size_for_dpi(GetDpiForWindow(hwnd));
  if (settings.fullscreen) window->enter_fullscreen();

  if (!settings.closable)
    EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (GetClassLongPtrW(hwnd, GCLP_HICON) == 0 && icon != nullptr) {
    window->own_icon_ = icon_from_rgba(*icon);
    if (window->own_icon_ != nullptr) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->own_icon_));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->own_icon_));
    }
  }
  return window;
}

TopLevelWindow::~TopLevelWindow() {
  handlers_ = {};
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (own_icon_ != nullptr) DestroyIcon(own_icon_);
}

UINT TopLevelWindow::dpi() const {
  return GetDpiForWindow(hwnd_);
}

void TopLevelWindow::apply_size_for_dpi(UINT dpi) {
  SIZE size = outer_size_for_client(to_physical(settings_.width, dpi),
                                    to_physical(settings_.height, dpi), style_, ex_style_, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  if (settings_.center) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    x = work.left + (work.right - work.left - size.cx) / 2;
    y = work.top + (work.bottom - work.top - size.cy) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, flags);
}

void TopLevelWindow::enter_fullscreen() {
  auto live = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(fullscreen_style(live)));
  fullscreen_ = true;
  cover(hwnd_, monitor_rect(hwnd_));
}

void TopLevelWindow::show_as_created() {
  if (!settings_.visible) return;
  // Maximised would give a fullscreen window back its work-area size.
  int command = settings_.maximized && !settings_.fullscreen ? SW_SHOWMAXIMIZED
                : settings_.focus                            ? SW_SHOWNORMAL
                                                             : SW_SHOWNOACTIVATE;
  ShowWindow(hwnd_, command);
  if (settings_.focus) SetForegroundWindow(hwnd_);
  UpdateWindow(hwnd_);
}

NativeWindowState TopLevelWindow::state() const {
  NativeWindowState st;
  int length = GetWindowTextLengthW(hwnd_);
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd_, title.data(), length + 1);
  title.resize(static_cast<std::size_t>(length));
  st.title = to_utf8(title);
  RECT client{}, outer{};
  GetClientRect(hwnd_, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  GetWindowRect(hwnd_, &outer);
  st.inner_x = origin.x;
  st.inner_y = origin.y;
  st.inner_width = client.right - client.left;
  st.inner_height = client.bottom - client.top;
  st.outer_x = outer.left;
  st.outer_y = outer.top;
  st.outer_width = outer.right - outer.left;
  st.outer_height = outer.bottom - outer.top;
  st.scale_factor = static_cast<double>(dpi()) / logical_dpi;
  auto live_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  st.maximized = IsZoomed(hwnd_) != FALSE;
  st.fullscreen = covers_monitor(live_style, st.maximized, IsIconic(hwnd_) != FALSE, outer,
                                 monitor_rect(hwnd_));
  // Fullscreen takes caption and frame away for a while, as on Linux the
  // window keeps its decorations and sizing while it is fullscreen.
  DWORD style = st.fullscreen ? style_ : live_style;
  st.focused = GetForegroundWindow() == hwnd_;
  st.decorated = (style & WS_CAPTION) == WS_CAPTION;
  st.resizable = (style & WS_THICKFRAME) != 0;
  st.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  st.minimizable = (style & WS_MINIMIZEBOX) != 0;
  st.closable =
      (GetMenuState(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
  st.enabled = IsWindowEnabled(hwnd_) != FALSE;
  st.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  st.dark_theme = dark_from_apps_use_light_theme(read_apps_use_light_theme());
  return st;
}

void TopLevelWindow::toggle_maximize() {
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

void TopLevelWindow::minimize() {
  ShowWindow(hwnd_, SW_MINIMIZE);
}

// The minimum and maximum of the settings, in the window's DPI, as outer sizes.
void TopLevelWindow::limit_track_size(MINMAXINFO* info) {
  UINT dpi = GetDpiForWindow(hwnd_);
  if (settings_.min_width || settings_.min_height) {
    SIZE min = outer_size_for_client(to_physical(settings_.min_width.value_or(0), dpi),
                                     to_physical(settings_.min_height.value_or(0), dpi), style_,
                                     ex_style_, dpi);
    info->ptMinTrackSize = POINT{min.cx, min.cy};
  }
  if (settings_.max_width || settings_.max_height) {
    SIZE max = outer_size_for_client(settings_.max_width ? to_physical(*settings_.max_width, dpi)
                                                         : GetSystemMetrics(SM_CXMAXTRACK),
                                     settings_.max_height ? to_physical(*settings_.max_height, dpi)
                                                          : GetSystemMetrics(SM_CYMAXTRACK),
                                     style_, ex_style_, dpi);
    info->ptMaxTrackSize = POINT{max.cx, max.cy};
  }
}

// The suggested size is the windowed one: fullscreen covers the monitor the
// window is going to instead.
void TopLevelWindow::follow_dpi_change(const RECT* suggested) {
  if (fullscreen_) {
    cover(hwnd_, monitor_rect(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)));
    return;
  }
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TopLevelWindow::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETMINMAXINFO:
      limit_track_size(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_DPICHANGED:
      follow_dpi_change(reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      if (handlers_.close_requested && handlers_.close_requested()) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_SIZE:
      if (handlers_.client_area_changed) handlers_.client_area_changed();
      if (handlers_.other_event) handlers_.other_event(WindowEventKind::resized);
      // A child window hears nothing of its top-level window's minimising:
      // this is the only place that learns of it.
      if (handlers_.sight_changed &&
          (wparam == SIZE_MINIMIZED || wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED))
        handlers_.sight_changed(WindowSight{.minimized = wparam == SIZE_MINIMIZED});
      break;
    case WM_MOVE:
      if (handlers_.moved) handlers_.moved();
      if (handlers_.other_event) handlers_.other_event(WindowEventKind::moved);
      break;
    case WM_ACTIVATE: {
      if (handlers_.other_event) handlers_.other_event(WindowEventKind::focus_changed);
      // The default handling gives the keyboard focus to this window; the
      // web view takes it over after that.
      LRESULT result = DefWindowProcW(hwnd_, msg, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && handlers_.activated) handlers_.activated();
      return result;
    }
    case WM_DESTROY:
      if (handlers_.destroyed) handlers_.destroyed();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wparam, lparam);
}

LRESULT CALLBACK TopLevelWindow::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* window =
        static_cast<TopLevelWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<TopLevelWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  return window->handle(msg, wparam, lparam);
}

}  // namespace tessmaren::shell::win32
