// The program's own notice of how to leave full screen: a small window of
// its own over the top of the window's view, which no page can draw over,
// imitate without it or leave out.
#pragma once

#include <windows.h>

namespace tessmaren::shell::win32 {

// Shows the notice over `parent` for a few seconds (again if it is up).
void show_fullscreen_notice(HWND parent);
// Takes it down at once (full screen left).
void hide_fullscreen_notice(HWND parent);

}  // namespace tessmaren::shell::win32
