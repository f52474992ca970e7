// The bar across the top of the window that says the values shown may be
// out of date: a child window of the program's own beside the web view, not
// in it, so no page or frame can hide, move or imitate it. Its text is its
// window text; its reload button a standard button.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tessmaren::shell::win32 {

class StaleBar {
 public:
  static constexpr const wchar_t* class_name = L"TessmarenStaleBar";
  // Logical pixels; scaled to the window's DPI.
  static constexpr int logical_height = 36;

  // A hidden child of `parent`; `reload` runs when the operator presses its button.
  StaleBar(HWND parent, std::function<void()> reload);
  ~StaleBar();
  StaleBar(const StaleBar&) = delete;
  StaleBar& operator=(const StaleBar&) = delete;

  // Puts the bar up with `text`, or takes it down (""); its height now (0
  // when down), in physical pixels.
  int show(const std::string& text, bool reload_button);
  // The parent's client area changed: across its width, at the top.
  void fit();
  int height() const;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void paint();

  HWND parent_;
  HWND bar_ = nullptr;
  HWND button_ = nullptr;
  HFONT font_ = nullptr;
  std::function<void()> reload_;
};

}  // namespace tessmaren::shell::win32
