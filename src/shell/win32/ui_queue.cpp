#include "shell/win32/ui_queue.h"

#include "shell/win32/text.h"

namespace tessmaren::shell::win32 {
namespace {

constexpr const wchar_t* queue_class_name = L"TessmarenUiQueue";

}  // namespace

Result<std::unique_ptr<UiQueue>> UiQueue::create() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = queue_class_name;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"cannot register the UI queue's window class: " +
                 system_error_text(GetLastError())};
  HWND window = CreateWindowExW(0, queue_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    return Error{"cannot create the UI queue's window: " + system_error_text(GetLastError())};
  return std::unique_ptr<UiQueue>(new UiQueue(window));
}

UiQueue::~UiQueue() {
  // Pieces still queued are dropped with the window's messages; their
  // functions are not freed, as nothing runs after this but process exit.
  DestroyWindow(window_);
}

bool UiQueue::post(std::function<void()> work) {
  auto* piece = new std::function<void()>(std::move(work));
  if (PostMessageW(window_, run_message, 0, reinterpret_cast<LPARAM>(piece))) return true;
  delete piece;
  return false;
}

// The timer's identifier is the address of its work: unique while it waits.
bool UiQueue::post_after(UINT delay_ms, std::function<void()> work) {
  auto* piece = new std::function<void()>(std::move(work));
  if (SetTimer(window_, reinterpret_cast<UINT_PTR>(piece), delay_ms, nullptr) != 0) return true;
  delete piece;
  return false;
}

LRESULT CALLBACK UiQueue::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wparam);
    std::unique_ptr<std::function<void()>> piece(reinterpret_cast<std::function<void()>*>(wparam));
    if (*piece) (*piece)();
    return 0;
  }
  if (msg != run_message) return DefWindowProcW(hwnd, msg, wparam, lparam);
  std::unique_ptr<std::function<void()>> piece(reinterpret_cast<std::function<void()>*>(lparam));
  if (*piece) (*piece)();
  return 0;
}

}  // namespace tessmaren::shell::win32
