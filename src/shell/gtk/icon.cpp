/*
 * Turns packed RGBA bytes into a pixbuf; an icon 32 pixels wide has rows of 128 bytes with no
 * padding.
 */
#include "shell/gtk/icon.h"

namespace tessmaren::shell::gtk {

GdkPixbuf* pixbuf_from_rgba(const RgbaIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The pixbuf keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace tessmaren::shell::gtk
