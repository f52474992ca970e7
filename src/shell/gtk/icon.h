// RGBA icons as GdkPixbufs, for the window and the tray.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/core/settings.h"

namespace tessmaren::shell::gtk {

// A new pixbuf holding a copy of the icon's pixels; the caller unrefs it.
GdkPixbuf* pixbuf_from_rgba(const RgbaIcon& icon);

}  // namespace tessmaren::shell::gtk
