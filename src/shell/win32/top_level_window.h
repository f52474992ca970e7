// A top-level Win32 window made from WindowSettings: sized in logical pixels
// for the DPI of its monitor, with its minimum and maximum size, fullscreen
// when asked, and its close, resize, move and destroy events handed on.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/backend.h"

namespace tessmaren::shell::win32 {

class TopLevelWindow {
 public:
  struct Handlers {
    std::function<bool()> close_requested;  // true: the close was prevented
    std::function<void(WindowEventKind)> other_event;
    std::function<void()> client_area_changed;
    // The window moved on the screen (WM_MOVE): once per move.
    std::function<void()> moved;
    std::function<void()> destroyed;
    // The window became the active one, its own keyboard focus set.
    std::function<void()> activated;
    // The window was minimised, restored or maximised (Windows tells no
    // covering to a window, so it is never reported covered).
    std::function<void(WindowSight)> sight_changed;
  };

  // Creates the window hidden; show() makes it appear as the settings say.
  // The icon, when given, is the frame's (else the program's icon group).
  static Result<std::unique_ptr<TopLevelWindow>> create(const WindowSettings& settings,
                                                        const RgbaIcon* icon, Handlers handlers);
  ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  UINT dpi() const;
  // Visible, maximised or fullscreen, and focused as the settings ask.
  void show_as_created();

  NativeWindowState state() const;
  void toggle_maximize();
  void minimize();

  static constexpr const wchar_t* class_name = L"TessmarenWindow";

 private:
  TopLevelWindow(const WindowSettings& settings, Handlers handlers);
  void apply_size_for_dpi(UINT dpi);
  // Takes caption and frame away and covers the window's monitor.
  void enter_fullscreen();
  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
  void limit_track_size(MINMAXINFO* info);
  void follow_dpi_change(const RECT* suggested);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  WindowSettings settings_;
  Handlers handlers_;
  HWND hwnd_ = nullptr;
  HICON own_icon_ = nullptr;
  DWORD style_ = 0;  // the windowed style, also while fullscreen
  DWORD ex_style_ = 0;
  bool fullscreen_ = false;  // made fullscreen; there is no way back
};

}  // namespace tessmaren::shell::win32
