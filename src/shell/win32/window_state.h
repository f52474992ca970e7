// Two answers of the window's state that Windows keeps no flag for: whether
// the window is fullscreen, and whether the user runs apps in the dark theme.
#pragma once

#include <windows.h>

#include <optional>

namespace tessmaren::shell::win32 {

// The style a fullscreen window takes from its windowed style: no caption
// and no sizing frame, the rest (system menu, minimise box) kept.
DWORD fullscreen_style(DWORD windowed_style);

// Fullscreen as the program makes it: neither caption nor sizing frame, not
// maximised or minimised, and the window covers its whole monitor (the
// taskbar included). A maximised frameless window covers the monitor too,
// but it is maximised, not fullscreen.
bool covers_monitor(DWORD style, bool maximized, bool minimized, const RECT& window,
                    const RECT& monitor);

// The user's app theme from the Personalize key's AppsUseLightTheme value:
// 0 is dark; any other value, or none, is light (Windows' default).
bool dark_from_apps_use_light_theme(std::optional<DWORD> value);

// AppsUseLightTheme in the user's Personalize key (HKCU, under
// Software\Microsoft\Windows\CurrentVersion\Themes), or nothing when it is
// missing or not a DWORD.
std::optional<DWORD> read_apps_use_light_theme();

}  // namespace tessmaren::shell::win32
