// Wayland's activation tokens: the desktop's permission to take the focus,
// and the one way a Wayland client has to ask for attention. On X11 these do
// nothing (the window manager reads the window's urgency hint there).
#pragma once

#include <gtk/gtk.h>

namespace tessmaren::shell::gtk {

// A token another client made from the operator's own input (the tray host's
// click, the notification server's): the next window GTK presents asks the
// compositor for the focus with it instead of a token of its own making,
// which compositors refuse a program the operator is not working in.
void hand_over_activation_token(const char* token);

// Asks the compositor to activate the window with a token made without any
// input event: a request compositors that judge where a token came from
// (mutter, KWin, sway by default) turn into marking the window as demanding
// attention, cleared when the window becomes active. A compositor told to
// grant every request (sway's `focus_on_window_activation focus`) gives it
// the focus instead: the protocol has no request for attention alone. False
// where the display is not Wayland or the compositor has no activation protocol.
bool request_attention_by_activation(GtkWidget* window);

}  // namespace tessmaren::shell::gtk
