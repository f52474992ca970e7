// Which of a view's key presses are the keyboard's auto-repeat. GDK marks
// none: a held key arrives as presses with no release between them (X11's
// detectable auto-repeat, Wayland's repeat done by GDK itself).
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstddef>

#include "shell/core/operator_station.h"

namespace tessmaren::shell::gtk {

class KeyRepeats {
 public:
  // Connects to the view's key events before its other handlers, so that a
  // press is judged when the keyboard sends it, not when the engine gives
  // it back to the view after the page (out of order with the releases).
  explicit KeyRepeats(GtkWidget* view);
  ~KeyRepeats();
  KeyRepeats(const KeyRepeats&) = delete;
  KeyRepeats& operator=(const KeyRepeats&) = delete;

  // Whether this press, seen before on its way in, repeated a key held down.
  bool repeated(const GdkEventKey* press) const;

 private:
  static gboolean on_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);

  GtkWidget* view_;
  HeldKeys held_;
  // The last presses judged, as (time, key code): the same press comes back
  // from the engine and from a held event handed on, and counts once.
  struct Press {
    guint32 time = 0;
    guint16 code = 0;
    bool repeat = false;
    bool seen = false;
  };
  const Press* find(const GdkEventKey* event) const;
  std::array<Press, 32> presses_{};
  std::size_t next_ = 0;
};

}  // namespace tessmaren::shell::gtk
