// Work for the UI thread, carried by the thread's own message queue: each
// piece is one posted message to a message-only window, so pieces run on the
// UI thread, between other messages, in the order they were posted.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shell/core/result.h"

namespace tessmaren::shell::win32 {

class UiQueue {
 public:
  // Creates the window on the calling thread, which becomes the UI thread.
  static Result<std::unique_ptr<UiQueue>> create();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // From any thread; false when the message cannot be posted (the window or
  // the thread is gone, or the queue is full).
  bool post(std::function<void()> work);
  // On the UI thread: runs the work there once the delay has passed.
  bool post_after(UINT delay_ms, std::function<void()> work);

  static constexpr UINT run_message = WM_APP + 0x20;

 private:
  explicit UiQueue(HWND window) : window_(window) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  HWND window_;
};

}  // namespace tessmaren::shell::win32
