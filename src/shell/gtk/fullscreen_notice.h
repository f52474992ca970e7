// The program's own notice of how to leave full screen: a small window of
// its own over the top of the fullscreen window, which no page can draw
// over, imitate without it or leave out.
#pragma once

#include <gtk/gtk.h>

namespace tessmaren::shell::gtk {

// Shows the notice over `parent` for a few seconds (again if it is up).
void show_fullscreen_notice(GtkWindow* parent);
// Takes it down at once (full screen left, the window gone).
void hide_fullscreen_notice(GtkWindow* parent);

}  // namespace tessmaren::shell::gtk
