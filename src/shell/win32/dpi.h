// Logical (96 dpi) sizes scaled to the monitor's DPI, and the outer window
// size that gives a client area of a given size.
#pragma once

#include <windows.h>

namespace tessmaren::shell::win32 {

inline constexpr UINT logical_dpi = 96;

// Rounded to the nearest physical pixel.
int to_physical(double logical, UINT dpi);

// The window size (frame included) whose client area is client_width x
// client_height physical pixels, for the window style at that DPI.
SIZE outer_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style,
                           UINT dpi);

// Per-monitor aware (version 2 where the system has it), so that windows are
// sized for the monitor they are on and get WM_DPICHANGED: as the manifest
// asks, or else by the call. Call before the first window is created.
void make_process_per_monitor_dpi_aware();

}  // namespace tessmaren::shell::win32
