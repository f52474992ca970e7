// Plain top-level windows for the tests, and a message pump.
#pragma once

#include <windows.h>

namespace tessmaren::shell::win32::testing {

// A captioned, resizable window of the given client size, not yet shown.
HWND make_plain_window(const wchar_t* title, int width = 300, int height = 200);

// Handles what is queued for this thread, then returns.
void pump_messages();

// A window that is destroyed when the test ends.
class PlainWindow {
 public:
  explicit PlainWindow(const wchar_t* title) : hwnd_(make_plain_window(title)) {}
  ~PlainWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

}  // namespace tessmaren::shell::win32::testing
