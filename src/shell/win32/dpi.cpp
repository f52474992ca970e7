#include "shell/win32/dpi.h"

#include <cmath>

namespace tessmaren::shell::win32 {

int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / logical_dpi));
}

SIZE outer_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style,
                           UINT dpi) {
  RECT rect{0, 0, client_width, client_height};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The manifest sets the awareness before any code runs; a process that has it
// (the system read the manifest) is left alone, as the call would then only
// fail. The call is for a system that did not.
void make_process_per_monitor_dpi_aware() {
  if (AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(),
                                   DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    return;
  if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

}  // namespace tessmaren::shell::win32
